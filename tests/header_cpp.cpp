// Compiles the public header as C++20: every exported function must be declared
// under its exported name, and every type and macro must expand. Not linked.
#include "cxplugin.h"
#include "cxplugin.h"  // twice: the include guard must hold

#include <cstddef>
#include <iterator>
#include <type_traits>

#if defined(_WIN32)
static_assert(std::is_same_v<CxChar, wchar_t>);
#else
static_assert(std::is_same_v<CxChar, char16_t>, "u\"...\" literals are CxChar texts");
static_assert(sizeof(CxWindowMessage) == 24 && std::is_trivially_copyable_v<CxWindowMessage>);
static_assert(offsetof(CxWindowMessage, wParam) == 8 && offsetof(CxWindowMessage, lParam) == 16);
#endif
static_assert(sizeof(CxChar) == 2);

namespace {

// Callbacks written the way an application writes them.
void CXCALLBACK OnEvent() {}
void CXCALLBACK OnCode(int32_t) {}
void CXCALLBACK OnBuildDate(char* buildDate, char* buildTime) {
  buildDate[0] = '\0';
  buildTime[0] = '\0';
}

constexpr int32_t kResultCodes[] = {
    CX_OK,
    CX_ERR_OBJECT_NOT_VALID,
    CX_ERR_OBJECT_BODY_NOT_VALID,
    CX_ERR_BODY_CANNOT_ROTATE,
    CX_ERR_BODY_CANNOT_POSITION,
    CX_ERR_OBJECT_CANNOT_BE_BODY,
    CX_ERR_FILETYPE_NOT_VALID,
    CX_ERR_RANGE_NOT_PERCENT,
    CX_ERR_BUTTON_PAGE_RANGE,
    CX_ERR_BUTTON_RANGE,
    CX_ERR_COLOR_NOT_VALID,
    CX_ERR_FRAME_NOT_VALID,
    CX_ERR_POSITION_TYPE_NOT_VALID,
    CX_ERR_ATTITUDE_TYPE_NOT_VALID,
    CX_ERR_PROJECTOR_RANGE,
    CX_ERR_PLUGIN_RANGE,
    CX_ERR_JOYSTICK_RANGE,
    CX_ERR_JOYSTICK_NEGATIVE,
    CX_ERR_NRTQ_ADD_FAILED,
    CX_ERR_RTQ_ADD_FAILED,
    CX_ERR_PLUGIN_NOT_VALID,
    CX_ERR_PLUGIN_ALREADY_DEFINED,
    CX_ERR_OBJECT_NAME_NOT_VALID,
    CX_ERR_SLIDE_TYPE_NOT_VALID,
    CX_ERR_SLIDE_QUALIFIER_NOT_VALID,
    CX_ERR_VIDEO_TYPE_NOT_VALID,
    CX_ERR_VIDEO_QUALIFIER_NOT_VALID,
    CX_ERR_NOT_SUPPORTED_ON_CXM,
    CX_ERR_CANNOT_PROCESS,
    CX_ERR_MODEL_TYPE_NOT_VALID,
    CX_ERR_RATE_NEGATIVE,
    CX_ERR_FRAME_NUMBER_INVALID,
    CX_ERR_SEEK_TIME_NEGATIVE,
    CX_ERR_NOT_VALID_ON_CXM,
    CX_ERR_CANNOT_CONNECT,
    CX_ERR_PLUGIN_NOT_FOUND,
    CX_ERR_GP_NUMBER_RANGE,
    CX_ERR_JULIAN_DATE_NOT_VALID,
    CX_ERR_YEAR_NOT_VALID,
    CX_ERR_MONTH_NOT_VALID,
    CX_ERR_DAY_NOT_VALID,
    CX_ERR_TIME_NOT_VALID,
    CX_ERR_LATITUDE_RANGE,
    CX_ERR_TIMEZONE_RANGE,
    CX_ERR_EYE_NOT_ON_EARTH,
    CX_ERR_AUDIO_RANGE_INVALID,
    CX_ERR_HARSHNESS_NOT_PERCENT,
    CX_ERR_ALPHABLEND_NOT_VALID
};

// The codes are numbered 0 to 47 without gaps, in table order.
constexpr bool CodesAreDense() {
  for (std::size_t i = 0; i < std::size(kResultCodes); ++i)
    if (kResultCodes[i] != static_cast<int32_t>(i)) return false;
  return true;
}
static_assert(CodesAreDense() && std::size(kResultCodes) == 48);

constexpr int32_t kRecordSizes[] = {
    CX_PLUGIN_INFO_BYTES,
    CX_SCRIPT_INFO_BYTES,
    CX_VERSION_INFO_BYTES,
    CX_SYSTEM_INFO_BYTES,
    CX_SYSTEM_STATS_BYTES,
    CX_SHOW_INFO_BYTES,
    CX_MEDIA_INFO_BYTES,
    CX_BUILD_DATE_BYTES
};

// Every export, erased to one function type.
using AnyFunction = void (*)();

const AnyFunction kAllFunctions[] = {
    /* Connection and free text */
    reinterpret_cast<AnyFunction>(&CxConnect),
    reinterpret_cast<AnyFunction>(&CxDisconnect),
    reinterpret_cast<AnyFunction>(&CxSendCommand),
    /* Errors */
    reinterpret_cast<AnyFunction>(&CxNotifyOnError),
    reinterpret_cast<AnyFunction>(&CxCallbackOnError),
    reinterpret_cast<AnyFunction>(&CxGetErrorString),
    /* Notifications and queues */
    reinterpret_cast<AnyFunction>(&CxNotifyOnMessage),
    reinterpret_cast<AnyFunction>(&CxCallbackOnMessage),
    reinterpret_cast<AnyFunction>(&CxGetMessage),
    reinterpret_cast<AnyFunction>(&CxNotifyOnCommand),
    reinterpret_cast<AnyFunction>(&CxCallbackOnCommand),
    reinterpret_cast<AnyFunction>(&CxGetCommand),
    reinterpret_cast<AnyFunction>(&CxNotifyOnProcess),
    reinterpret_cast<AnyFunction>(&CxCallbackOnProcess),
    reinterpret_cast<AnyFunction>(&CxNotifyOnDisconnect),
    reinterpret_cast<AnyFunction>(&CxCallbackOnDisconnect),
    /* Plug-ins and projectors */
    reinterpret_cast<AnyFunction>(&CxPluginIs),
    reinterpret_cast<AnyFunction>(&CxPluginCommand),
    reinterpret_cast<AnyFunction>(&CxPluginGetInfo),
    reinterpret_cast<AnyFunction>(&CxProjectorReply),
    reinterpret_cast<AnyFunction>(&CxProjectorMessage),
    reinterpret_cast<AnyFunction>(&CxProjectorActiveInTree),
    /* In-process entry points */
    reinterpret_cast<AnyFunction>(&SetPluginNumber),
    reinterpret_cast<AnyFunction>(&GetPluginVersion),
    reinterpret_cast<AnyFunction>(&Connect),
    reinterpret_cast<AnyFunction>(&Disconnect),
    reinterpret_cast<AnyFunction>(&ReceiveFromServer),
    reinterpret_cast<AnyFunction>(&CxCallbackGetBuildDate),
    /* Units */
    reinterpret_cast<AnyFunction>(&CxSetCoordinatesRightHanded),
    reinterpret_cast<AnyFunction>(&CxSetCoordinatesLeftHanded),
    reinterpret_cast<AnyFunction>(&CxAreCoordinatesRightHanded),
    reinterpret_cast<AnyFunction>(&CxSetAnglesDegrees),
    reinterpret_cast<AnyFunction>(&CxSetAnglesRadians),
    reinterpret_cast<AnyFunction>(&CxAreAnglesDegrees),
    /* Object lifecycle, placement and motion */
    reinterpret_cast<AnyFunction>(&CxObjectAdd),
    reinterpret_cast<AnyFunction>(&CxObjectRemove),
    reinterpret_cast<AnyFunction>(&CxObjectRemoveAll),
    reinterpret_cast<AnyFunction>(&CxObjectDelete),
    reinterpret_cast<AnyFunction>(&CxObjectInit),
    reinterpret_cast<AnyFunction>(&CxObjectReset),
    reinterpret_cast<AnyFunction>(&CxObjectPosition),
    reinterpret_cast<AnyFunction>(&CxObjectPositionRelative),
    reinterpret_cast<AnyFunction>(&CxObjectPositionSpherical),
    reinterpret_cast<AnyFunction>(&CxObjectPositionAstro),
    reinterpret_cast<AnyFunction>(&CxObjectVelocity),
    reinterpret_cast<AnyFunction>(&CxObjectVelocityRelative),
    reinterpret_cast<AnyFunction>(&CxObjectVelocitySpherical),
    reinterpret_cast<AnyFunction>(&CxObjectVelocityAstro),
    reinterpret_cast<AnyFunction>(&CxObjectAttitude),
    reinterpret_cast<AnyFunction>(&CxObjectAttitudeRelative),
    reinterpret_cast<AnyFunction>(&CxObjectAttitudeAstro),
    reinterpret_cast<AnyFunction>(&CxObjectAttitudePrecess),
    reinterpret_cast<AnyFunction>(&CxObjectRvelocity),
    reinterpret_cast<AnyFunction>(&CxObjectRvelocityRelative),
    reinterpret_cast<AnyFunction>(&CxObjectRvelocityAstro),
    reinterpret_cast<AnyFunction>(&CxObjectRvelocityPrecess),
    reinterpret_cast<AnyFunction>(&CxObjectScale),
    reinterpret_cast<AnyFunction>(&CxObjectScaleXYZ),
    reinterpret_cast<AnyFunction>(&CxObjectMorph),
    reinterpret_cast<AnyFunction>(&CxObjectMorphReset),
    reinterpret_cast<AnyFunction>(&CxObjectFaceObject),
    reinterpret_cast<AnyFunction>(&CxObjectFacePosition),
    reinterpret_cast<AnyFunction>(&CxObjectFacePositionSpherical),
    reinterpret_cast<AnyFunction>(&CxObjectFacePositionAstro),
    reinterpret_cast<AnyFunction>(&CxObjectFaceStop),
    reinterpret_cast<AnyFunction>(&CxObjectGotoObject),
    reinterpret_cast<AnyFunction>(&CxObjectGotoStop),
    reinterpret_cast<AnyFunction>(&CxObjectLabel),
    reinterpret_cast<AnyFunction>(&CxObjectLabelStop),
    reinterpret_cast<AnyFunction>(&CxObjectLabelPosition),
    reinterpret_cast<AnyFunction>(&CxObjectLabelPositionSpherical),
    reinterpret_cast<AnyFunction>(&CxObjectLabelPositionAstro),
    /* Object appearance */
    reinterpret_cast<AnyFunction>(&CxObjectColor),
    reinterpret_cast<AnyFunction>(&CxObjectColorReset),
    reinterpret_cast<AnyFunction>(&CxObjectIntensity),
    reinterpret_cast<AnyFunction>(&CxObjectIntensityReset),
    reinterpret_cast<AnyFunction>(&CxObjectDepthcue),
    reinterpret_cast<AnyFunction>(&CxObjectDotscale),
    reinterpret_cast<AnyFunction>(&CxObjectDotscaleReset),
    reinterpret_cast<AnyFunction>(&CxObjectFlickerIntensity),
    reinterpret_cast<AnyFunction>(&CxObjectFlickerRange),
    reinterpret_cast<AnyFunction>(&CxObjectFlickerElevation),
    reinterpret_cast<AnyFunction>(&CxObjectBumpscale),
    reinterpret_cast<AnyFunction>(&CxObjectHarshness),
    reinterpret_cast<AnyFunction>(&CxObjectAlphablend),
    reinterpret_cast<AnyFunction>(&CxObjectBlinkOn),
    reinterpret_cast<AnyFunction>(&CxObjectBlinkOff),
    reinterpret_cast<AnyFunction>(&CxObjectBlinkReset),
    reinterpret_cast<AnyFunction>(&CxObjectTrailOn),
    reinterpret_cast<AnyFunction>(&CxObjectTrailOff),
    reinterpret_cast<AnyFunction>(&CxObjectTrailColor),
    reinterpret_cast<AnyFunction>(&CxObjectTrailIntensity),
    reinterpret_cast<AnyFunction>(&CxObjectTrailFrames),
    /* Object media playback */
    reinterpret_cast<AnyFunction>(&CxObjectAnimationPlay),
    reinterpret_cast<AnyFunction>(&CxObjectAnimationPause),
    reinterpret_cast<AnyFunction>(&CxObjectAnimationStop),
    reinterpret_cast<AnyFunction>(&CxObjectAnimationRate),
    reinterpret_cast<AnyFunction>(&CxObjectAnimationFrame),
    reinterpret_cast<AnyFunction>(&CxObjectAudioInit),
    reinterpret_cast<AnyFunction>(&CxObjectAudioPlay),
    reinterpret_cast<AnyFunction>(&CxObjectAudioPause),
    reinterpret_cast<AnyFunction>(&CxObjectAudioStop),
    reinterpret_cast<AnyFunction>(&CxObjectAudioRate),
    reinterpret_cast<AnyFunction>(&CxObjectAudioSeek),
    reinterpret_cast<AnyFunction>(&CxObjectAudioFrame),
    reinterpret_cast<AnyFunction>(&CxObjectAudioIntensity),
    reinterpret_cast<AnyFunction>(&CxObjectAudioRange),
    reinterpret_cast<AnyFunction>(&CxObjectVideoInit),
    reinterpret_cast<AnyFunction>(&CxObjectVideoPlay),
    reinterpret_cast<AnyFunction>(&CxObjectVideoPause),
    reinterpret_cast<AnyFunction>(&CxObjectVideoStop),
    reinterpret_cast<AnyFunction>(&CxObjectVideoRate),
    reinterpret_cast<AnyFunction>(&CxObjectVideoSeek),
    reinterpret_cast<AnyFunction>(&CxObjectVideoFrame),
    reinterpret_cast<AnyFunction>(&CxObjectSlidesetInit),
    reinterpret_cast<AnyFunction>(&CxObjectSlidesetPlay),
    reinterpret_cast<AnyFunction>(&CxObjectSlidesetPause),
    reinterpret_cast<AnyFunction>(&CxObjectSlidesetStop),
    reinterpret_cast<AnyFunction>(&CxObjectSlidesetFrame),
    reinterpret_cast<AnyFunction>(&CxObjectSlidesetTransition),
    /* Content loads */
    reinterpret_cast<AnyFunction>(&CxObjectAudioIs),
    reinterpret_cast<AnyFunction>(&CxObjectVideoIs),
    reinterpret_cast<AnyFunction>(&CxObjectSlidesetIs),
    reinterpret_cast<AnyFunction>(&CxSceneAudioIs),
    reinterpret_cast<AnyFunction>(&CxSceneVideoIs),
    reinterpret_cast<AnyFunction>(&CxSceneSlidesetIs),
    /* Object kinds */
    reinterpret_cast<AnyFunction>(&CxObjectEmpty),
    reinterpret_cast<AnyFunction>(&CxObjectLight),
    reinterpret_cast<AnyFunction>(&CxObjectDot),
    reinterpret_cast<AnyFunction>(&CxObjectText),
    reinterpret_cast<AnyFunction>(&CxObjectModel),
    reinterpret_cast<AnyFunction>(&CxObjectSlide),
    reinterpret_cast<AnyFunction>(&CxObjectVideo),
    reinterpret_cast<AnyFunction>(&CxObjectIsEmpty),
    reinterpret_cast<AnyFunction>(&CxObjectIsLight),
    reinterpret_cast<AnyFunction>(&CxObjectIsDot),
    reinterpret_cast<AnyFunction>(&CxObjectIsText),
    reinterpret_cast<AnyFunction>(&CxObjectIsModel),
    reinterpret_cast<AnyFunction>(&CxObjectIsSlide),
    reinterpret_cast<AnyFunction>(&CxObjectIsVideo),
    /* Scene */
    reinterpret_cast<AnyFunction>(&CxSceneAdd),
    reinterpret_cast<AnyFunction>(&CxSceneNear),
    reinterpret_cast<AnyFunction>(&CxSceneFixed),
    reinterpret_cast<AnyFunction>(&CxSceneStellar),
    reinterpret_cast<AnyFunction>(&CxScenePrecess),
    reinterpret_cast<AnyFunction>(&CxSceneDistant),
    reinterpret_cast<AnyFunction>(&CxSceneRemove),
    reinterpret_cast<AnyFunction>(&CxSceneRemoveAll),
    reinterpret_cast<AnyFunction>(&CxSceneInit),
    reinterpret_cast<AnyFunction>(&CxSceneInitAll),
    reinterpret_cast<AnyFunction>(&CxSceneReset),
    reinterpret_cast<AnyFunction>(&CxScenePosition),
    reinterpret_cast<AnyFunction>(&CxSceneVelocity),
    reinterpret_cast<AnyFunction>(&CxSceneAttitude),
    reinterpret_cast<AnyFunction>(&CxSceneRvelocity),
    reinterpret_cast<AnyFunction>(&CxSceneZoomAttitude),
    reinterpret_cast<AnyFunction>(&CxSceneZoomAttitudeRelative),
    reinterpret_cast<AnyFunction>(&CxSceneZoomAttitudeAstro),
    reinterpret_cast<AnyFunction>(&CxSceneZoomAttitudePrecess),
    reinterpret_cast<AnyFunction>(&CxSceneZoom),
    reinterpret_cast<AnyFunction>(&CxSceneScale),
    reinterpret_cast<AnyFunction>(&CxSceneScaleXYZ),
    reinterpret_cast<AnyFunction>(&CxSceneColor),
    reinterpret_cast<AnyFunction>(&CxSceneAmbient),
    reinterpret_cast<AnyFunction>(&CxSceneIntensity),
    reinterpret_cast<AnyFunction>(&CxSceneTrailsOn),
    reinterpret_cast<AnyFunction>(&CxSceneTrailsOff),
    reinterpret_cast<AnyFunction>(&CxSceneSortOn),
    reinterpret_cast<AnyFunction>(&CxSceneSortOff),
    reinterpret_cast<AnyFunction>(&CxSceneAudioInit),
    reinterpret_cast<AnyFunction>(&CxSceneAudioPlay),
    reinterpret_cast<AnyFunction>(&CxSceneAudioPause),
    reinterpret_cast<AnyFunction>(&CxSceneAudioStop),
    reinterpret_cast<AnyFunction>(&CxSceneAudioRate),
    reinterpret_cast<AnyFunction>(&CxSceneAudioSeek),
    reinterpret_cast<AnyFunction>(&CxSceneAudioFrame),
    reinterpret_cast<AnyFunction>(&CxSceneAudioIntensity),
    reinterpret_cast<AnyFunction>(&CxSceneVideoInit),
    reinterpret_cast<AnyFunction>(&CxSceneVideoPlay),
    reinterpret_cast<AnyFunction>(&CxSceneVideoPause),
    reinterpret_cast<AnyFunction>(&CxSceneVideoStop),
    reinterpret_cast<AnyFunction>(&CxSceneVideoRate),
    reinterpret_cast<AnyFunction>(&CxSceneVideoSeek),
    reinterpret_cast<AnyFunction>(&CxSceneVideoFrame),
    reinterpret_cast<AnyFunction>(&CxSceneVideoIntensity),
    reinterpret_cast<AnyFunction>(&CxSceneSlidesetInit),
    reinterpret_cast<AnyFunction>(&CxSceneSlidesetPlay),
    reinterpret_cast<AnyFunction>(&CxSceneSlidesetPause),
    reinterpret_cast<AnyFunction>(&CxSceneSlidesetStop),
    reinterpret_cast<AnyFunction>(&CxSceneSlidesetFrame),
    reinterpret_cast<AnyFunction>(&CxSceneSlidesetIntensity),
    reinterpret_cast<AnyFunction>(&CxSceneSlidesetTransition),
    /* Sky date */
    reinterpret_cast<AnyFunction>(&CxSceneDate),
    reinterpret_cast<AnyFunction>(&CxSceneDateLocal),
    reinterpret_cast<AnyFunction>(&CxSceneDateJulian),
    reinterpret_cast<AnyFunction>(&CxSceneDateSunrise),
    reinterpret_cast<AnyFunction>(&CxSceneDateSunset),
    reinterpret_cast<AnyFunction>(&CxSceneDateNow),
    reinterpret_cast<AnyFunction>(&CxSceneDateRate),
    reinterpret_cast<AnyFunction>(&CxSceneDateStep),
    /* Observer */
    reinterpret_cast<AnyFunction>(&CxEyeLocation),
    reinterpret_cast<AnyFunction>(&CxEyeLocationHere),
    reinterpret_cast<AnyFunction>(&CxEyeGetLocation),
    reinterpret_cast<AnyFunction>(&CxEyeGetDaily),
    reinterpret_cast<AnyFunction>(&CxEyeDailyOn),
    reinterpret_cast<AnyFunction>(&CxEyeDailyOff),
    reinterpret_cast<AnyFunction>(&CxEyePrecessionOn),
    reinterpret_cast<AnyFunction>(&CxEyePrecessionOff),
    /* Show, script, clock, system, seats and font */
    reinterpret_cast<AnyFunction>(&CxShowOpen),
    reinterpret_cast<AnyFunction>(&CxShowPlay),
    reinterpret_cast<AnyFunction>(&CxShowPause),
    reinterpret_cast<AnyFunction>(&CxShowStop),
    reinterpret_cast<AnyFunction>(&CxShowClose),
    reinterpret_cast<AnyFunction>(&CxShowClockLocal),
    reinterpret_cast<AnyFunction>(&CxShowClockSend),
    reinterpret_cast<AnyFunction>(&CxShowClockListen),
    reinterpret_cast<AnyFunction>(&CxShowClockWait),
    reinterpret_cast<AnyFunction>(&CxScriptPlay),
    reinterpret_cast<AnyFunction>(&CxScriptStop),
    reinterpret_cast<AnyFunction>(&CxScriptGetInfo),
    reinterpret_cast<AnyFunction>(&CxSystemMessage),
    reinterpret_cast<AnyFunction>(&CxSystemPause),
    reinterpret_cast<AnyFunction>(&CxSystemResume),
    reinterpret_cast<AnyFunction>(&CxSystemShutdown),
    reinterpret_cast<AnyFunction>(&CxSystemGPReset),
    reinterpret_cast<AnyFunction>(&CxSeatsInit),
    reinterpret_cast<AnyFunction>(&CxSeatsMask),
    reinterpret_cast<AnyFunction>(&CxSeatsLatch),
    reinterpret_cast<AnyFunction>(&CxSeatsPoll),
    reinterpret_cast<AnyFunction>(&CxSeatsGetCount),
    reinterpret_cast<AnyFunction>(&CxSeatsGetTeam),
    reinterpret_cast<AnyFunction>(&CxSeatsGetWinner),
    reinterpret_cast<AnyFunction>(&CxSeatsGetTally),
    reinterpret_cast<AnyFunction>(&CxSeatsGetSwitches),
    reinterpret_cast<AnyFunction>(&CxSeatsGetAxis),
    reinterpret_cast<AnyFunction>(&CxSetFont),
    reinterpret_cast<AnyFunction>(&CxInitFont),
    reinterpret_cast<AnyFunction>(&CxGetFont),
    /* State queries */
    reinterpret_cast<AnyFunction>(&CxObjectGetNumber),
    reinterpret_cast<AnyFunction>(&CxObjectGetIs),
    reinterpret_cast<AnyFunction>(&CxObjectGetAttitude),
    reinterpret_cast<AnyFunction>(&CxObjectGetAttitudeCartesian),
    reinterpret_cast<AnyFunction>(&CxObjectGetAttitudeAstro),
    reinterpret_cast<AnyFunction>(&CxObjectGetAttitudeMode),
    reinterpret_cast<AnyFunction>(&CxSceneGetAttitude),
    reinterpret_cast<AnyFunction>(&CxObjectGetPosition),
    reinterpret_cast<AnyFunction>(&CxSceneGetPosition),
    reinterpret_cast<AnyFunction>(&CxObjectGetWorldPosition),
    reinterpret_cast<AnyFunction>(&CxObjectGetPositionAstro),
    reinterpret_cast<AnyFunction>(&CxObjectGetPositionSpherical),
    reinterpret_cast<AnyFunction>(&CxObjectGetScale),
    reinterpret_cast<AnyFunction>(&CxObjectGetDotscale),
    reinterpret_cast<AnyFunction>(&CxObjectGetColor),
    reinterpret_cast<AnyFunction>(&CxSceneGetColor),
    reinterpret_cast<AnyFunction>(&CxSceneGetAmbient),
    reinterpret_cast<AnyFunction>(&CxObjectGetIntensity),
    reinterpret_cast<AnyFunction>(&CxSceneGetIntensity),
    reinterpret_cast<AnyFunction>(&CxSceneGetDate),
    reinterpret_cast<AnyFunction>(&CxSceneVideoGetIntensity),
    reinterpret_cast<AnyFunction>(&CxSceneAudioGetIntensity),
    /* Information queries */
    reinterpret_cast<AnyFunction>(&CxSystemGetVersion),
    reinterpret_cast<AnyFunction>(&CxSystemGetInfo),
    reinterpret_cast<AnyFunction>(&CxSystemGetStats),
    reinterpret_cast<AnyFunction>(&CxShowGetInfo),
    reinterpret_cast<AnyFunction>(&CxSceneVideoGetInfo),
    reinterpret_cast<AnyFunction>(&CxSceneAudioGetInfo)
};

}  // namespace

void HeaderCppRegisterCallbacks();
void HeaderCppRegisterCallbacks() {
  const CxEventCallback onEvent = OnEvent;
  const CxCodeCallback onCode = OnCode;
  const CxBuildDateCallback onBuildDate = OnBuildDate;
  (void)CxCallbackOnMessage(onEvent);
  (void)CxCallbackOnError(onCode);
  (void)CxCallbackOnProcess(onCode, 2);
  (void)CxCallbackGetBuildDate(onBuildDate);
}

// External accessors keep the tables from being dropped as unused.
AnyFunction HeaderCppFunction(std::size_t index);
AnyFunction HeaderCppFunction(std::size_t index) { return kAllFunctions[index]; }
int32_t HeaderCppRecordSize(std::size_t index);
int32_t HeaderCppRecordSize(std::size_t index) { return kRecordSizes[index]; }
