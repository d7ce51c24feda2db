/*
 * cxplugin: programming interface of the planetarium show-control library.
 *
 * A flat set of functions over one module-wide connection. Each command checks
 * its arguments, converts them from the caller's units (see Units), sends one
 * command and returns 0 or a result code (CX_ERR_*). A failure is returned and,
 * at the same moment, announced to the error window and error callback; the
 * few codes that are only returned say so below. Queries wait up to 5000 ms
 * for the server's answer and write their outputs only when they return 0.
 *
 * Texts are zero-terminated UTF-16. Texts the library returns stay owned by
 * it. Buffers passed as void * are caller memory of the size named in the
 * function's comment (CX_*_BYTES).
 */
#ifndef CXPLUGIN_H
#define CXPLUGIN_H

#include <stdint.h>

#if defined(_WIN32)
#include <stddef.h>
#elif !defined(__cplusplus)
#include <uchar.h>
#endif

/* One UTF-16 code unit. */
#if defined(_WIN32)
typedef wchar_t CxChar;
#else
typedef char16_t CxChar;
#endif

/* Cx functions use the callee-cleans convention on 32-bit Windows; the
 * in-process entry points and every callback use the caller-cleans one. */
#if defined(_WIN32) && (defined(_M_IX86) || defined(__i386__))
#define CXAPI __stdcall
#define CXCALLBACK __cdecl
#else
#define CXAPI
#define CXCALLBACK
#endif

/* On Windows the DLL's module-definition file names the exports (plain or
 * decorated, see the export list), so the library's own build marks none. */
#if defined(_WIN32)
#if defined(CXPLUGIN_BUILD)
#define CXPLUGIN_EXPORT
#else
#define CXPLUGIN_EXPORT __declspec(dllimport)
#endif
#elif defined(CXPLUGIN_BUILD)
#define CXPLUGIN_EXPORT __attribute__((visibility("default")))
#else
#define CXPLUGIN_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Window notifications.
 *
 * Errors, server messages, command texts, process ticks and disconnects can
 * each be posted to a window that the application registers (CxNotifyOn*),
 * together with a message identifier of its choice. The library posts and
 * never waits: a post to a window that is gone, or that cannot take it, is
 * lost without notice. Parameters: errors wParam 0, lParam the result code;
 * process ticks wParam 0, lParam the tick value x 100000 (truncated); every
 * other event 0 and 0.
 *
 * On Windows a CxWindow is a window handle and each post is a PostMessage.
 *
 * Elsewhere a CxWindow is the descriptor of a connected AF_UNIX datagram (or
 * seqpacket) socket that the application made with socketpair(); 0 means no
 * window. Each post sends one CxWindowMessage record (24 bytes, host byte
 * order) with a non-blocking send that raises no signal; a failed or full send
 * is lost, exactly like a post to a gone window. The application reads the
 * records from the other end of the pair in its own event loop.
 */
#if defined(_WIN32)
/* The same type as HWND (windows.h with STRICT, the default), declared here
 * so the header does not pull in windows.h. */
struct HWND__;
typedef struct HWND__* CxWindow;
#else
typedef int CxWindow;

typedef struct CxWindowMessage {
  uint32_t message;  /* the identifier given at registration */
  uint32_t reserved; /* 0 */
  int64_t wParam;
  int64_t lParam;
} CxWindowMessage;
#endif

/* Callbacks. Message, command and process callbacks run on the library's
 * receive thread; the error callback runs on the thread that failed. A
 * callback may call back into the library. */
typedef void (CXCALLBACK *CxEventCallback)(void); /* message, command, disconnect */
typedef void (CXCALLBACK *CxCodeCallback)(int32_t value); /* error code, process tick */
/* Fills two CX_BUILD_DATE_BYTES buffers with zero-terminated narrow texts. */
typedef void (CXCALLBACK *CxBuildDateCallback)(char *buildDate, char *buildTime);

/* Result codes; CxGetErrorString gives their texts. */
enum {
  CX_OK = 0, /* Command OK */
  CX_ERR_OBJECT_NOT_VALID = 1, /* Object not valid */
  CX_ERR_OBJECT_BODY_NOT_VALID = 2, /* Object body not valid */
  CX_ERR_BODY_CANNOT_ROTATE = 3, /* Object body cannot rotate */
  CX_ERR_BODY_CANNOT_POSITION = 4, /* Object body cannot position */
  CX_ERR_OBJECT_CANNOT_BE_BODY = 5, /* Object cannot be body */
  CX_ERR_FILETYPE_NOT_VALID = 6, /* Filetype not valid */
  CX_ERR_RANGE_NOT_PERCENT = 7, /* Range not percent */
  CX_ERR_BUTTON_PAGE_RANGE = 8, /* Button page range not valid */
  CX_ERR_BUTTON_RANGE = 9, /* Button range not valid */
  CX_ERR_COLOR_NOT_VALID = 10, /* Color not valid */
  CX_ERR_FRAME_NOT_VALID = 11, /* Frame not valid */
  CX_ERR_POSITION_TYPE_NOT_VALID = 12, /* Position type not valid */
  CX_ERR_ATTITUDE_TYPE_NOT_VALID = 13, /* Attitude type not valid */
  CX_ERR_PROJECTOR_RANGE = 14, /* Projector range not valid */
  CX_ERR_PLUGIN_RANGE = 15, /* Plugin range not valid */
  CX_ERR_JOYSTICK_RANGE = 16, /* Joystick range not valid */
  CX_ERR_JOYSTICK_NEGATIVE = 17, /* Joystick range negative */
  CX_ERR_NRTQ_ADD_FAILED = 18, /* Nrtq add failed */
  CX_ERR_RTQ_ADD_FAILED = 19, /* Rtq add failed */
  CX_ERR_PLUGIN_NOT_VALID = 20, /* Plugin not valid */
  CX_ERR_PLUGIN_ALREADY_DEFINED = 21, /* Plugin already defined */
  CX_ERR_OBJECT_NAME_NOT_VALID = 22, /* Object name not valid */
  CX_ERR_SLIDE_TYPE_NOT_VALID = 23, /* Slide type not valid */
  CX_ERR_SLIDE_QUALIFIER_NOT_VALID = 24, /* Slide qualifier not valid */
  CX_ERR_VIDEO_TYPE_NOT_VALID = 25, /* Video type not valid */
  CX_ERR_VIDEO_QUALIFIER_NOT_VALID = 26, /* Video qualifier not valid */
  CX_ERR_NOT_SUPPORTED_ON_CXM = 27, /* Command not supported on CxM */
  CX_ERR_CANNOT_PROCESS = 28, /* Cannot process command */
  CX_ERR_MODEL_TYPE_NOT_VALID = 29, /* Model type not valid */
  CX_ERR_RATE_NEGATIVE = 30, /* Rate must be positive */
  CX_ERR_FRAME_NUMBER_INVALID = 31, /* Frame number is invalid */
  CX_ERR_SEEK_TIME_NEGATIVE = 32, /* Seek time must be positive */
  CX_ERR_NOT_VALID_ON_CXM = 33, /* Command is not valid on CxM */
  CX_ERR_CANNOT_CONNECT = 34, /* Cannot connect to host machine */
  CX_ERR_PLUGIN_NOT_FOUND = 35, /* Requested plugin could not be found */
  CX_ERR_GP_NUMBER_RANGE = 36, /* GP number is not within valid range */
  CX_ERR_JULIAN_DATE_NOT_VALID = 37, /* Julian date is not valid */
  CX_ERR_YEAR_NOT_VALID = 38, /* Year is not valid */
  CX_ERR_MONTH_NOT_VALID = 39, /* Month is not valid */
  CX_ERR_DAY_NOT_VALID = 40, /* Day is not valid */
  CX_ERR_TIME_NOT_VALID = 41, /* Time is not valid */
  CX_ERR_LATITUDE_RANGE = 42, /* Latitude must be between -90 and 90 */
  CX_ERR_TIMEZONE_RANGE = 43, /* Timezone must be between -12 and 12 */
  CX_ERR_EYE_NOT_ON_EARTH = 44, /* Eye is not located on earth */
  CX_ERR_AUDIO_RANGE_INVALID = 45, /* Audio range is invalid */
  CX_ERR_HARSHNESS_NOT_PERCENT = 46, /* Harshness is not a percent */
  CX_ERR_ALPHABLEND_NOT_VALID = 47, /* Alphablend values are not valid */
};

/* Sizes in bytes of the caller records that queries fill. */
#define CX_PLUGIN_INFO_BYTES 524 /* CxPluginGetInfo */
#define CX_SCRIPT_INFO_BYTES 40 /* CxScriptGetInfo */
#define CX_VERSION_INFO_BYTES 8 /* CxSystemGetVersion: int32 version, int32 edition */
#define CX_SYSTEM_INFO_BYTES 8 /* CxSystemGetInfo: two int32 words */
#define CX_SYSTEM_STATS_BYTES 96 /* CxSystemGetStats */
#define CX_SHOW_INFO_BYTES 544 /* CxShowGetInfo */
#define CX_MEDIA_INFO_BYTES 560 /* CxSceneVideoGetInfo, CxSceneAudioGetInfo */
#define CX_BUILD_DATE_BYTES 12 /* each buffer of a CxBuildDateCallback */

/* ---- Connection and free text ---------------------------------------------------------------- */
/* One connection at a time, held inside the library. Every command fails
 * with CX_ERR_CANNOT_PROCESS when its frame cannot be delivered. */

/* Connects to host:port as clientName, replacing any connection; failures are not announced. */
CXPLUGIN_EXPORT int32_t CXAPI CxConnect(const CxChar *host, int32_t port, const CxChar *clientName);
/* Closes the connection, if any, and announces the disconnect; always 0. */
CXPLUGIN_EXPORT int32_t CXAPI CxDisconnect(void);
/* Sends a free-text command (up to 256 characters) for the server to interpret. */
CXPLUGIN_EXPORT int32_t CXAPI CxSendCommand(const CxChar *text);

/* ---- Errors ---------------------------------------------------------------------------------- */
/* A failing call returns its code and, at the same moment, posts it to the
 * error window (wParam 0, lParam the code) and passes it to the error callback. */

/* Posts message to window on every announced failure; window 0 stops it. Returns 0. */
CXPLUGIN_EXPORT int32_t CXAPI CxNotifyOnError(CxWindow window, uint32_t message);
/* Calls callback with the code of every announced failure. Returns 0. */
CXPLUGIN_EXPORT int32_t CXAPI CxCallbackOnError(CxCodeCallback callback);
/* Returns the constant text of a result code ("Unknown Error detected!!!" past 47). */
CXPLUGIN_EXPORT const CxChar *CXAPI CxGetErrorString(int32_t code);

/* ---- Notifications and queues ---------------------------------------------------------------- */
/* Server messages and commands are queued (99 each) and announced: a post to
 * the registered window (wParam 0, lParam 0) and a call of the registered
 * callback, both on the receive thread. Window 0 or a NULL callback removes
 * a registration. A fetched text stays valid until the next fetch from the
 * same queue. */

/* Posts message to window whenever a server message arrives. Returns 0. */
CXPLUGIN_EXPORT int32_t CXAPI CxNotifyOnMessage(CxWindow window, uint32_t message);
/* Calls callback whenever a server message arrives. Returns 0. */
CXPLUGIN_EXPORT int32_t CXAPI CxCallbackOnMessage(CxEventCallback callback);
/* Takes the oldest queued server message, or returns NULL when none is queued. */
CXPLUGIN_EXPORT const CxChar *CXAPI CxGetMessage(void);
/* Posts message to window whenever a server command text arrives. Returns 0. */
CXPLUGIN_EXPORT int32_t CXAPI CxNotifyOnCommand(CxWindow window, uint32_t message);
/* Calls callback whenever a server command text arrives. Returns 0. */
CXPLUGIN_EXPORT int32_t CXAPI CxCallbackOnCommand(CxEventCallback callback);
/* Takes the oldest queued server command text, or returns NULL when none is queued. */
CXPLUGIN_EXPORT const CxChar *CXAPI CxGetCommand(void);
/* Posts process ticks to window and sends processValue to the server. */
CXPLUGIN_EXPORT int32_t CXAPI CxNotifyOnProcess(CxWindow window, uint32_t message,
                                                int32_t processValue);
/* Passes process ticks to callback (removed when processValue is 0) and sends the value. */
CXPLUGIN_EXPORT int32_t CXAPI CxCallbackOnProcess(CxCodeCallback callback, int32_t processValue);
/* Posts message to window when the current connection ends; renew after each CxConnect. */
CXPLUGIN_EXPORT int32_t CXAPI CxNotifyOnDisconnect(CxWindow window, uint32_t message);
/* Calls callback when the current connection ends (in-process: at the host's Disconnect). */
CXPLUGIN_EXPORT int32_t CXAPI CxCallbackOnDisconnect(CxEventCallback callback);

/* ---- Plug-ins and projectors ----------------------------------------------------------------- */
/* Plug-ins are addressed by name; the server maps the name to a number 0..19.
 * Projector values are passed to the server unchecked. */

/* Names a plug-in to the server by its looked-up number and name; unused is ignored. */
CXPLUGIN_EXPORT int32_t CXAPI CxPluginIs(const CxChar *pluginName, int32_t unused);
/* Sends a command text (up to 257 characters) to the named plug-in. */
CXPLUGIN_EXPORT int32_t CXAPI CxPluginCommand(const CxChar *pluginName, const CxChar *commandText);
/* Fills info (CX_PLUGIN_INFO_BYTES) with the server's information block for the plug-in. */
CXPLUGIN_EXPORT int32_t CXAPI CxPluginGetInfo(const CxChar *pluginName, void *info);
/* Passes a projector reply of three values to the server. */
CXPLUGIN_EXPORT int32_t CXAPI CxProjectorReply(int32_t value1, int32_t value2, int32_t value3);
/* Passes a projector message (two values, a text of up to 256 characters) to the server. */
CXPLUGIN_EXPORT int32_t CXAPI CxProjectorMessage(int32_t value1, int16_t value2,
                                                 const CxChar *text);
/* Passes a projector active-in-tree notice of two values to the server. */
CXPLUGIN_EXPORT int32_t CXAPI CxProjectorActiveInTree(int32_t value1, int32_t value2);

/* ---- In-process entry points ----------------------------------------------------------------- */
/* Called by a host that loads the library as one of its plug-ins. The host
 * exports "ReceiveFromClient" (frame, length; non-zero when accepted) and
 * must deliver each reply through ReceiveFromServer before that call returns. */

/* Sets the plug-in number that every later frame carries. */
CXPLUGIN_EXPORT void CXCALLBACK SetPluginNumber(int32_t pluginNumber);
/* Returns the library version, 3.5. */
CXPLUGIN_EXPORT float CXCALLBACK GetPluginVersion(void);
/* Starts the adapter: the first command text names the user plug-in to load. Returns 0. */
CXPLUGIN_EXPORT int32_t CXCALLBACK Connect(void);
/* Announces the in-process disconnect, which finishes and unloads the user plug-in. */
CXPLUGIN_EXPORT void CXCALLBACK Disconnect(void);
/* Dispatches one complete inbound frame; 0 when its text met a full queue, else 1. */
CXPLUGIN_EXPORT int32_t CXCALLBACK ReceiveFromServer(const void *frame, int32_t length);
/* Sets the callback that fills the build date and time of the plug-in information. */
CXPLUGIN_EXPORT int32_t CXAPI CxCallbackGetBuildDate(CxBuildDateCallback callback);

/* ---- Units ----------------------------------------------------------------------------------- */
/* Caller conventions for every later command and query: right-handed
 * coordinates and degrees at load. */

/* Takes caller coordinates as right-handed (y and z exchanged on the way to the server). */
CXPLUGIN_EXPORT void CXAPI CxSetCoordinatesRightHanded(void);
/* Takes caller coordinates as left-handed, the server's own axis order. */
CXPLUGIN_EXPORT void CXAPI CxSetCoordinatesLeftHanded(void);
/* Returns 1 when caller coordinates are right-handed, else 0. */
CXPLUGIN_EXPORT int32_t CXAPI CxAreCoordinatesRightHanded(void);
/* Takes and returns caller angles in degrees. */
CXPLUGIN_EXPORT void CXAPI CxSetAnglesDegrees(void);
/* Takes and returns caller angles in radians. */
CXPLUGIN_EXPORT void CXAPI CxSetAnglesRadians(void);
/* Returns 1 when caller angles are in degrees, else 0. */
CXPLUGIN_EXPORT int32_t CXAPI CxAreAnglesDegrees(void);

/* ---- Object lifecycle, placement and motion -------------------------------------------------- */
/* Objects are numbered 1..4999; placement, motion and facing also accept 0.
 * Durations are the times over which the server makes a change; negative
 * ones count as 0. Extra integers, options and labels pass to the server unchanged. */

/* Attaches object to body (both 1..4999). */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectAdd(int32_t body, int32_t object);
/* Detaches object from body; sent when at least one of the two is 1..4999. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectRemove(int32_t body, int32_t object);
/* Detaches every object from body. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectRemoveAll(int32_t body);
/* Deletes the object. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectDelete(int32_t object);
/* Initialises the object. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectInit(int32_t object);
/* Resets the object. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectReset(int32_t object);
/* Moves the object to a Cartesian position. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectPosition(int32_t object, double x, double y, double z,
                                               int32_t extra, float duration1, float duration2,
                                               float duration3);
/* Moves the object to a Cartesian position in the relative frame. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectPositionRelative(int32_t object, double x, double y, double z,
                                                       int32_t extra, float duration1,
                                                       float duration2, float duration3);
/* Moves the object to a spherical position (azimuth, elevation, distance). */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectPositionSpherical(int32_t object, double azimuth,
                                                        double elevation, double distance,
                                                        int32_t extra, float duration1,
                                                        float duration2, float duration3);
/* Moves the object to an astronomical position (azimuth, elevation, distance). */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectPositionAstro(int32_t object, double azimuth,
                                                    double elevation, double distance,
                                                    int32_t extra, float duration1, float duration2,
                                                    float duration3);
/* Sets the object's Cartesian velocity. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectVelocity(int32_t object, double x, double y, double z,
                                               float duration);
/* Sets the object's Cartesian velocity in the relative frame. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectVelocityRelative(int32_t object, double x, double y, double z,
                                                       float duration);
/* Sets the object's velocity by direction (azimuth, elevation) and speed. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectVelocitySpherical(int32_t object, double azimuth,
                                                        double elevation, double speed,
                                                        float duration);
/* Sets the object's velocity by astronomical direction and speed. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectVelocityAstro(int32_t object, double azimuth,
                                                    double elevation, double speed, float duration);
/* Turns the object to an attitude of three angles. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectAttitude(int32_t object, double angle1, double angle2,
                                               double angle3, float duration1, float duration2,
                                               float duration3);
/* Turns the object to an attitude in the relative frame. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectAttitudeRelative(int32_t object, double angle1, double angle2,
                                                       double angle3, float duration);
/* Turns the object to an attitude in the astronomical frame. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectAttitudeAstro(int32_t object, double angle1, double angle2,
                                                    double angle3, float duration1, float duration2,
                                                    float duration3);
/* Turns the object to an attitude in the precessing frame. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectAttitudePrecess(int32_t object, double angle1, double angle2,
                                                      double angle3, float duration1,
                                                      float duration2, float duration3);
/* Sets the object's angular velocity (three angle rates). */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectRvelocity(int32_t object, double rate1, double rate2,
                                                double rate3, float duration);
/* Sets the object's angular velocity in the relative frame. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectRvelocityRelative(int32_t object, double rate1, double rate2,
                                                        double rate3, float duration);
/* Sets the object's angular velocity in the astronomical frame. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectRvelocityAstro(int32_t object, double rate1, double rate2,
                                                     double rate3, float duration);
/* Sets the object's angular velocity in the precessing frame. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectRvelocityPrecess(int32_t object, double rate1, double rate2,
                                                       double rate3, float duration);
/* Scales the object by one factor along all three axes. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectScale(int32_t object, double factor, float duration);
/* Scales the object by one factor per axis. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectScaleXYZ(int32_t object, double scaleX, double scaleY,
                                               double scaleZ, float duration);
/* Morphs the object to value, clamped to -100..100. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectMorph(int32_t object, double value, float duration);
/* Resets the object's morph. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectMorphReset(int32_t object);
/* Makes the object face target, another object. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectFaceObject(int32_t object, int32_t target, int32_t option1,
                                                 int32_t option2, double optionValue,
                                                 float duration1, float duration2, float duration3);
/* Makes the object face a Cartesian position. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectFacePosition(int32_t object, double x, double y, double z,
                                                   int32_t option1, int32_t option2,
                                                   double optionValue, float duration1,
                                                   float duration2, float duration3);
/* Makes the object face a spherical position. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectFacePositionSpherical(int32_t object, double azimuth,
                                                            double elevation, double distance,
                                                            int32_t option1, int32_t option2,
                                                            double optionValue, float duration1,
                                                            float duration2, float duration3);
/* Makes the object face an astronomical position. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectFacePositionAstro(int32_t object, double azimuth,
                                                        double elevation, double distance,
                                                        int32_t option1, int32_t option2,
                                                        double optionValue, float duration1,
                                                        float duration2, float duration3);
/* Stops the object facing anything. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectFaceStop(int32_t object);
/* Sends the object towards target. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectGotoObject(int32_t object, int32_t target, int32_t option,
                                                 float duration1, float duration2, float duration3);
/* Stops the object going towards its target. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectGotoStop(int32_t object);
/* Gives the object a label by number (no object-number check). */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectLabel(int32_t object, int32_t label);
/* Removes the object's label (no object-number check). */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectLabelStop(int32_t object);
/* Places the object's label at a Cartesian position. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectLabelPosition(int32_t object, double x, double y, double z);
/* Places the object's label at a spherical position. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectLabelPositionSpherical(int32_t object, double azimuth,
                                                             double elevation, double distance);
/* Places the object's label at an astronomical position. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectLabelPositionAstro(int32_t object, double azimuth,
                                                         double elevation, double distance);

/* ---- Object appearance ----------------------------------------------------------------------- */
/* Objects 1..4999 (blink: any number). Percentages are 0..100; colours are
 * three percentages, or -1, -1, -1 to reset. */

/* Sets the object's colour. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectColor(int32_t object, double color1, double color2,
                                            double color3, float duration);
/* Resets the object's colour. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectColorReset(int32_t object);
/* Sets the object's intensity. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectIntensity(int32_t object, double percent, float duration);
/* Resets the object's intensity. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectIntensityReset(int32_t object);
/* Sets the object's depth cueing. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectDepthcue(int32_t object, double percent, float duration);
/* Sets the object's dot scale. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectDotscale(int32_t object, double percent, float duration);
/* Resets the object's dot scale. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectDotscaleReset(int32_t object);
/* Sets the object's flicker intensity. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectFlickerIntensity(int32_t object, double percent,
                                                       float duration);
/* Sets the object's flicker range; a negative range counts as 0. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectFlickerRange(int32_t object, double range, float duration);
/* Sets the object's flicker elevation angle, clamped to 0..90 degrees. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectFlickerElevation(int32_t object, double elevation,
                                                       float duration);
/* Sets the object's bump scale. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectBumpscale(int32_t object, double value, float duration);
/* Sets the object's harshness. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectHarshness(int32_t object, double percent, float duration);
/* Sets the object's alpha blending codes (0..11, 0..11, 0..5). */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectAlphablend(int32_t object, int32_t blend1, int32_t blend2,
                                                 int32_t blend3);
/* Starts the object blinking with two server-defined values. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectBlinkOn(int32_t object, double value1, double value2);
/* Stops the object blinking. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectBlinkOff(int32_t object);
/* Resets the object's blinking. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectBlinkReset(int32_t object);
/* Starts the object's trail. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectTrailOn(int32_t object);
/* Stops the object's trail. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectTrailOff(int32_t object);
/* Sets the colour of the object's trail. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectTrailColor(int32_t object, double color1, double color2,
                                                 double color3, float duration);
/* Sets the intensity of the object's trail; a bad percentage is returned, not announced. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectTrailIntensity(int32_t object, double percent,
                                                     float duration);
/* Sets the trail length in frames (0..255); a bad length is returned, not announced. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectTrailFrames(int32_t object, double frames);

/* ---- Object media playback ------------------------------------------------------------------- */
/* Animations play on objects 1..4999; audio, video and slide sets on 0..4999.
 * Play flags are sent as 0 or 1. */

/* Plays the object's animation. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectAnimationPlay(int32_t object, int32_t flag);
/* Pauses the object's animation. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectAnimationPause(int32_t object);
/* Stops the object's animation. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectAnimationStop(int32_t object);
/* Sets the rate (not negative) of the object's animation. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectAnimationRate(int32_t object, float rate);
/* Moves the object's animation to a frame (not negative). */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectAnimationFrame(int32_t object, int32_t frame, float duration);
/* Initialises the object's audio player. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectAudioInit(int32_t object);
/* Plays the object's audio. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectAudioPlay(int32_t object, int32_t flag);
/* Pauses the object's audio. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectAudioPause(int32_t object);
/* Stops the object's audio. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectAudioStop(int32_t object);
/* Sets the rate (not negative) of the object's audio. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectAudioRate(int32_t object, float rate);
/* Seeks the object's audio to a time (not negative). */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectAudioSeek(int32_t object, float seekTime);
/* Moves the object's audio to a frame (not negative). */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectAudioFrame(int32_t object, int32_t frame);
/* Sets the intensity of the object's audio. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectAudioIntensity(int32_t object, double percent,
                                                     float duration);
/* Sets the object's audio range (both values at least 1.0). */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectAudioRange(int32_t object, double range1, double range2,
                                                 float duration);
/* Initialises the object's video player. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectVideoInit(int32_t object);
/* Plays the object's video. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectVideoPlay(int32_t object, int32_t flag);
/* Pauses the object's video. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectVideoPause(int32_t object);
/* Stops the object's video. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectVideoStop(int32_t object);
/* Sets the rate (not negative) of the object's video. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectVideoRate(int32_t object, float rate);
/* Seeks the object's video to a time (not negative). */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectVideoSeek(int32_t object, float seekTime);
/* Moves the object's video to a frame (not negative). */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectVideoFrame(int32_t object, int32_t frame, float duration);
/* Initialises the object's slide-set player. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectSlidesetInit(int32_t object);
/* Plays the object's slide set. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectSlidesetPlay(int32_t object, int32_t flag);
/* Pauses the object's slide set. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectSlidesetPause(int32_t object);
/* Stops the object's slide set. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectSlidesetStop(int32_t object);
/* Moves the object's slide set to a frame (negative only with a non-zero flag). */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectSlidesetFrame(int32_t object, int32_t frame, int32_t flag,
                                                    float duration);
/* Sets the transition of the object's slide set. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectSlidesetTransition(int32_t object, double value1,
                                                         double value2);

/* ---- Content loads --------------------------------------------------------------------------- */
/* Name the file a player uses; the extension must suit the player (audio:
 * .wav .mp3 .wma; video: .mpg .mpeg .wmv .avi .asx .asf .asp; slide sets:
 * .sls .bmp .dds .dib .hdr .jpg .pfm .png .ppm .tga). Slide-set refusals are
 * returned, not announced. */

/* Names the audio file of the object's player. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectAudioIs(int32_t object, const CxChar *path);
/* Names the video file of the object's player. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectVideoIs(int32_t object, const CxChar *path);
/* Names the slide-set file of the object's player. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectSlidesetIs(int32_t object, const CxChar *path);
/* Names the audio file of the scene's player. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneAudioIs(const CxChar *path);
/* Names the video file of the scene's player. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneVideoIs(const CxChar *path);
/* Names the slide-set file of the scene's player. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneSlidesetIs(const CxChar *path);

/* ---- Object kinds ---------------------------------------------------------------------------- */
/* Each kind exists by number and by name; the by-name form asks the server
 * for the number, writes it to *object and then acts as the by-number form.
 * Dot, light, text and model are refused on the CxM edition of the server. */

/* Makes the object an empty object. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectEmpty(int32_t object);
/* Makes the object a light. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectLight(int32_t object);
/* Makes the object a dot. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectDot(int32_t object, int32_t value);
/* Makes the object a text drawn in the current font. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectText(int32_t object, const CxChar *text, int32_t value);
/* Makes the object a 3-D model from a .x, .xl or .xa file. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectModel(int32_t object, const CxChar *modelPath);
/* Makes the object a slide screen of a type (0..7) and qualifier (0..3). */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectSlide(int32_t object, int32_t slideType, int32_t qualifier);
/* Makes the object a video screen of a type (0..3) and qualifier (0..4). */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectVideo(int32_t object, int32_t videoType, int32_t qualifier);
/* Makes the named object an empty object. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectIsEmpty(const CxChar *name, int32_t *object);
/* Makes the named object a light. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectIsLight(const CxChar *name, int32_t *object);
/* Makes the named object a dot. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectIsDot(const CxChar *name, int32_t *object, int32_t value);
/* Makes the named object a text drawn in the current font. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectIsText(const CxChar *name, int32_t *object,
                                             const CxChar *text, int32_t value);
/* Makes the named object a 3-D model. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectIsModel(const CxChar *name, int32_t *object,
                                              const CxChar *modelPath);
/* Makes the named object a slide screen. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectIsSlide(const CxChar *name, int32_t *object,
                                              int32_t slideType, int32_t qualifier);
/* Makes the named object a video screen. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectIsVideo(const CxChar *name, int32_t *object,
                                              int32_t videoType, int32_t qualifier);

/* ---- Scene ----------------------------------------------------------------------------------- */
/* The scene as a whole, its fixed bodies and its own media players. Angles
 * and coordinates follow the unit settings, except CxSceneRvelocity, whose
 * rates are always in degrees. */

/* Attaches the object (1..4999) to the scene. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneAdd(int32_t object);
/* Attaches the object to the scene's Near body. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneNear(int32_t object);
/* Attaches the object to the scene's Fixed body. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneFixed(int32_t object);
/* Attaches the object to the scene's Stellar body. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneStellar(int32_t object);
/* Attaches the object to the scene's Precess body. */
CXPLUGIN_EXPORT int32_t CXAPI CxScenePrecess(int32_t object);
/* Attaches the object to the scene's Distant body. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneDistant(int32_t object);
/* Detaches the object from the scene. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneRemove(int32_t object);
/* Detaches every object from the scene. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneRemoveAll(void);
/* Initialises the scene. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneInit(void);
/* Initialises everything. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneInitAll(void);
/* Resets the scene. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneReset(void);
/* Moves the scene to a Cartesian position. */
CXPLUGIN_EXPORT int32_t CXAPI CxScenePosition(double x, double y, double z, float duration1,
                                              float duration2, float duration3);
/* Sets the scene's velocity. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneVelocity(double x, double y, double z, float duration);
/* Turns the scene to an attitude of three angles. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneAttitude(double angle1, double angle2, double angle3,
                                              float duration1, float duration2, float duration3);
/* Sets the scene's angular velocity, rates always in degrees. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneRvelocity(double rate1, double rate2, double rate3,
                                               float duration);
/* Sets the attitude of the zoom. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneZoomAttitude(double angle1, double angle2, double angle3,
                                                  float duration);
/* Sets the attitude of the zoom in the relative frame. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneZoomAttitudeRelative(double angle1, double angle2,
                                                          double angle3, float duration);
/* Sets the attitude of the zoom in the astronomical frame. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneZoomAttitudeAstro(double angle1, double angle2, double angle3,
                                                       float duration);
/* Sets the attitude of the zoom in the precessing frame. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneZoomAttitudePrecess(double angle1, double angle2,
                                                         double angle3, float duration);
/* Sets the zoom (0..200); a bad value is returned, not announced. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneZoom(double zoom, float duration);
/* Scales the scene by one factor along all axes. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneScale(double factor, float duration);
/* Scales the scene by one factor per axis. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneScaleXYZ(double scaleX, double scaleY, double scaleZ,
                                              float duration);
/* Sets the scene's colour. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneColor(double color1, double color2, double color3,
                                           float duration);
/* Sets the scene's ambient light (percentages, or -1, -1, -1). */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneAmbient(int32_t ambient1, int32_t ambient2, int32_t ambient3,
                                             float duration);
/* Sets the scene's intensity; a bad percentage is returned, not announced. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneIntensity(double percent, float duration);
/* Starts the scene's trails. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneTrailsOn(void);
/* Stops the scene's trails. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneTrailsOff(void);
/* Switches sorting on. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneSortOn(int32_t value);
/* Switches sorting off. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneSortOff(int32_t value);
/* Initialises the scene's audio player. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneAudioInit(void);
/* Plays the scene's audio. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneAudioPlay(int32_t flag);
/* Pauses the scene's audio. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneAudioPause(void);
/* Stops the scene's audio. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneAudioStop(void);
/* Sets the rate (not negative) of the scene's audio. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneAudioRate(float rate);
/* Seeks the scene's audio to a time (not negative). */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneAudioSeek(float seekTime);
/* Moves the scene's audio to a frame (not negative). */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneAudioFrame(int32_t frame);
/* Sets the intensity of the scene's audio. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneAudioIntensity(double percent, float duration);
/* Initialises the scene's video player. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneVideoInit(void);
/* Plays the scene's video. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneVideoPlay(int32_t flag);
/* Pauses the scene's video. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneVideoPause(void);
/* Stops the scene's video. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneVideoStop(void);
/* Sets the rate (not negative) of the scene's video. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneVideoRate(float rate);
/* Seeks the scene's video to a time (not negative). */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneVideoSeek(float seekTime);
/* Moves the scene's video to a frame (not negative). */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneVideoFrame(int32_t frame);
/* Sets the intensity of the scene's video. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneVideoIntensity(double percent, float duration);
/* Initialises the scene's slide-set player. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneSlidesetInit(void);
/* Plays the scene's slide set. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneSlidesetPlay(int32_t flag);
/* Pauses the scene's slide set. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneSlidesetPause(void);
/* Stops the scene's slide set. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneSlidesetStop(void);
/* Moves the scene's slide set to a frame (negative only with a non-zero flag). */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneSlidesetFrame(int32_t frame, int32_t flag, float duration);
/* Sets the intensity of the scene's slide set. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneSlidesetIntensity(double percent, float duration);
/* Sets the transition of the scene's slide set. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneSlidesetTransition(double value1, double value2);

/* ---- Sky date -------------------------------------------------------------------------------- */
/* The simulated date and time of the sky. Calendar dates are Julian before
 * 15 October 1582 and Gregorian from then on. */

/* Sets the sky to a calendar date and universal time. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneDate(int32_t year, int32_t month, int32_t day, int32_t hour,
                                          int32_t minute, int32_t second, float duration1,
                                          float duration2, float duration3);
/* Sets the sky to a calendar date and local time. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneDateLocal(int32_t year, int32_t month, int32_t day,
                                               int32_t hour, int32_t minute, int32_t second,
                                               float duration1, float duration2, float duration3);
/* Sets the sky to a Julian date. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneDateJulian(double julianDate, float duration1, float duration2,
                                                float duration3);
/* Sets the sky to sunrise of a day. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneDateSunrise(int32_t year, int32_t month, int32_t day,
                                                 float value, float duration1, float duration2,
                                                 float duration3);
/* Sets the sky to sunset of a day. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneDateSunset(int32_t year, int32_t month, int32_t day,
                                                float value, float duration1, float duration2,
                                                float duration3);
/* Sets the sky to the present moment. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneDateNow(float duration);
/* Sets the rate at which the sky date runs; unused is not sent. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneDateRate(double rate, int32_t mode, int32_t unused,
                                              float duration);
/* Steps the sky date; unused is not sent. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneDateStep(double step, int32_t mode, float unused);

/* ---- Observer -------------------------------------------------------------------------------- */
/* The eye stands on the server's Earth object, found by name on first use. */

/* Places the eye at a latitude (-90..90), longitude and time zone (-12..12 hours). */
CXPLUGIN_EXPORT int32_t CXAPI CxEyeLocation(double latitude, double longitude, double thirdValue,
                                            double fourthAngle, double timeZone, float duration);
/* Puts the eye back at the server's own location. */
CXPLUGIN_EXPORT int32_t CXAPI CxEyeLocationHere(float duration);
/* Reads the eye's location back; 44 when the eye is not on Earth. */
CXPLUGIN_EXPORT int32_t CXAPI CxEyeGetLocation(double *latitude, double *longitude,
                                               double *thirdValue, double *fourthAngle,
                                               double *timeZone);
/* Reads whether the sky's daily turning is on. */
CXPLUGIN_EXPORT int32_t CXAPI CxEyeGetDaily(int32_t *state);
/* Switches the sky's daily turning on. */
CXPLUGIN_EXPORT int32_t CXAPI CxEyeDailyOn(void);
/* Switches the sky's daily turning off. */
CXPLUGIN_EXPORT int32_t CXAPI CxEyeDailyOff(void);
/* Switches precession on. */
CXPLUGIN_EXPORT int32_t CXAPI CxEyePrecessionOn(void);
/* Switches precession off. */
CXPLUGIN_EXPORT int32_t CXAPI CxEyePrecessionOff(void);

/* ---- Show, script, clock, system, seats and font --------------------------------------------- */
/* Names and texts hold up to 261 characters (system messages 257). Seat
 * values pass to the server as given; outputs are written only on success. */

/* Opens a show by name. */
CXPLUGIN_EXPORT int32_t CXAPI CxShowOpen(const CxChar *showName);
/* Plays the open show. */
CXPLUGIN_EXPORT int32_t CXAPI CxShowPlay(void);
/* Pauses the show. */
CXPLUGIN_EXPORT int32_t CXAPI CxShowPause(void);
/* Stops the show. */
CXPLUGIN_EXPORT int32_t CXAPI CxShowStop(void);
/* Closes the show. */
CXPLUGIN_EXPORT int32_t CXAPI CxShowClose(void);
/* Runs the show clock locally. */
CXPLUGIN_EXPORT int32_t CXAPI CxShowClockLocal(void);
/* Makes the show clock send. */
CXPLUGIN_EXPORT int32_t CXAPI CxShowClockSend(float value, int32_t count);
/* Makes the show clock listen. */
CXPLUGIN_EXPORT int32_t CXAPI CxShowClockListen(float value);
/* Makes the show clock wait. */
CXPLUGIN_EXPORT int32_t CXAPI CxShowClockWait(float value);
/* Plays a script by name. */
CXPLUGIN_EXPORT int32_t CXAPI CxScriptPlay(const CxChar *scriptName);
/* Stops a script by name. */
CXPLUGIN_EXPORT int32_t CXAPI CxScriptStop(const CxChar *scriptName);
/* Fills info (CX_SCRIPT_INFO_BYTES) with the server's information on a script. */
CXPLUGIN_EXPORT int32_t CXAPI CxScriptGetInfo(const CxChar *scriptName, void *info);
/* Puts a text into the server's system messages. */
CXPLUGIN_EXPORT int32_t CXAPI CxSystemMessage(const CxChar *text);
/* Pauses the whole system. */
CXPLUGIN_EXPORT int32_t CXAPI CxSystemPause(void);
/* Resumes the system. */
CXPLUGIN_EXPORT int32_t CXAPI CxSystemResume(void);
/* Shuts the system down. */
CXPLUGIN_EXPORT int32_t CXAPI CxSystemShutdown(void);
/* Requests a general-purpose reset. */
CXPLUGIN_EXPORT int32_t CXAPI CxSystemGPReset(void);
/* Initialises the seats. */
CXPLUGIN_EXPORT int32_t CXAPI CxSeatsInit(void);
/* Masks the seats. */
CXPLUGIN_EXPORT int32_t CXAPI CxSeatsMask(int32_t value1, int32_t value2);
/* Latches the seats; form 1 selects the first latch form. */
CXPLUGIN_EXPORT int32_t CXAPI CxSeatsLatch(int32_t value, int32_t form);
/* Polls the seats. */
CXPLUGIN_EXPORT int32_t CXAPI CxSeatsPoll(int32_t value1, int32_t value2);
/* Reads the number of seats. */
CXPLUGIN_EXPORT int32_t CXAPI CxSeatsGetCount(int32_t *count);
/* Reads a seat team. */
CXPLUGIN_EXPORT int32_t CXAPI CxSeatsGetTeam(int32_t value, int32_t *team);
/* Reads a seat winner. */
CXPLUGIN_EXPORT int32_t CXAPI CxSeatsGetWinner(int32_t value, int32_t *winner);
/* Reads a seat tally of two counts. */
CXPLUGIN_EXPORT int32_t CXAPI CxSeatsGetTally(int32_t value1, int32_t value2, int32_t *tally1,
                                              int32_t *tally2);
/* Reads seat switch states. */
CXPLUGIN_EXPORT int32_t CXAPI CxSeatsGetSwitches(int32_t value, int32_t *switches);
/* Reads a seat axis value. */
CXPLUGIN_EXPORT int32_t CXAPI CxSeatsGetAxis(int32_t value1, int32_t value2, int32_t value3,
                                             double *axis);
/* Sets the font that later text objects are drawn with. */
CXPLUGIN_EXPORT void CXAPI CxSetFont(const CxChar *fontName, int32_t bold, int32_t italic,
                                     int32_t thirdFlag);
/* Puts the default font back. */
CXPLUGIN_EXPORT void CXAPI CxInitFont(void);
/* Returns the current font reference; the text changes with CxSetFont and CxInitFont. */
CXPLUGIN_EXPORT const CxChar *CXAPI CxGetFont(void);

/* ---- State queries --------------------------------------------------------------------------- */
/* Each asks the server and waits up to 5000 ms for the answer; outputs are
 * converted to the caller's units and written only when the call returns 0.
 * Object numbers are not checked. */

/* Reads the number of the named object. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectGetNumber(const CxChar *name, int32_t *object);
/* Reads the object's state word. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectGetIs(int32_t object, int32_t *state);
/* Reads the object's attitude and attitude mode. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectGetAttitude(int32_t object, double *angle1, double *angle2,
                                                  double *angle3, int32_t *mode);
/* Reads the object's attitude in the Cartesian form. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectGetAttitudeCartesian(int32_t object, double *angle1,
                                                           double *angle2, double *angle3,
                                                           int32_t *mode);
/* Reads the object's attitude in the astronomical frame. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectGetAttitudeAstro(int32_t object, double *angle1,
                                                       double *angle2, double *angle3,
                                                       int32_t *mode);
/* Reads the object's attitude mode. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectGetAttitudeMode(int32_t object, int32_t *mode);
/* Reads the scene's attitude. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneGetAttitude(double *angle1, double *angle2, double *angle3);
/* Reads the object's position. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectGetPosition(int32_t object, double *x, double *y, double *z);
/* Reads the scene's position. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneGetPosition(double *x, double *y, double *z);
/* Reads the object's position in world coordinates. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectGetWorldPosition(int32_t object, double *x, double *y,
                                                       double *z);
/* Reads the object's astronomical position. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectGetPositionAstro(int32_t object, double *azimuth,
                                                       double *elevation, double *distance);
/* Reads the object's spherical position. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectGetPositionSpherical(int32_t object, double *azimuth,
                                                           double *elevation, double *distance);
/* Reads the object's scale. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectGetScale(int32_t object, double *scale);
/* Reads the object's dot scale. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectGetDotscale(int32_t object, double *dotscale);
/* Reads the object's colour. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectGetColor(int32_t object, double *color1, double *color2,
                                               double *color3);
/* Reads the scene's colour. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneGetColor(double *color1, double *color2, double *color3);
/* Reads the scene's ambient light. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneGetAmbient(double *ambient1, double *ambient2,
                                                double *ambient3);
/* Reads the object's intensity. */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectGetIntensity(int32_t object, double *intensity);
/* Reads the scene's intensity. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneGetIntensity(double *intensity);
/* Reads the sky date. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneGetDate(double *date);
/* Reads the intensity of the scene's video. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneVideoGetIntensity(double *intensity);
/* Reads the intensity of the scene's audio. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneAudioGetIntensity(double *intensity);

/* ---- Information queries --------------------------------------------------------------------- */
/* Each fills a caller record of fixed size with the server's answer,
 * untouched unless the call returns 0. */

/* Fills version (CX_VERSION_INFO_BYTES) with the version and edition (non-zero: CxM). */
CXPLUGIN_EXPORT int32_t CXAPI CxSystemGetVersion(void *version);
/* Fills info (CX_SYSTEM_INFO_BYTES) with system information. */
CXPLUGIN_EXPORT int32_t CXAPI CxSystemGetInfo(void *info);
/* Fills stats (CX_SYSTEM_STATS_BYTES) with system statistics. */
CXPLUGIN_EXPORT int32_t CXAPI CxSystemGetStats(void *stats);
/* Fills info (CX_SHOW_INFO_BYTES) with the current show's information. */
CXPLUGIN_EXPORT int32_t CXAPI CxShowGetInfo(void *info);
/* Fills info (CX_MEDIA_INFO_BYTES) with the scene's video player information. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneVideoGetInfo(void *info);
/* Fills info (CX_MEDIA_INFO_BYTES) with the scene's audio player information. */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneAudioGetInfo(void *info);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* CXPLUGIN_H */
