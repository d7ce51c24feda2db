// The console's binding to libcxplugin. The console is not linked against
// the library: at start-up it loads the library file and looks up, by name,
// every function it may call. A missing file or a missing name ends the
// program with a message before any window exists.
#pragma once

#include <string>
#include <vector>

#include "cxplugin.h"

// Every bound name, in binding order. A missing-name message lists names in
// this order.
#define CX_BOUND_FUNCTIONS(X) \
  X(CxConnect) X(CxDisconnect) X(CxNotifyOnDisconnect) X(CxCallbackOnDisconnect) X(CxNotifyOnMessage) \
  X(CxCallbackOnMessage) X(CxGetMessage) X(CxNotifyOnError) X(CxCallbackOnError) X(CxGetErrorString) \
  X(CxNotifyOnCommand) X(CxCallbackOnCommand) X(CxGetCommand) X(CxNotifyOnProcess) \
  X(CxCallbackOnProcess) X(CxSendCommand) X(CxSetCoordinatesLeftHanded) X(CxSetCoordinatesRightHanded) \
  X(CxAreCoordinatesRightHanded) X(CxSetAnglesDegrees) X(CxSetAnglesRadians) X(CxAreAnglesDegrees) \
  X(CxObjectAttitude) X(CxObjectAttitudeAstro) X(CxObjectAttitudePrecess) X(CxObjectAttitudeRelative) \
  X(CxObjectFaceObject) X(CxObjectFaceStop) X(CxObjectPosition) X(CxObjectPositionAstro) \
  X(CxObjectPositionRelative) X(CxObjectPositionSpherical) X(CxObjectReset) X(CxObjectRvelocity) \
  X(CxObjectRvelocityAstro) X(CxObjectRvelocityPrecess) X(CxObjectRvelocityRelative) \
  X(CxObjectVelocity) X(CxObjectVelocityAstro) X(CxObjectVelocityRelative) \
  X(CxObjectVelocitySpherical) X(CxObjectAdd) X(CxObjectAnimationFrame) X(CxObjectAnimationPause) \
  X(CxObjectAnimationPlay) X(CxObjectAnimationRate) X(CxObjectAnimationStop) X(CxObjectAudioFrame) \
  X(CxObjectAudioInit) X(CxObjectAudioIntensity) X(CxObjectAudioIs) X(CxObjectAudioPause) \
  X(CxObjectAudioPlay) X(CxObjectAudioRate) X(CxObjectAudioSeek) X(CxObjectAudioStop) X(CxObjectColor) \
  X(CxObjectDelete) X(CxObjectInit) X(CxObjectIntensity) X(CxObjectDot) X(CxObjectIsEmpty) \
  X(CxObjectEmpty) X(CxObjectIsLight) X(CxObjectLight) X(CxObjectIsModel) X(CxObjectModel) \
  X(CxObjectIsSlide) X(CxObjectSlide) X(CxObjectIsText) X(CxObjectText) X(CxObjectIsVideo) \
  X(CxObjectVideo) X(CxObjectMorph) X(CxObjectRemove) X(CxObjectRemoveAll) X(CxObjectScale) \
  X(CxObjectScaleXYZ) X(CxObjectSlidesetFrame) X(CxObjectSlidesetInit) X(CxObjectSlidesetIs) \
  X(CxObjectSlidesetPause) X(CxObjectSlidesetPlay) X(CxObjectSlidesetStop) \
  X(CxObjectSlidesetTransition) X(CxObjectTrailOn) X(CxObjectTrailOff) X(CxObjectTrailFrames) \
  X(CxObjectTrailColor) X(CxObjectTrailIntensity) X(CxObjectVideoInit) X(CxObjectVideoIs) \
  X(CxObjectVideoPause) X(CxObjectVideoPlay) X(CxObjectVideoRate) X(CxObjectVideoSeek) \
  X(CxObjectVideoStop) X(CxPluginCommand) X(CxPluginIs) X(CxSceneAdd) X(CxSceneAmbient) \
  X(CxSceneAttitude) X(CxSceneAudioFrame) X(CxSceneAudioInit) X(CxSceneAudioIntensity) \
  X(CxSceneAudioIs) X(CxSceneAudioPause) X(CxSceneAudioPlay) X(CxSceneAudioRate) X(CxSceneAudioSeek) \
  X(CxSceneAudioStop) X(CxSceneColor) X(CxSceneDistant) X(CxSceneFixed) X(CxSceneInit) \
  X(CxSceneInitAll) X(CxSceneIntensity) X(CxSceneNear) X(CxScenePosition) X(CxScenePrecess) \
  X(CxSceneRemove) X(CxSceneRemoveAll) X(CxSceneReset) X(CxSceneRvelocity) X(CxSceneScale) \
  X(CxSceneScaleXYZ) X(CxSceneSlidesetFrame) X(CxSceneSlidesetInit) X(CxSceneSlidesetIntensity) \
  X(CxSceneSlidesetIs) X(CxSceneSlidesetPause) X(CxSceneSlidesetPlay) X(CxSceneSlidesetStop) \
  X(CxSceneSlidesetTransition) X(CxSceneVelocity) X(CxSceneVideoFrame) X(CxSceneVideoInit) \
  X(CxSceneVideoIntensity) X(CxSceneVideoIs) X(CxSceneVideoPause) X(CxSceneVideoPlay) \
  X(CxSceneVideoRate) X(CxSceneVideoSeek) X(CxSceneVideoStop) X(CxScriptPlay) X(CxScriptStop) \
  X(CxShowClockListen) X(CxShowClockLocal) X(CxShowClockWait) X(CxShowClose) X(CxShowOpen) \
  X(CxShowPause) X(CxShowPlay) X(CxShowStop) X(CxSystemMessage) X(CxSystemPause) X(CxSystemResume) \
  X(CxObjectGetAttitude) X(CxObjectGetNumber) X(CxObjectGetPosition) X(CxPluginGetInfo) \
  X(CxSceneGetAmbient) X(CxSceneGetAttitude) X(CxSceneGetPosition) X(CxShowGetInfo) \
  X(CxSystemGetVersion) X(CxSystemGetStats) X(CxSystemGetInfo)

// One pointer per bound name, typed as the header declares it and named like
// the function: api.CxConnect(host, port, name).
struct CxApi {
#define CX_API_MEMBER(name) decltype(&::name) name = nullptr;
  CX_BOUND_FUNCTIONS(CX_API_MEMBER)
#undef CX_API_MEMBER
};

// Where the library file is looked for. The working-directory file is tried
// first; only when it does not exist is the first existing fallback loaded. A
// failed load never moves on to another file.
struct BindPaths {
  std::string workingDirectoryFile;
  std::vector<std::string> fallbackFiles;
};

// The console's own search: "./libcxplugin.so" in the working directory,
// then the library installed with the console, next to its executable or in
// the install's lib folder (../lib/ from the executable). argv0 is used only
// when the running executable's path cannot be read. On Windows: the bare
// name "cxplugin.dll" when that file exists in the working directory, else
// the fixed file s:\cx\software\samples\common\release\cxplugin.dll.
BindPaths DefaultBindPaths(const char* argv0);
// The same search for the executable at executablePath.
BindPaths BindPathsBeside(const std::string& executablePath);

// Loads the library and binds every name. On failure returns false with the
// message to show, either
//   "libcxplugin.so" not found!                 no file could be loaded
//                                               ("cxplugin.dll" on Windows)
//   Plugin error, address of "A, B" not found!  listing every missing name
// (the names found are bound all the same). The library is never unloaded,
// so the pointers stay valid until the process ends.
bool BindLibrary(CxApi& api, std::string& errorMessage, const BindPaths& paths);
