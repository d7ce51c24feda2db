/**
 * @file cxplugin.h
 * @brief Programming interface of the planetarium show-control library.
 *
 * A flat set of functions over one module-wide connection to a show-control
 * server. Each command checks its arguments, converts them from the caller's
 * units (@ref cx_units), sends one command and returns 0 or a result code
 * (CX_ERR_*, @ref cx_errors). A failure is returned and, at the same moment,
 * reported to the error window and error callback; each function's @c return
 * lists its codes, and the few that are only returned are marked so. Queries
 * wait up to 5000 ms for the server's answer and write their outputs only when
 * they return 0.
 *
 * Texts are zero-terminated UTF-16 (#CxChar). Lengths are given in UTF-16
 * units, the terminator not counted. Texts the library returns stay owned by
 * it. Buffers passed as void * are caller memory of the size named in the
 * function's documentation (CX_*_BYTES).
 *
 * Every function may be called from any thread; commands on several threads
 * are sent whole, one after another. Callbacks run on the library's receive
 * thread or on the thread that failed, as each registration says.
 *
 * Texts and buffers passed in are read only during the call; nothing needs to
 * outlive it. Registered callbacks and windows must stay valid while they are
 * registered, and a callback removed while an event is being announced on
 * another thread may still be called that once.
 *
 * Units, frames, durations, dates, object kinds, result codes and the lifetime
 * of registrations are explained at length in the guide, docs/units.md
 * (installed as share/doc/cxplugin/units.md).
 */
#ifndef CXPLUGIN_H
#define CXPLUGIN_H

#include <stdint.h>

#if defined(_WIN32)
#include <stddef.h>
#elif !defined(__cplusplus)
#include <uchar.h>
#endif

/**
 * One UTF-16 code unit: wchar_t on Windows, char16_t elsewhere. Every text the
 * library takes or returns is a zero-terminated array of them.
 *
 * To print one in C, convert it unit by unit with C11's c16rtomb() into the
 * locale's encoding (after setlocale(LC_ALL, "") that is the terminal's, UTF-8
 * on Linux):
 * @code
 * #include <limits.h>
 * #include <stdio.h>
 * #include <uchar.h>
 *
 * // Prints a text of the library; what the locale cannot show (a lone
 * // surrogate, a character outside its set) becomes '?'.
 * static void PrintCx(FILE *out, const CxChar *text) {
 *   mbstate_t state = {0};
 *   char bytes[MB_LEN_MAX];
 *   for (; text && *text; ++text) {
 *     size_t n = c16rtomb(bytes, *text, &state);
 *     if (n == (size_t)-1) {  // show '?', then try the unit on its own
 *       fputc('?', out);
 *       state = (mbstate_t){0};
 *       n = c16rtomb(bytes, *text, &state);
 *       if (n == (size_t)-1) {
 *         state = (mbstate_t){0};
 *         continue;
 *       }
 *     }
 *     fwrite(bytes, 1, n, out);
 *   }
 * }
 *
 * // PrintCx(stderr, CxGetErrorString(code));
 * @endcode
 */
#if defined(_WIN32)
typedef wchar_t CxChar;
#else
typedef char16_t CxChar;
#endif

/**
 * @def CXAPI
 * Calling convention of the Cx functions: callee-cleans (__stdcall) on 32-bit
 * Windows, the platform's default elsewhere.
 * @def CXCALLBACK
 * Calling convention of the in-process entry points and of every callback:
 * caller-cleans (__cdecl) on 32-bit Windows, the platform's default elsewhere.
 */
#if defined(_WIN32) && (defined(_M_IX86) || defined(__i386__))
#define CXAPI __stdcall
#define CXCALLBACK __cdecl
#else
#define CXAPI
#define CXCALLBACK
#endif

/**
 * @def CXPLUGIN_EXPORT
 * Marks an exported function: imported from the DLL on Windows, default
 * visibility in the library's own build elsewhere. On Windows the DLL's
 * module-definition file names the exports (plain or decorated), so the
 * library's own build marks none.
 */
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

/**
 * @addtogroup cx_events
 * @{
 */
/**
 * @typedef CxWindow
 * @brief Where the library posts notifications.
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

/** One posted notification as read from the other end of a #CxWindow pair. */
typedef struct CxWindowMessage {
  uint32_t message;  /**< the identifier given at registration */
  uint32_t reserved; /**< 0 */
  int64_t wParam; /**< 0 for every event */
  int64_t lParam; /**< the result code of an error, the value of a process tick, else 0 */
} CxWindowMessage;
#endif

/**
 * @typedef CxEventCallback
 * A callback for an event without a value: message, command, disconnect.
 * Message and command callbacks run on the library's receive thread; the
 * disconnect callback on the thread that ends the connection. A callback may
 * call back into the library, but a query from the receive thread fails (28).
 * @typedef CxCodeCallback
 * A callback with a value: the result code of a reported failure (on the
 * thread that failed) or a process tick x 100000 (on the receive thread).
 */
typedef void (CXCALLBACK *CxEventCallback)(void); /* message, command, disconnect */
typedef void (CXCALLBACK *CxCodeCallback)(int32_t value); /* error code, process tick */
/** @} */

/**
 * @ingroup cx_inprocess
 * Fills two #CX_BUILD_DATE_BYTES buffers with zero-terminated narrow texts,
 * the library's build date and time (see CxCallbackGetBuildDate()).
 */
typedef void (CXCALLBACK *CxBuildDateCallback)(char *buildDate, char *buildTime);

/**
 * @ingroup cx_errors
 * Result codes; CxGetErrorString() gives their texts. Codes marked "not
 * returned" are never produced by this library; they complete the numbering
 * of the texts.
 */
enum {
  CX_OK = 0, /**< Command OK */
  CX_ERR_OBJECT_NOT_VALID = 1, /**< Object not valid */
  CX_ERR_OBJECT_BODY_NOT_VALID = 2, /**< Object body not valid (not returned) */
  CX_ERR_BODY_CANNOT_ROTATE = 3, /**< Object body cannot rotate (not returned) */
  CX_ERR_BODY_CANNOT_POSITION = 4, /**< Object body cannot position (not returned) */
  CX_ERR_OBJECT_CANNOT_BE_BODY = 5, /**< Object cannot be body (not returned) */
  CX_ERR_FILETYPE_NOT_VALID = 6, /**< Filetype not valid */
  CX_ERR_RANGE_NOT_PERCENT = 7, /**< Range not percent */
  CX_ERR_BUTTON_PAGE_RANGE = 8, /**< Button page range not valid (not returned) */
  CX_ERR_BUTTON_RANGE = 9, /**< Button range not valid (not returned) */
  CX_ERR_COLOR_NOT_VALID = 10, /**< Color not valid */
  CX_ERR_FRAME_NOT_VALID = 11, /**< Frame not valid */
  CX_ERR_POSITION_TYPE_NOT_VALID = 12, /**< Position type not valid (not returned) */
  CX_ERR_ATTITUDE_TYPE_NOT_VALID = 13, /**< Attitude type not valid (not returned) */
  CX_ERR_PROJECTOR_RANGE = 14, /**< Projector range not valid (not returned) */
  CX_ERR_PLUGIN_RANGE = 15, /**< Plugin range not valid */
  CX_ERR_JOYSTICK_RANGE = 16, /**< Joystick range not valid (not returned) */
  CX_ERR_JOYSTICK_NEGATIVE = 17, /**< Joystick range negative (not returned) */
  CX_ERR_NRTQ_ADD_FAILED = 18, /**< Nrtq add failed (not returned) */
  CX_ERR_RTQ_ADD_FAILED = 19, /**< Rtq add failed (not returned) */
  CX_ERR_PLUGIN_NOT_VALID = 20, /**< Plugin not valid (not returned) */
  CX_ERR_PLUGIN_ALREADY_DEFINED = 21, /**< Plugin already defined (not returned) */
  CX_ERR_OBJECT_NAME_NOT_VALID = 22, /**< Object name not valid (not returned) */
  CX_ERR_SLIDE_TYPE_NOT_VALID = 23, /**< Slide type not valid */
  CX_ERR_SLIDE_QUALIFIER_NOT_VALID = 24, /**< Slide qualifier not valid */
  CX_ERR_VIDEO_TYPE_NOT_VALID = 25, /**< Video type not valid */
  CX_ERR_VIDEO_QUALIFIER_NOT_VALID = 26, /**< Video qualifier not valid */
  CX_ERR_NOT_SUPPORTED_ON_CXM = 27, /**< Command not supported on CxM (not returned) */
  CX_ERR_CANNOT_PROCESS = 28, /**< Cannot process command */
  CX_ERR_MODEL_TYPE_NOT_VALID = 29, /**< Model type not valid */
  CX_ERR_RATE_NEGATIVE = 30, /**< Rate must be positive */
  CX_ERR_FRAME_NUMBER_INVALID = 31, /**< Frame number is invalid */
  CX_ERR_SEEK_TIME_NEGATIVE = 32, /**< Seek time must be positive */
  CX_ERR_NOT_VALID_ON_CXM = 33, /**< Command is not valid on CxM */
  CX_ERR_CANNOT_CONNECT = 34, /**< Cannot connect to host machine */
  CX_ERR_PLUGIN_NOT_FOUND = 35, /**< Requested plugin could not be found */
  CX_ERR_GP_NUMBER_RANGE = 36, /**< GP number is not within valid range (not returned) */
  CX_ERR_JULIAN_DATE_NOT_VALID = 37, /**< Julian date is not valid */
  CX_ERR_YEAR_NOT_VALID = 38, /**< Year is not valid */
  CX_ERR_MONTH_NOT_VALID = 39, /**< Month is not valid */
  CX_ERR_DAY_NOT_VALID = 40, /**< Day is not valid */
  CX_ERR_TIME_NOT_VALID = 41, /**< Time is not valid */
  CX_ERR_LATITUDE_RANGE = 42, /**< Latitude must be between -90 and 90 */
  CX_ERR_TIMEZONE_RANGE = 43, /**< Timezone must be between -12 and 12 */
  CX_ERR_EYE_NOT_ON_EARTH = 44, /**< Eye is not located on earth */
  CX_ERR_AUDIO_RANGE_INVALID = 45, /**< Audio range is invalid */
  CX_ERR_HARSHNESS_NOT_PERCENT = 46, /**< Harshness is not a percent */
  CX_ERR_ALPHABLEND_NOT_VALID = 47, /**< Alphablend values are not valid */
};

/**
 * @addtogroup cx_info
 * Sizes in bytes of the caller records that queries fill.
 * @{
 */
#define CX_PLUGIN_INFO_BYTES 524 /**< CxPluginGetInfo */
#define CX_SCRIPT_INFO_BYTES 40 /**< CxScriptGetInfo */
#define CX_VERSION_INFO_BYTES 8 /**< CxSystemGetVersion: int32 version, int32 edition */
#define CX_SYSTEM_INFO_BYTES 8 /**< CxSystemGetInfo: two int32 words */
#define CX_SYSTEM_STATS_BYTES 96 /**< CxSystemGetStats */
#define CX_SHOW_INFO_BYTES 544 /**< CxShowGetInfo */
#define CX_MEDIA_INFO_BYTES 560 /**< CxSceneVideoGetInfo, CxSceneAudioGetInfo */
#define CX_BUILD_DATE_BYTES 12 /**< each buffer of a CxBuildDateCallback */
/** @} */

/**
 * @defgroup cx_connection Connection and free text
 * @brief The one connection to a server, and free-text commands.
 *
 * The library holds at most one connection, module-wide; every command and
 * query uses it. A command packs one frame and sends it; it returns 0 once the
 * frame is written to the socket (or, in-process, taken by the host), which says
 * nothing about what the server made of it. When the frame cannot be delivered
 * (not connected, the connection broken, a text too long for its field) the
 * command returns and reports #CX_ERR_CANNOT_PROCESS (28).
 *
 * A query (a function that reads something back) sends a request and waits up
 * to 5000 ms for the reply with the same sequence number. Only one request is
 * in flight at a time; a query on another thread waits its turn, the turns
 * going in the order the queries were made. When no reply comes in time the
 * library drops the connection and connects again with the host, port and
 * client name of the last successful CxConnect() before the query returns (so
 * it can take longer than 5000 ms), and a time-out also ends the connection
 * (see CxNotifyOnDisconnect()). A reply with another sequence number fails the
 * query with 28. A query made on the receive thread, that is
 * from a message, command or process callback, cannot be answered and fails
 * at once with 28. The guide (docs/units.md) shows how to
 * tell these cases apart.
 *
 * Unit settings, queues, registrations other than the disconnect one, the
 * font and the plug-in number survive a disconnect.
 * @{
 */

/**
 * @brief Connects to a server, replacing any connection.
 *
 * Ends the current connection first (announcing its disconnect), connects by
 * TCP, starts the receive thread and sends the connect request (code 240) with
 * the client name; the server answers with this client's plug-in number
 * (0..19), which every later frame carries. Blocks for the TCP connect and up
 * to 5000 ms for the answer. On success host, port and name are kept for the
 * automatic reconnection after a query time-out.
 *
 * The disconnect registration belongs to a connection: register it again
 * (CxNotifyOnDisconnect(), CxCallbackOnDisconnect()) after every successful
 * CxConnect().
 * @param host Host name or dotted IPv4 address, UTF-16; the first IPv4
 *        address of the name is used. Up to 259 bytes once converted to the
 *        system's narrow encoding (UTF-8 on POSIX, the ANSI code page on
 *        Windows); empty or longer is refused with 34.
 * @param port TCP port; only its low 16 bits are used.
 * @param clientName Name the server knows this client by, up to 51
 *        characters.
 * @return 0 when connected; 34 (#CX_ERR_CANNOT_CONNECT) when the host cannot
 *         be resolved or refuses; 35 (#CX_ERR_PLUGIN_NOT_FOUND) when the server
 *         answers a plug-in number above 19; 28 when the name is too long, no
 *         answer came within 5000 ms or the system refused a socket or thread.
 *         None of these is reported (returned only).
 */
CXPLUGIN_EXPORT int32_t CXAPI CxConnect(const CxChar *host, int32_t port, const CxChar *clientName);
/**
 * @brief Closes the connection, if any.
 *
 * Waits up to 1000 ms for the receive thread to end. The disconnect is
 * announced (window and callback of the connection's registration) on the
 * calling thread before this returns. Calling it when not connected does
 * nothing.
 * @return Always 0.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxDisconnect(void);
/**
 * @brief Sends a free-text command for the server to interpret.
 *
 * Sends code 241 with the text. What the server does with it (its command
 * language) is the server's; the library passes the text unchanged.
 * @param text Zero-terminated UTF-16 text, up to 256 characters; NULL is sent
 *        as an empty text.
 * @return 0 when sent; 28 when the text is longer than 256 characters or the
 *         frame could not be sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSendCommand(const CxChar *text);

/** @} */

/**
 * @defgroup cx_errors Result codes and error reporting
 * @brief Result codes, their texts, and how failures are announced.
 *
 * Every command returns a result code: 0 (#CX_OK) or one of the CX_ERR_*
 * codes. A failure is also *reported*: at the moment it is returned it is
 * posted to the error window registered with CxNotifyOnError() (wParam 0,
 * lParam the code) and passed to the error callback registered with
 * CxCallbackOnError(). Reports are made on the thread of the failing call.
 *
 * In this reference each function lists the codes it can return; every one is
 * reported unless marked *returned only*. The codes a function only returns are
 * few: the connection's own (CxConnect()), range checks of a handful of scene
 * and trail commands, and refused slide-set files.
 *
 * Code 28 (#CX_ERR_CANNOT_PROCESS) is the library's catch-all for "nothing was
 * sent or no answer came": not connected, a text too long for its field, the
 * connection broken, a query that timed out, or a query made on the receive
 * thread. See the guide, docs/units.md, for telling them apart.
 * @{
 */

/**
 * @brief Posts a message to a window on every reported failure.
 * @param window The window (on POSIX a socket descriptor, see #CxWindow); 0
 *        stops the posts.
 * @param message Message identifier posted, with wParam 0 and lParam the
 *        result code.
 * @return Always 0.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxNotifyOnError(CxWindow window, uint32_t message);
/**
 * @brief Calls a callback with the code of every reported failure.
 *
 * The callback runs on the thread of the call that failed, before that call
 * returns; it may call into the library (a failure there reports again).
 * @param callback The callback; NULL removes it.
 * @return Always 0.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxCallbackOnError(CxCodeCallback callback);
/**
 * @brief The text of a result code.
 * @param code A result code; compared unsigned, so negative values are
 *        unknown codes.
 * @return A constant UTF-16 text owned by the library, valid for as long as the
 *         library is loaded; "Unknown Error detected!!!" for codes above 47 and
 *         negative ones. Never NULL, never reported.
 */
CXPLUGIN_EXPORT const CxChar *CXAPI CxGetErrorString(int32_t code);

/** @} */

/**
 * @defgroup cx_events Notifications and queues
 * @brief Texts and events the server sends on its own.
 *
 * System messages (code 134) and server command texts (code 156) are queued,
 * 99 of each at most, up to 255 characters a text; a text that finds its queue
 * full is dropped, but still announced. Each arrival is announced: a post to
 * the registered window (wParam 0, lParam 0), then a call of the registered
 * callback, both on the receive thread. Process ticks (code 242) are not queued:
 * they are posted with lParam the tick value x 100000 (truncated) and passed to
 * the process callback with the same value. A disconnect is announced on the
 * thread that ends the connection: the application's for CxDisconnect() or
 * CxConnect(), the receive thread when the server closes it.
 *
 * Registrations are module-wide and outlive connections, except the disconnect
 * registration, which belongs to the connection current when it is made (see
 * CxNotifyOnDisconnect()). Window 0 or a NULL callback removes a registration.
 * Callbacks run outside the library's locks and may call commands, but a query
 * made on the receive thread fails with 28 (its answer would have to arrive on
 * that same thread).
 * @{
 */

/**
 * @brief Posts a message to a window whenever a system message arrives.
 * @param window The window; 0 removes the registration.
 * @param message Message identifier posted (wParam 0, lParam 0).
 * @return Always 0.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxNotifyOnMessage(CxWindow window, uint32_t message);
/**
 * @brief Calls a callback whenever a system message arrives.
 *
 * The callback runs on the receive thread. Fetch the text with CxGetMessage().
 * @param callback The callback; NULL removes it.
 * @return Always 0.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxCallbackOnMessage(CxEventCallback callback);
/**
 * @brief Takes the oldest queued system message.
 * @return The text, owned by the library and valid until the next
 *         CxGetMessage() call; NULL when none is queued.
 */
CXPLUGIN_EXPORT const CxChar *CXAPI CxGetMessage(void);
/**
 * @brief Posts a message to a window whenever a server command text arrives.
 * @param window The window; 0 removes the registration.
 * @param message Message identifier posted (wParam 0, lParam 0).
 * @return Always 0.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxNotifyOnCommand(CxWindow window, uint32_t message);
/**
 * @brief Calls a callback whenever a server command text arrives.
 *
 * The callback runs on the receive thread (in-process: on the host's thread
 * that delivered the frame). Fetch the text with CxGetCommand().
 * @param callback The callback; NULL removes it.
 * @return Always 0.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxCallbackOnCommand(CxEventCallback callback);
/**
 * @brief Takes the oldest queued server command text.
 * @return The text, owned by the library and valid until the next
 *         CxGetCommand() call; NULL when none is queued.
 */
CXPLUGIN_EXPORT const CxChar *CXAPI CxGetCommand(void);
/**
 * @brief Registers a window for process ticks and sends a process value.
 *
 * The window registration is kept even when the value cannot be sent. Sends
 * code 242 with @p processValue as a double. What the value asks of the server
 * (presumably how often to tick) is not known to us.
 * @param window The window; 0 removes the registration.
 * @param message Message identifier posted, with wParam 0 and lParam the tick
 *        value x 100000, truncated and saturated to the int32 range.
 * @param processValue Value sent to the server, unchanged.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxNotifyOnProcess(CxWindow window, uint32_t message,
                                                int32_t processValue);
/**
 * @brief Registers a callback for process ticks and sends a process value.
 *
 * The callback runs on the receive thread with the tick value x 100000. The
 * registration is kept even when the value cannot be sent. Sends code 242 with
 * @p processValue as a double; its meaning to the server is not known to us.
 * @param callback The callback; it is registered only when @p processValue is
 *        non-zero, and a value of 0 removes any callback.
 * @param processValue Value sent to the server, unchanged.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxCallbackOnProcess(CxCodeCallback callback, int32_t processValue);
/**
 * @brief Posts a message to a window when the current connection ends.
 *
 * While connected, the registration belongs to that connection and ends with
 * it: renew it after every successful CxConnect() (including the library's own
 * reconnection after a query time-out, which makes a new connection). Made
 * while not connected, it is the in-process registration, announced when the
 * host calls Disconnect(). The post is made on the thread that ends the
 * connection.
 * @param window The window; 0 removes the registration.
 * @param message Message identifier posted (wParam 0, lParam 0).
 * @return Always 0.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxNotifyOnDisconnect(CxWindow window, uint32_t message);
/**
 * @brief Calls a callback when the current connection ends.
 *
 * Lives with the connection exactly as CxNotifyOnDisconnect(): renew it after
 * every successful CxConnect(). The callback runs on the thread that ends the
 * connection: inside CxDisconnect() or CxConnect() on the application's
 * thread, on the receive thread when the server closes the connection, or
 * in-process inside the host's Disconnect().
 * @param callback The callback; NULL removes it.
 * @return Always 0.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxCallbackOnDisconnect(CxEventCallback callback);

/** @} */

/**
 * @defgroup cx_plugins Plug-ins and projectors
 * @brief Messages to other plug-ins of the server, and projector traffic.
 *
 * Plug-ins are addressed by name: each function first asks the server for the
 * plug-in's number (request code 245, name up to 51 characters, a 5000 ms wait)
 * and refuses a number above 19 with #CX_ERR_PLUGIN_RANGE (15). The projector
 * functions pass their values to the server unchecked; what the values mean to
 * the server is not known to us.
 * @{
 */

/**
 * @brief Names a plug-in to the server.
 *
 * Looks up the plug-in's number, then sends code 155 with the number and the
 * name. What the server does with the announcement is the server's.
 * @param pluginName Name of the plug-in, up to 51 characters for the look-up.
 * @param unused Not used; kept for the interface.
 * @return 0 when sent; 15 when the server's number is above 19; 28 when the
 *         name is too long, the look-up got no answer or the frame could not be
 *         sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxPluginIs(const CxChar *pluginName, int32_t unused);
/**
 * @brief Sends a command text to a plug-in of the server.
 *
 * Looks up the plug-in's number, then sends code 156 with the number and the
 * text. A text that does not fit stops the call before the look-up.
 * @param pluginName Name of the plug-in, up to 51 characters.
 * @param commandText The command text, up to 257 characters.
 * @return 0 when sent; 15 when the server's number is above 19; 28 when a text
 *         is too long, the look-up got no answer or the frame could not be
 *         sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxPluginCommand(const CxChar *pluginName, const CxChar *commandText);
/**
 * @brief Reads the server's information block about a plug-in.
 *
 * Looks up the plug-in's number, then asks (request code 234) and copies the
 * block whole. Its layout is the server's and not known to us.
 * @param pluginName Name of the plug-in, up to 51 characters.
 * @param info Caller memory of #CX_PLUGIN_INFO_BYTES (524) bytes, written only
 *        on success (bytes past a short reply read as zero); NULL skips the copy.
 * @return 0 on success; 15 when the server's number is above 19; 28 when the
 *         name is too long or a request got no answer.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxPluginGetInfo(const CxChar *pluginName, void *info);
/**
 * @brief Passes a projector reply of three values to the server.
 *
 * Sends code 165 with the three values. Their meaning is not known to us.
 * @param value1 First value, sent unchanged.
 * @param value2 Second value, sent unchanged.
 * @param value3 Third value, sent unchanged.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxProjectorReply(int32_t value1, int32_t value2, int32_t value3);
/**
 * @brief Passes a projector message to the server.
 *
 * Sends code 167 with the two values and the text. Their meaning is not known
 * to us.
 * @param value1 First value, sent unchanged.
 * @param value2 Second value, sent as 16 bits.
 * @param text Text of up to 256 characters; NULL is sent as empty.
 * @return 0 when sent; 28 when the text is too long or the frame could not be
 *         sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxProjectorMessage(int32_t value1, int16_t value2,
                                                 const CxChar *text);
/**
 * @brief Passes a projector active-in-tree notice to the server.
 *
 * Sends code 168 with the two values. Their meaning is not known to us.
 * @param value1 First value, sent unchanged.
 * @param value2 Second value, sent unchanged.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxProjectorActiveInTree(int32_t value1, int32_t value2);

/** @} */

/**
 * @defgroup cx_inprocess In-process entry points
 * @brief Entry points for a host that loads the library as one of its plug-ins.
 *
 * Used when the server itself loads the library. There is no socket and no
 * thread of the library's own: the host exports "ReceiveFromClient" (frame,
 * length; non-zero when accepted), through which every frame leaves, and hands
 * every inbound frame to ReceiveFromServer(). A query waits for no time: the host
 * must deliver the reply through ReceiveFromServer() before its
 * "ReceiveFromClient" returns, otherwise the query fails with 28. These entry
 * points use the caller-cleans convention (#CXCALLBACK).
 *
 * Connect() starts the plug-in adapter: the first command text the host sends
 * names a user plug-in library, which is loaded and its "Init" called; every
 * later text goes to its "Command"; the host's Disconnect() calls its "Done" and
 * unloads it. Failures become system messages to the server.
 * @{
 */

/**
 * @brief Sets the plug-in number that every later frame carries.
 * @param pluginNumber The number the host gives this plug-in, stored as given.
 */
CXPLUGIN_EXPORT void CXCALLBACK SetPluginNumber(int32_t pluginNumber);
/**
 * @brief The library's version.
 * @return 3.5.
 */
CXPLUGIN_EXPORT float CXCALLBACK GetPluginVersion(void);
/**
 * @brief Starts the plug-in adapter.
 *
 * Registers the adapter's command and disconnect callbacks (replacing the
 * application's), forgets any user plug-in loaded before without finishing it,
 * and sends the system message "cxplugin loaded, waiting for DLL name ...".
 * @return Always 0.
 */
CXPLUGIN_EXPORT int32_t CXCALLBACK Connect(void);
/**
 * @brief Announces the in-process disconnect.
 *
 * Runs the in-process disconnect registration; after Connect() that is the
 * adapter's, which calls the user plug-in's "Done" and unloads it.
 */
CXPLUGIN_EXPORT void CXCALLBACK Disconnect(void);
/**
 * @brief Dispatches one complete inbound frame from the host.
 *
 * System messages and command texts are queued and announced, process ticks
 * announced, the server's plug-in information request (code 243) answered, and
 * anything else taken as the reply to the request in flight. Runs the
 * announcements and callbacks on the calling thread.
 * @param frame The frame, header included; read only during the call.
 * @param length Its length in bytes, 16..8192.
 * @return 0 when the frame was refused (NULL, too short or too long) or its text
 *         met a full queue; otherwise 1.
 */
CXPLUGIN_EXPORT int32_t CXCALLBACK ReceiveFromServer(const void *frame, int32_t length);
/**
 * @brief Sets the callback that fills the build date and time of the plug-in
 *        information.
 *
 * When the server asks for the plug-in information (code 243) the library
 * answers with its version and, if this callback is set, the two texts it
 * writes (each cut to 11 characters); without it they are empty. The callback
 * runs on the receive thread (in-process: the host's thread).
 * @param callback The callback; NULL removes it.
 * @return Always 0.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxCallbackGetBuildDate(CxBuildDateCallback callback);

/** @} */

/**
 * @defgroup cx_units Units
 * @brief The caller's angle unit and handedness.
 *
 * Two module-wide settings apply to every later command and query; they
 * survive connections. At load: right-handed coordinates and degrees.
 *
 * - Angles: degrees or radians, as set. The server works in radians; the
 *   library converts on the way out and back. Positions and attitudes are
 *   reduced by whole turns (370 degrees goes out as 10, 190 stays 190); velocities,
 *   angular velocities and latitude are not.
 * - Coordinates: right-handed callers have their second and third components
 *   exchanged on the way to the server ((x, y, z) goes out as (x, z, y)) and back;
 *   left-handed ones pass unchanged (the server's own axis order). Spherical and
 *   astronomical positions are computed in the server's axes and do not read
 *   the handedness.
 * - Distances and speeds are in the server's scene units; the library never
 *   scales them.
 *
 * The guide docs/units.md has the formulas, where each angle is measured from,
 * and the durations. The settings are plain atomics: a change on another thread
 * may or may not reach a command already under way.
 * @{
 */

/**
 * @brief Takes and returns caller coordinates as right-handed (the default).
 *
 * The second and third components are exchanged on the way to the server and
 * back.
 */
CXPLUGIN_EXPORT void CXAPI CxSetCoordinatesRightHanded(void);
/**
 * @brief Takes and returns caller coordinates as left-handed, the server's own
 *        axis order.
 */
CXPLUGIN_EXPORT void CXAPI CxSetCoordinatesLeftHanded(void);
/**
 * @brief Whether caller coordinates are right-handed.
 * @return 1 when right-handed, 0 when left-handed.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxAreCoordinatesRightHanded(void);
/**
 * @brief Takes and returns caller angles in degrees (the default).
 */
CXPLUGIN_EXPORT void CXAPI CxSetAnglesDegrees(void);
/**
 * @brief Takes and returns caller angles in radians.
 */
CXPLUGIN_EXPORT void CXAPI CxSetAnglesRadians(void);
/**
 * @brief Whether caller angles are in degrees.
 * @return 1 for degrees, 0 for radians.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxAreAnglesDegrees(void);

/** @} */

/**
 * @defgroup cx_objects Objects: lifecycle, placement and motion
 * @brief Attaching, placing, moving, turning, scaling and labelling numbered
 *        objects.
 *
 * Objects are numbered 1..4999; the numbers are compared unsigned, so a
 * negative number is refused too (#CX_ERR_OBJECT_NOT_VALID, 1). Placement,
 * motion and facing also accept object 0; what 0 stands for there is the
 * server's. Checks come first; the first failure wins and nothing is sent.
 *
 * Units (see @ref cx_units and docs/units.md): Cartesian coordinates follow the
 * handedness setting; angles follow the angle unit; distances and speeds are
 * in the server's scene units, unconverted. Position and attitude angles are
 * reduced by whole turns; velocity and angular-velocity angles are not.
 *
 * Durations are the times over which the server makes a change, in the
 * server's time unit (not known to us for certain; seconds is the natural
 * reading). They travel as doubles; a negative one is
 * sent as 0, NaN as given. Commands with three
 * durations (@p duration1, @p duration2, @p duration3) fill three slots; the
 * first is the transition time, the meaning of the second and third is the
 * server's and not known to us (0 for all three is always safe). Commands with
 * one @p duration send it in the first slot and 0 in the others.
 *
 * Pass-through values (the extra integer of positions, the face options and
 * value, the go-to option, the label number) are sent unchanged; their meaning
 * is the server's and not known to us.
 *
 * Frame variants put a sub-code into the command: plain 0; for positions and
 * velocities Spherical 1, Astro 2, Relative 3; for attitudes and angular
 * velocities Relative 1, Astro 2, Precess 3. The library converts Spherical and
 * Astro directions itself; Relative, Astro attitudes and Precess are only
 * labelled, and the server reads the values in that frame.
 * @{
 */

/**
 * @brief Attaches an object to a body.
 *
 * Sends code 13 (attach) with the body and the object.
 * @param body The object to attach to, 1..4999.
 * @param object The object attached, 1..4999.
 * @return 0 when sent; 1 when either number is outside 1..4999; 28 when not
 *         sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectAdd(int32_t body, int32_t object);
/**
 * @brief Detaches an object from a body.
 *
 * Sends code 14 (detach). Either number may be one the server gives a meaning
 * of its own (a scene body, -2 for every object) as long as the other is a real
 * object.
 * @param body The body, any number when @p object is 1..4999.
 * @param object The object, any number when @p body is 1..4999.
 * @return 0 when sent; 1 when neither number is in 1..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectRemove(int32_t body, int32_t object);
/**
 * @brief Detaches every object from a body.
 *
 * Sends code 14 (detach) with the body and -2 (every object).
 * @param body The body, 1..4999.
 * @return 0 when sent; 1 when @p body is outside 1..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectRemoveAll(int32_t body);
/**
 * @brief Deletes an object on the server.
 *
 * Sends code 7.
 * @param object The object, 1..4999.
 * @return 0 when sent; 1 when @p object is outside 1..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectDelete(int32_t object);
/**
 * @brief Initialises an object.
 *
 * Sends code 8. What the server resets by it (as against CxObjectReset()) is
 * the server's.
 * @param object The object, 1..4999.
 * @return 0 when sent; 1 when @p object is outside 1..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectInit(int32_t object);
/**
 * @brief Resets an object.
 *
 * Sends code 9.
 * @param object The object, 1..4999.
 * @return 0 when sent; 1 when @p object is outside 1..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectReset(int32_t object);
/**
 * @brief Moves an object to a Cartesian position.
 *
 * Sends code 35 (position), sub-code 0. Right-handed coordinates go out as
 * (x, z, y).
 * @param object The object, 0..4999.
 * @param x First coordinate, scene units.
 * @param y Second coordinate, scene units.
 * @param z Third coordinate, scene units.
 * @param extra Passed to the server unchanged; its meaning is the server's.
 * @param duration1 Transition time; negative counts as 0.
 * @param duration2 Second duration slot; meaning is the server's (0 if unsure).
 * @param duration3 Third duration slot; meaning is the server's (0 if unsure).
 * @return 0 when sent; 1 when @p object is outside 0..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectPosition(int32_t object, double x, double y, double z,
                                               int32_t extra, float duration1, float duration2,
                                               float duration3);
/**
 * @brief Moves an object to a Cartesian position in the relative frame.
 *
 * As CxObjectPosition() with sub-code 3; the server decides what the position
 * is relative to.
 * @param object The object, 0..4999.
 * @param x First coordinate, scene units.
 * @param y Second coordinate, scene units.
 * @param z Third coordinate, scene units.
 * @param extra Passed to the server unchanged.
 * @param duration1 Transition time; negative counts as 0.
 * @param duration2 Second duration slot; meaning is the server's.
 * @param duration3 Third duration slot; meaning is the server's.
 * @return 0 when sent; 1 when @p object is outside 0..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectPositionRelative(int32_t object, double x, double y, double z,
                                                       int32_t extra, float duration1,
                                                       float duration2, float duration3);
/**
 * @brief Moves an object to a position given by direction and distance.
 *
 * Sends code 35, sub-code 1, with the server coordinates
 * x = d*sin(az)*cos(el), y = d*sin(el), z = d*cos(az)*cos(el): azimuth from the
 * server's +z axis towards +x, elevation from the x-z plane towards +y. The
 * handedness setting is not read.
 * @param object The object, 0..4999.
 * @param azimuth Azimuth, in the angle unit; reduced by whole turns.
 * @param elevation Elevation, in the angle unit; reduced by whole turns.
 * @param distance Distance, scene units.
 * @param extra Passed to the server unchanged.
 * @param duration1 Transition time; negative counts as 0.
 * @param duration2 Second duration slot; meaning is the server's.
 * @param duration3 Third duration slot; meaning is the server's.
 * @return 0 when sent; 1 when @p object is outside 0..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectPositionSpherical(int32_t object, double azimuth,
                                                        double elevation, double distance,
                                                        int32_t extra, float duration1,
                                                        float duration2, float duration3);
/**
 * @brief Moves an object to an astronomical position.
 *
 * Sends code 35, sub-code 2, with the server coordinates
 * x = -d*sin(az)*cos(el), y = d*cos(az)*cos(el), z = -d*sin(el). Where the
 * server's astronomical azimuth 0 points in the sky is the server's; see
 * docs/units.md. The handedness setting is not read.
 * @param object The object, 0..4999.
 * @param azimuth Azimuth, in the angle unit; reduced by whole turns.
 * @param elevation Elevation, in the angle unit; reduced by whole turns.
 * @param distance Distance, scene units.
 * @param extra Passed to the server unchanged.
 * @param duration1 Transition time; negative counts as 0.
 * @param duration2 Second duration slot; meaning is the server's.
 * @param duration3 Third duration slot; meaning is the server's.
 * @return 0 when sent; 1 when @p object is outside 0..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectPositionAstro(int32_t object, double azimuth,
                                                    double elevation, double distance,
                                                    int32_t extra, float duration1, float duration2,
                                                    float duration3);
/**
 * @brief Sets an object's Cartesian velocity.
 *
 * Sends code 36 (velocity), sub-code 0; right-handed components go out as
 * (x, z, y).
 * @param object The object, 0..4999.
 * @param x First component, scene units per unit time.
 * @param y Second component, scene units per unit time.
 * @param z Third component, scene units per unit time.
 * @param duration Time to reach the velocity; negative counts as 0.
 * @return 0 when sent; 1 when @p object is outside 0..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectVelocity(int32_t object, double x, double y, double z,
                                               float duration);
/**
 * @brief Sets an object's Cartesian velocity in the relative frame.
 *
 * As CxObjectVelocity() with sub-code 3.
 * @param object The object, 0..4999.
 * @param x First component, scene units per unit time.
 * @param y Second component, scene units per unit time.
 * @param z Third component, scene units per unit time.
 * @param duration Time to reach the velocity; negative counts as 0.
 * @return 0 when sent; 1 when @p object is outside 0..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectVelocityRelative(int32_t object, double x, double y, double z,
                                                       float duration);
/**
 * @brief Sets an object's velocity by direction and speed.
 *
 * Sends code 36, sub-code 1, with the vector of CxObjectPositionSpherical()
 * (the speed in place of the distance). The angles are not reduced.
 * @param object The object, 0..4999.
 * @param azimuth Direction's azimuth, in the angle unit.
 * @param elevation Direction's elevation, in the angle unit.
 * @param speed Speed, scene units per unit time.
 * @param duration Time to reach the velocity; negative counts as 0.
 * @return 0 when sent; 1 when @p object is outside 0..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectVelocitySpherical(int32_t object, double azimuth,
                                                        double elevation, double speed,
                                                        float duration);
/**
 * @brief Sets an object's velocity by astronomical direction and speed.
 *
 * Sends code 36, sub-code 2, with the vector of CxObjectPositionAstro() (the
 * speed in place of the distance). The angles are not reduced.
 * @param object The object, 0..4999.
 * @param azimuth Direction's azimuth, in the angle unit.
 * @param elevation Direction's elevation, in the angle unit.
 * @param speed Speed, scene units per unit time.
 * @param duration Time to reach the velocity; negative counts as 0.
 * @return 0 when sent; 1 when @p object is outside 0..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectVelocityAstro(int32_t object, double azimuth,
                                                    double elevation, double speed, float duration);
/**
 * @brief Turns an object to an attitude of three angles.
 *
 * Sends code 33 (attitude), sub-code 0, with the angles in radians, each reduced
 * by whole turns, in the order (@p angle2, @p angle1, @p angle3). Which rotation
 * each angle is (heading, pitch, roll or another order) is the server's and not
 * known to us.
 * @param object The object, 0..4999.
 * @param angle1 First angle, in the angle unit.
 * @param angle2 Second angle, in the angle unit.
 * @param angle3 Third angle, in the angle unit.
 * @param duration1 Transition time; negative counts as 0.
 * @param duration2 Second duration slot; meaning is the server's.
 * @param duration3 Third duration slot; meaning is the server's.
 * @return 0 when sent; 1 when @p object is outside 0..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectAttitude(int32_t object, double angle1, double angle2,
                                               double angle3, float duration1, float duration2,
                                               float duration3);
/**
 * @brief Turns an object to an attitude in the relative frame.
 *
 * As CxObjectAttitude() with sub-code 1 and one duration.
 * @param object The object, 0..4999.
 * @param angle1 First angle, in the angle unit.
 * @param angle2 Second angle, in the angle unit.
 * @param angle3 Third angle, in the angle unit.
 * @param duration Transition time; negative counts as 0.
 * @return 0 when sent; 1 when @p object is outside 0..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectAttitudeRelative(int32_t object, double angle1, double angle2,
                                                       double angle3, float duration);
/**
 * @brief Turns an object to an attitude in the astronomical frame.
 *
 * As CxObjectAttitude() with sub-code 2.
 * @param object The object, 0..4999.
 * @param angle1 First angle, in the angle unit.
 * @param angle2 Second angle, in the angle unit.
 * @param angle3 Third angle, in the angle unit.
 * @param duration1 Transition time; negative counts as 0.
 * @param duration2 Second duration slot; meaning is the server's.
 * @param duration3 Third duration slot; meaning is the server's.
 * @return 0 when sent; 1 when @p object is outside 0..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectAttitudeAstro(int32_t object, double angle1, double angle2,
                                                    double angle3, float duration1, float duration2,
                                                    float duration3);
/**
 * @brief Turns an object to an attitude in the precessing frame.
 *
 * As CxObjectAttitude() with sub-code 3.
 * @param object The object, 0..4999.
 * @param angle1 First angle, in the angle unit.
 * @param angle2 Second angle, in the angle unit.
 * @param angle3 Third angle, in the angle unit.
 * @param duration1 Transition time; negative counts as 0.
 * @param duration2 Second duration slot; meaning is the server's.
 * @param duration3 Third duration slot; meaning is the server's.
 * @return 0 when sent; 1 when @p object is outside 0..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectAttitudePrecess(int32_t object, double angle1, double angle2,
                                                      double angle3, float duration1,
                                                      float duration2, float duration3);
/**
 * @brief Sets an object's angular velocity.
 *
 * Sends code 34 (angular velocity), sub-code 0, with the rates in radians per
 * unit time, not reduced, in the order (@p rate2, @p rate1, @p rate3), as the
 * attitude angles.
 * @param object The object, 0..4999.
 * @param rate1 Rate of the first attitude angle, angle unit per unit time.
 * @param rate2 Rate of the second attitude angle, angle unit per unit time.
 * @param rate3 Rate of the third attitude angle, angle unit per unit time.
 * @param duration Time to reach the rates; negative counts as 0.
 * @return 0 when sent; 1 when @p object is outside 0..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectRvelocity(int32_t object, double rate1, double rate2,
                                                double rate3, float duration);
/**
 * @brief Sets an object's angular velocity in the relative frame.
 *
 * As CxObjectRvelocity() with sub-code 1.
 * @param object The object, 0..4999.
 * @param rate1 Rate of the first attitude angle, angle unit per unit time.
 * @param rate2 Rate of the second attitude angle, angle unit per unit time.
 * @param rate3 Rate of the third attitude angle, angle unit per unit time.
 * @param duration Time to reach the rates; negative counts as 0.
 * @return 0 when sent; 1 when @p object is outside 0..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectRvelocityRelative(int32_t object, double rate1, double rate2,
                                                        double rate3, float duration);
/**
 * @brief Sets an object's angular velocity in the astronomical frame.
 *
 * As CxObjectRvelocity() with sub-code 2.
 * @param object The object, 0..4999.
 * @param rate1 Rate of the first attitude angle, angle unit per unit time.
 * @param rate2 Rate of the second attitude angle, angle unit per unit time.
 * @param rate3 Rate of the third attitude angle, angle unit per unit time.
 * @param duration Time to reach the rates; negative counts as 0.
 * @return 0 when sent; 1 when @p object is outside 0..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectRvelocityAstro(int32_t object, double rate1, double rate2,
                                                     double rate3, float duration);
/**
 * @brief Sets an object's angular velocity in the precessing frame.
 *
 * As CxObjectRvelocity() with sub-code 3.
 * @param object The object, 0..4999.
 * @param rate1 Rate of the first attitude angle, angle unit per unit time.
 * @param rate2 Rate of the second attitude angle, angle unit per unit time.
 * @param rate3 Rate of the third attitude angle, angle unit per unit time.
 * @param duration Time to reach the rates; negative counts as 0.
 * @return 0 when sent; 1 when @p object is outside 0..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectRvelocityPrecess(int32_t object, double rate1, double rate2,
                                                       double rate3, float duration);
/**
 * @brief Scales an object by one factor along all three axes.
 *
 * Sends code 15 (scale) with the factor three times.
 * @param object The object, 1..4999.
 * @param factor Scale factor, 1 being the model's own size; unchecked.
 * @param duration Transition time; negative counts as 0.
 * @return 0 when sent; 1 when @p object is outside 1..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectScale(int32_t object, double factor, float duration);
/**
 * @brief Scales an object by one factor per axis.
 *
 * Sends code 15 (scale); with right-handed coordinates the factors go out as
 * (@p scaleX, @p scaleZ, @p scaleY), like a position.
 * @param object The object, 1..4999.
 * @param scaleX Factor along x.
 * @param scaleY Factor along y.
 * @param scaleZ Factor along z.
 * @param duration Transition time; negative counts as 0.
 * @return 0 when sent; 1 when @p object is outside 1..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectScaleXYZ(int32_t object, double scaleX, double scaleY,
                                               double scaleZ, float duration);
/**
 * @brief Morphs an object.
 *
 * Sends code 18 (morph) with the value clamped to -100..100. What a morph value
 * does to a model is the server's.
 * @param object The object, 1..4999.
 * @param value Morph amount, -100..100 (outside is clamped; NaN passes).
 * @param duration Transition time; negative counts as 0.
 * @return 0 when sent; 1 when @p object is outside 1..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectMorph(int32_t object, double value, float duration);
/**
 * @brief Resets an object's morph.
 *
 * Sends code 18 with the value -1 and no transition time.
 * @param object The object, 1..4999.
 * @return 0 when sent; 1 when @p object is outside 1..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectMorphReset(int32_t object);
/**
 * @brief Makes an object keep facing another object.
 *
 * Sends code 38 (face) in object mode.
 * @param object The object that turns, 0..4999.
 * @param target The object faced, 0..4999, not @p object itself.
 * @param option1 Passed to the server unchanged; its meaning is the server's.
 * @param option2 Passed to the server unchanged; its meaning is the server's.
 * @param optionValue Passed to the server unchanged; its meaning is the server's.
 * @param duration1 Transition time; negative counts as 0.
 * @param duration2 Second duration slot; meaning is the server's.
 * @param duration3 Third duration slot; meaning is the server's.
 * @return 0 when sent; 1 when either number is outside 0..4999 or they are
 *         equal; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectFaceObject(int32_t object, int32_t target, int32_t option1,
                                                 int32_t option2, double optionValue,
                                                 float duration1, float duration2, float duration3);
/**
 * @brief Makes an object face a Cartesian position.
 *
 * Sends code 38 (face) in position mode, sub-code 0; right-handed coordinates go
 * out as (x, z, y).
 * @param object The object that turns, 0..4999.
 * @param x First coordinate, scene units.
 * @param y Second coordinate, scene units.
 * @param z Third coordinate, scene units.
 * @param option1 Passed to the server unchanged.
 * @param option2 Passed to the server unchanged.
 * @param optionValue Passed to the server unchanged.
 * @param duration1 Transition time; negative counts as 0.
 * @param duration2 Second duration slot; meaning is the server's.
 * @param duration3 Third duration slot; meaning is the server's.
 * @return 0 when sent; 1 when @p object is outside 0..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectFacePosition(int32_t object, double x, double y, double z,
                                                   int32_t option1, int32_t option2,
                                                   double optionValue, float duration1,
                                                   float duration2, float duration3);
/**
 * @brief Makes an object face a position given by direction and distance.
 *
 * Sends code 38 in position mode, sub-code 1, with the coordinates of
 * CxObjectPositionSpherical().
 * @param object The object that turns, 0..4999.
 * @param azimuth Azimuth, in the angle unit; reduced by whole turns.
 * @param elevation Elevation, in the angle unit; reduced by whole turns.
 * @param distance Distance, scene units.
 * @param option1 Passed to the server unchanged.
 * @param option2 Passed to the server unchanged.
 * @param optionValue Passed to the server unchanged.
 * @param duration1 Transition time; negative counts as 0.
 * @param duration2 Second duration slot; meaning is the server's.
 * @param duration3 Third duration slot; meaning is the server's.
 * @return 0 when sent; 1 when @p object is outside 0..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectFacePositionSpherical(int32_t object, double azimuth,
                                                            double elevation, double distance,
                                                            int32_t option1, int32_t option2,
                                                            double optionValue, float duration1,
                                                            float duration2, float duration3);
/**
 * @brief Makes an object face an astronomical position.
 *
 * Sends code 38 in position mode, sub-code 2, with the coordinates of
 * CxObjectPositionAstro().
 * @param object The object that turns, 0..4999.
 * @param azimuth Azimuth, in the angle unit; reduced by whole turns.
 * @param elevation Elevation, in the angle unit; reduced by whole turns.
 * @param distance Distance, scene units.
 * @param option1 Passed to the server unchanged.
 * @param option2 Passed to the server unchanged.
 * @param optionValue Passed to the server unchanged.
 * @param duration1 Transition time; negative counts as 0.
 * @param duration2 Second duration slot; meaning is the server's.
 * @param duration3 Third duration slot; meaning is the server's.
 * @return 0 when sent; 1 when @p object is outside 0..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectFacePositionAstro(int32_t object, double azimuth,
                                                        double elevation, double distance,
                                                        int32_t option1, int32_t option2,
                                                        double optionValue, float duration1,
                                                        float duration2, float duration3);
/**
 * @brief Stops an object facing anything.
 *
 * Sends code 39.
 * @param object The object, 0..4999.
 * @return 0 when sent; 1 when @p object is outside 0..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectFaceStop(int32_t object);
/**
 * @brief Sends an object towards another object.
 *
 * Sends code 40 (go to). The target number is not checked: the server judges
 * it.
 * @param object The object that moves, 1..4999.
 * @param target The object to go to, sent as given.
 * @param option Passed to the server unchanged; its meaning is the server's.
 * @param duration1 Travel time; negative counts as 0.
 * @param duration2 Second duration slot; meaning is the server's.
 * @param duration3 Third duration slot; meaning is the server's.
 * @return 0 when sent; 1 when @p object is outside 1..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectGotoObject(int32_t object, int32_t target, int32_t option,
                                                 float duration1, float duration2, float duration3);
/**
 * @brief Stops an object going towards its target.
 *
 * Sends code 41.
 * @param object The object, 1..4999.
 * @return 0 when sent; 1 when @p object is outside 1..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectGotoStop(int32_t object);
/**
 * @brief Gives an object a label by number.
 *
 * Sends code 42 (label). Neither number is checked; what the label number
 * selects is the server's.
 * @param object The object, sent as given.
 * @param label The label number, sent as given.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectLabel(int32_t object, int32_t label);
/**
 * @brief Removes an object's label.
 *
 * Sends code 43. The number is not checked.
 * @param object The object, sent as given.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectLabelStop(int32_t object);
/**
 * @brief Places an object's label at a Cartesian position.
 *
 * Sends code 42 in position mode, sub-code 0; right-handed coordinates go out
 * as (x, z, y).
 * @param object The object, 1..4999.
 * @param x First coordinate, scene units.
 * @param y Second coordinate, scene units.
 * @param z Third coordinate, scene units.
 * @return 0 when sent; 1 when @p object is outside 1..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectLabelPosition(int32_t object, double x, double y, double z);
/**
 * @brief Places an object's label at a position given by direction and
 *        distance.
 *
 * Sends code 42 in position mode, sub-code 1, with the coordinates of
 * CxObjectPositionSpherical().
 * @param object The object, 1..4999.
 * @param azimuth Azimuth, in the angle unit; reduced by whole turns.
 * @param elevation Elevation, in the angle unit; reduced by whole turns.
 * @param distance Distance, scene units.
 * @return 0 when sent; 1 when @p object is outside 1..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectLabelPositionSpherical(int32_t object, double azimuth,
                                                             double elevation, double distance);
/**
 * @brief Places an object's label at an astronomical position.
 *
 * Sends code 42 in position mode, sub-code 2, with the coordinates of
 * CxObjectPositionAstro().
 * @param object The object, 1..4999.
 * @param azimuth Azimuth, in the angle unit; reduced by whole turns.
 * @param elevation Elevation, in the angle unit; reduced by whole turns.
 * @param distance Distance, scene units.
 * @return 0 when sent; 1 when @p object is outside 1..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectLabelPositionAstro(int32_t object, double azimuth,
                                                         double elevation, double distance);

/** @} */

/**
 * @defgroup cx_appearance Objects: appearance
 * @brief Colour, intensity, blending, blinking, flicker and trails.
 *
 * Objects are 1..4999 (blinking: any number, unchecked). Percentages are
 * 0..100; a value is refused only below 0 or above 100, so NaN passes.
 * Colours are three percentages, or exactly -1, -1, -1 to reset; which
 * components the three are (red, green, blue is the natural reading) and what
 * the blink values and blend codes mean is the server's and not known to us.
 * Durations as in @ref cx_objects (one slot).
 * @{
 */

/**
 * @brief Sets an object's colour.
 *
 * Sends code 16 (colour).
 * @param object The object, 1..4999.
 * @param color1 First component, 0..100 percent.
 * @param color2 Second component, 0..100 percent.
 * @param color3 Third component, 0..100 percent.
 * @param duration Transition time; negative counts as 0.
 * @return 0 when sent; 1 when @p object is outside 1..4999; 10
 *         (#CX_ERR_COLOR_NOT_VALID) when a component is outside 0..100 and the
 *         three are not exactly -1; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectColor(int32_t object, double color1, double color2,
                                            double color3, float duration);
/**
 * @brief Resets an object's colour.
 *
 * Sends code 16 with -1, -1, -1 and no transition time.
 * @param object The object, 1..4999.
 * @return 0 when sent; 1 when @p object is outside 1..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectColorReset(int32_t object);
/**
 * @brief Sets an object's intensity.
 *
 * Sends code 17 (intensity).
 * @param object The object, 1..4999.
 * @param percent Intensity, 0..100 percent.
 * @param duration Transition time; negative counts as 0.
 * @return 0 when sent; 1 when @p object is outside 1..4999; 7
 *         (#CX_ERR_RANGE_NOT_PERCENT) when @p percent is outside 0..100; 28 when
 *         not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectIntensity(int32_t object, double percent, float duration);
/**
 * @brief Resets an object's intensity.
 *
 * Sends code 17 with -1 and no transition time.
 * @param object The object, 1..4999.
 * @return 0 when sent; 1 when @p object is outside 1..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectIntensityReset(int32_t object);
/**
 * @brief Sets an object's depth cueing.
 *
 * Sends code 21. How the server applies depth cueing is the server's.
 * @param object The object, 1..4999.
 * @param percent Depth cueing, 0..100 percent.
 * @param duration Transition time; negative counts as 0.
 * @return 0 when sent; 1 when @p object is outside 1..4999; 7 when @p percent
 *         is outside 0..100; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectDepthcue(int32_t object, double percent, float duration);
/**
 * @brief Sets an object's dot scale.
 *
 * Sends code 22.
 * @param object The object, 1..4999.
 * @param percent Dot scale, 0..100 percent.
 * @param duration Transition time; negative counts as 0.
 * @return 0 when sent; 1 when @p object is outside 1..4999; 7 when @p percent
 *         is outside 0..100; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectDotscale(int32_t object, double percent, float duration);
/**
 * @brief Resets an object's dot scale.
 *
 * Sends code 22 with -1 and no transition time.
 * @param object The object, 1..4999.
 * @return 0 when sent; 1 when @p object is outside 1..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectDotscaleReset(int32_t object);
/**
 * @brief Sets the intensity of an object's flicker.
 *
 * Sends code 23.
 * @param object The object, 1..4999.
 * @param percent Flicker intensity, 0..100 percent.
 * @param duration Transition time; negative counts as 0.
 * @return 0 when sent; 1 when @p object is outside 1..4999; 7 when @p percent
 *         is outside 0..100; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectFlickerIntensity(int32_t object, double percent,
                                                       float duration);
/**
 * @brief Sets the range of an object's flicker.
 *
 * Sends code 25 in its long form (72 bytes); a negative range is sent as 0.
 * The range's unit is the server's.
 * @param object The object, 1..4999.
 * @param range Flicker range, 0 or more (negative counts as 0).
 * @param duration Transition time; negative counts as 0.
 * @return 0 when sent; 1 when @p object is outside 1..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectFlickerRange(int32_t object, double range, float duration);
/**
 * @brief Sets the elevation angle of an object's flicker.
 *
 * Sends code 25 in its short form (64 bytes) with the angle in radians,
 * clamped between the horizon (0) and the zenith (90 degrees), not reduced.
 * @param object The object, 1..4999.
 * @param elevation Elevation, in the angle unit; clamped to 0..90 degrees.
 * @param duration Transition time; negative counts as 0.
 * @return 0 when sent; 1 when @p object is outside 1..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectFlickerElevation(int32_t object, double elevation,
                                                       float duration);
/**
 * @brief Sets an object's bump scale.
 *
 * Sends code 26 with the value unchecked; its scale is the server's.
 * @param object The object, 1..4999.
 * @param value Bump scale, sent as given.
 * @param duration Transition time; negative counts as 0.
 * @return 0 when sent; 1 when @p object is outside 1..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectBumpscale(int32_t object, double value, float duration);
/**
 * @brief Sets an object's harshness.
 *
 * Sends code 30.
 * @param object The object, 1..4999.
 * @param percent Harshness, 0..100 percent.
 * @param duration Transition time; negative counts as 0.
 * @return 0 when sent; 1 when @p object is outside 1..4999; 46
 *         (#CX_ERR_HARSHNESS_NOT_PERCENT) when @p percent is outside 0..100; 28
 *         when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectHarshness(int32_t object, double percent, float duration);
/**
 * @brief Sets an object's alpha-blending codes.
 *
 * Sends code 32 with the low 16 bits of each code. What each code selects is the
 * server's.
 * @param object The object, 1..4999.
 * @param blend1 First code, 0..11.
 * @param blend2 Second code, 0..11.
 * @param blend3 Third code, 0..5.
 * @return 0 when sent; 1 when @p object is outside 1..4999; 47
 *         (#CX_ERR_ALPHABLEND_NOT_VALID) when a code is out of its range
 *         (negative ones included); 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectAlphablend(int32_t object, int32_t blend1, int32_t blend2,
                                                 int32_t blend3);
/**
 * @brief Starts an object blinking.
 *
 * Sends code 20 (blink) with state 1 and the two values. The object number is
 * not checked: the server decides what blinks. The values' meaning (periods,
 * on and off times or other) is the server's and not known to us.
 * @param object The object, sent as given.
 * @param value1 First blink value, sent unchanged.
 * @param value2 Second blink value, sent unchanged.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectBlinkOn(int32_t object, double value1, double value2);
/**
 * @brief Stops an object blinking.
 *
 * Sends code 20 with state 0.
 * @param object The object, sent as given.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectBlinkOff(int32_t object);
/**
 * @brief Resets an object's blinking.
 *
 * Sends code 20 with state -1.
 * @param object The object, sent as given.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectBlinkReset(int32_t object);
/**
 * @brief Starts an object's trail.
 *
 * Sends code 46.
 * @param object The object, 1..4999.
 * @return 0 when sent; 1 when @p object is outside 1..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectTrailOn(int32_t object);
/**
 * @brief Stops an object's trail.
 *
 * Sends code 47.
 * @param object The object, 1..4999.
 * @return 0 when sent; 1 when @p object is outside 1..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectTrailOff(int32_t object);
/**
 * @brief Sets the colour of an object's trail.
 *
 * Sends code 48, with the colour rule of CxObjectColor().
 * @param object The object, 1..4999.
 * @param color1 First component, 0..100 percent (or -1 of a reset triple).
 * @param color2 Second component, 0..100 percent (or -1).
 * @param color3 Third component, 0..100 percent (or -1).
 * @param duration Transition time; negative counts as 0.
 * @return 0 when sent; 1 when @p object is outside 1..4999; 10 when the colour
 *         is not valid; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectTrailColor(int32_t object, double color1, double color2,
                                                 double color3, float duration);
/**
 * @brief Sets the intensity of an object's trail.
 *
 * Sends code 49.
 * @param object The object, 1..4999.
 * @param percent Trail intensity, 0..100 percent.
 * @param duration Transition time; negative counts as 0.
 * @return 0 when sent; 1 when @p object is outside 1..4999; 7 when @p percent
 *         is outside 0..100 (returned only); 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectTrailIntensity(int32_t object, double percent,
                                                     float duration);
/**
 * @brief Sets the length of an object's trail.
 *
 * Sends code 50 with the length as a double, fractions included.
 * @param object The object, 1..4999.
 * @param frames Trail length in frames, 0..255.
 * @return 0 when sent; 1 when @p object is outside 1..4999; 31
 *         (#CX_ERR_FRAME_NUMBER_INVALID) when @p frames is outside 0..255
 *         (returned only); 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectTrailFrames(int32_t object, double frames);

/** @} */

/**
 * @defgroup cx_media Media playback
 * @brief The animation, audio, video and slide-set players of objects and of
 *        the scene, and the files they play.
 *
 * Animations play on objects 1..4999. Audio, video and slide-set players
 * belong to objects 0..4999, where 0 is the scene's own player (the CxScene*
 * player functions of @ref cx_scene send 0 as well). Load a player's file with
 * the *Is functions below, then init, play, pause, stop. Play flags are sent as
 * 0 or 1; what a set flag asks of the player (looping, presumably) is the
 * server's. Rates are multiples of normal speed as far as we know (not
 * negative); seek times are in the server's time unit (not negative); frames
 * are frame numbers (not negative). Durations as in @ref cx_objects (one
 * slot).
 *
 * The *Is functions name the file a player plays. Only the name is checked,
 * never the file (the path is the server's, on the server's machine): its
 * extension, compared without regard to the case of A..Z, must suit the
 * player. Audio: .wav .mp3 .wma. Video: .mpg .mpeg .wmv .avi .asx .asf .asp.
 * Slide sets: .sls .bmp .dds .dib .hdr .jpg .pfm .png .ppm .tga. A path holds
 * up to 261 characters.
 * @{
 */

/**
 * @brief Plays an object's animation.
 *
 * Sends code 83.
 * @param object The object, 1..4999.
 * @param flag Play flag; any non-zero value is sent as 1.
 * @return 0 when sent; 1 when @p object is outside 1..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectAnimationPlay(int32_t object, int32_t flag);
/**
 * @brief Pauses an object's animation.
 *
 * Sends code 82.
 * @param object The object, 1..4999.
 * @return 0 when sent; 1 when @p object is outside 1..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectAnimationPause(int32_t object);
/**
 * @brief Stops an object's animation.
 *
 * Sends code 85.
 * @param object The object, 1..4999.
 * @return 0 when sent; 1 when @p object is outside 1..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectAnimationStop(int32_t object);
/**
 * @brief Sets the rate of an object's animation.
 *
 * Sends code 84.
 * @param object The object, 1..4999.
 * @param rate Playback rate, 0 or more.
 * @return 0 when sent; 1 when @p object is outside 1..4999; 30
 *         (#CX_ERR_RATE_NEGATIVE) when @p rate is negative; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectAnimationRate(int32_t object, float rate);
/**
 * @brief Moves an object's animation to a frame.
 *
 * Sends code 81.
 * @param object The object, 1..4999.
 * @param frame Frame number, 0 or more.
 * @param duration Transition time; negative counts as 0.
 * @return 0 when sent; 1 when @p object is outside 1..4999; 11
 *         (#CX_ERR_FRAME_NOT_VALID) when @p frame is negative; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectAnimationFrame(int32_t object, int32_t frame, float duration);
/**
 * @brief Initialises an object's audio player.
 *
 * Sends code 63.
 * @param object The object, 0..4999 (0: the scene's player).
 * @return 0 when sent; 1 when @p object is outside 0..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectAudioInit(int32_t object);
/**
 * @brief Plays an object's audio.
 *
 * Sends code 67.
 * @param object The object, 0..4999.
 * @param flag Play flag; any non-zero value is sent as 1.
 * @return 0 when sent; 1 when @p object is outside 0..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectAudioPlay(int32_t object, int32_t flag);
/**
 * @brief Pauses an object's audio.
 *
 * Sends code 66.
 * @param object The object, 0..4999.
 * @return 0 when sent; 1 when @p object is outside 0..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectAudioPause(int32_t object);
/**
 * @brief Stops an object's audio.
 *
 * Sends code 71.
 * @param object The object, 0..4999.
 * @return 0 when sent; 1 when @p object is outside 0..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectAudioStop(int32_t object);
/**
 * @brief Sets the rate of an object's audio.
 *
 * Sends code 69.
 * @param object The object, 0..4999.
 * @param rate Playback rate, 0 or more.
 * @return 0 when sent; 1 when @p object is outside 0..4999; 30 when @p rate is
 *         negative; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectAudioRate(int32_t object, float rate);
/**
 * @brief Seeks an object's audio to a time.
 *
 * Sends code 70.
 * @param object The object, 0..4999.
 * @param seekTime Time from the start, 0 or more.
 * @return 0 when sent; 1 when @p object is outside 0..4999; 32
 *         (#CX_ERR_SEEK_TIME_NEGATIVE) when @p seekTime is negative; 28 when not
 *         sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectAudioSeek(int32_t object, float seekTime);
/**
 * @brief Moves an object's audio to a frame, at once.
 *
 * Sends code 62 with no transition time.
 * @param object The object, 0..4999.
 * @param frame Frame number, 0 or more.
 * @return 0 when sent; 1 when @p object is outside 0..4999; 11 when @p frame is
 *         negative; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectAudioFrame(int32_t object, int32_t frame);
/**
 * @brief Sets the volume of an object's audio.
 *
 * Sends code 64.
 * @param object The object, 0..4999.
 * @param percent Intensity, 0..100 percent.
 * @param duration Transition time; negative counts as 0.
 * @return 0 when sent; 1 when @p object is outside 0..4999; 7 when @p percent
 *         is outside 0..100; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectAudioIntensity(int32_t object, double percent,
                                                     float duration);
/**
 * @brief Sets the range over which an object's audio is heard.
 *
 * Sends code 68. The two values' meaning (presumably the distances where the
 * sound starts to fade and where it is gone) and their unit are the server's.
 * @param object The object, 0..4999.
 * @param range1 First range value, 1.0 or more.
 * @param range2 Second range value, 1.0 or more.
 * @param duration Transition time; negative counts as 0.
 * @return 0 when sent; 1 when @p object is outside 0..4999; 45
 *         (#CX_ERR_AUDIO_RANGE_INVALID) when a value is below 1.0; 28 when not
 *         sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectAudioRange(int32_t object, double range1, double range2,
                                                 float duration);
/**
 * @brief Initialises an object's video player.
 *
 * Sends code 52.
 * @param object The object, 0..4999 (0: the scene's player).
 * @return 0 when sent; 1 when @p object is outside 0..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectVideoInit(int32_t object);
/**
 * @brief Plays an object's video.
 *
 * Sends code 56.
 * @param object The object, 0..4999.
 * @param flag Play flag; any non-zero value is sent as 1.
 * @return 0 when sent; 1 when @p object is outside 0..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectVideoPlay(int32_t object, int32_t flag);
/**
 * @brief Pauses an object's video.
 *
 * Sends code 55.
 * @param object The object, 0..4999.
 * @return 0 when sent; 1 when @p object is outside 0..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectVideoPause(int32_t object);
/**
 * @brief Stops an object's video.
 *
 * Sends code 59.
 * @param object The object, 0..4999.
 * @return 0 when sent; 1 when @p object is outside 0..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectVideoStop(int32_t object);
/**
 * @brief Sets the rate of an object's video.
 *
 * Sends code 57.
 * @param object The object, 0..4999.
 * @param rate Playback rate, 0 or more.
 * @return 0 when sent; 1 when @p object is outside 0..4999; 30 when @p rate is
 *         negative; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectVideoRate(int32_t object, float rate);
/**
 * @brief Seeks an object's video to a time.
 *
 * Sends code 58.
 * @param object The object, 0..4999.
 * @param seekTime Time from the start, 0 or more.
 * @return 0 when sent; 1 when @p object is outside 0..4999; 32 when
 *         @p seekTime is negative; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectVideoSeek(int32_t object, float seekTime);
/**
 * @brief Moves an object's video to a frame.
 *
 * Sends code 51.
 * @param object The object, 0..4999.
 * @param frame Frame number, 0 or more.
 * @param duration Transition time; negative counts as 0.
 * @return 0 when sent; 1 when @p object is outside 0..4999; 11 when @p frame is
 *         negative; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectVideoFrame(int32_t object, int32_t frame, float duration);
/**
 * @brief Initialises an object's slide-set player.
 *
 * Sends code 73.
 * @param object The object, 0..4999 (0: the scene's player).
 * @return 0 when sent; 1 when @p object is outside 0..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectSlidesetInit(int32_t object);
/**
 * @brief Plays an object's slide set.
 *
 * Sends code 77.
 * @param object The object, 0..4999.
 * @param flag Play flag; any non-zero value is sent as 1.
 * @return 0 when sent; 1 when @p object is outside 0..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectSlidesetPlay(int32_t object, int32_t flag);
/**
 * @brief Pauses an object's slide set.
 *
 * Sends code 76.
 * @param object The object, 0..4999.
 * @return 0 when sent; 1 when @p object is outside 0..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectSlidesetPause(int32_t object);
/**
 * @brief Stops an object's slide set.
 *
 * Sends code 78.
 * @param object The object, 0..4999.
 * @return 0 when sent; 1 when @p object is outside 0..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectSlidesetStop(int32_t object);
/**
 * @brief Moves an object's slide set to a slide.
 *
 * Sends code 72 with the frame, the flag as given and the duration. With a
 * non-zero flag any frame number is sent, negative ones included; what the flag
 * and a negative frame mean (a relative step, presumably) is the server's.
 * @param object The object, 0..4999.
 * @param frame Slide number; negative only with a non-zero @p flag.
 * @param flag Sent as given.
 * @param duration Transition time; negative counts as 0.
 * @return 0 when sent; 1 when @p object is outside 0..4999; 11 when @p frame is
 *         negative and @p flag is 0; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectSlidesetFrame(int32_t object, int32_t frame, int32_t flag,
                                                    float duration);
/**
 * @brief Sets the transition between an object's slides.
 *
 * Sends code 79 with the two values. Their meaning is the server's and not
 * known to us.
 * @param object The object, 0..4999.
 * @param value1 First value, sent unchanged.
 * @param value2 Second value, sent unchanged.
 * @return 0 when sent; 1 when @p object is outside 0..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectSlidesetTransition(int32_t object, double value1,
                                                         double value2);

/** @} */

/**
 * @addtogroup cx_media
 * @{
 */

/**
 * @brief Names the audio file of an object's player.
 *
 * Sends code 65 with the object and the path.
 * @param object The object, 0..4999 (0: the scene's player).
 * @param path File path on the server's machine, up to 261 characters.
 * @return 0 when sent; 1 when @p object is outside 0..4999; 6
 *         (#CX_ERR_FILETYPE_NOT_VALID) when the extension is not an audio one;
 *         28 when the path is too long or the frame could not be sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectAudioIs(int32_t object, const CxChar *path);
/**
 * @brief Names the video file of an object's player.
 *
 * Sends code 54 with the object and the path.
 * @param object The object, 0..4999 (0: the scene's player).
 * @param path File path on the server's machine, up to 261 characters.
 * @return 0 when sent; 1 when @p object is outside 0..4999; 6 when the
 *         extension is not a video one; 28 when the path is too long or the frame
 *         could not be sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectVideoIs(int32_t object, const CxChar *path);
/**
 * @brief Names the slide-set file of an object's player.
 *
 * Sends code 75 with the object and the path.
 * @param object The object, 0..4999 (0: the scene's player).
 * @param path File path on the server's machine, up to 261 characters.
 * @return 0 when sent; 1 when @p object is outside 0..4999; 6 when the
 *         extension is not a slide-set one (returned only); 28 when the path is
 *         too long or the frame could not be sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectSlidesetIs(int32_t object, const CxChar *path);
/**
 * @brief Names the audio file of the scene's player.
 *
 * Sends code 65 with object 0 and the path.
 * @param path File path on the server's machine, up to 261 characters.
 * @return 0 when sent; 6 when the extension is not an audio one; 28 when the
 *         path is too long or the frame could not be sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneAudioIs(const CxChar *path);
/**
 * @brief Names the video file of the scene's player.
 *
 * Sends code 54 with object 0 and the path.
 * @param path File path on the server's machine, up to 261 characters.
 * @return 0 when sent; 6 when the extension is not a video one; 28 when the
 *         path is too long or the frame could not be sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneVideoIs(const CxChar *path);
/**
 * @brief Names the slide-set file of the scene's player.
 *
 * Sends code 75 with object 0 and the path.
 * @param path File path on the server's machine, up to 261 characters.
 * @return 0 when sent; 6 when the extension is not a slide-set one (returned
 *         only); 28 when the path is too long or the frame could not be sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneSlidesetIs(const CxChar *path);

/** @} */

/**
 * @defgroup cx_kinds Object kinds
 * @brief Making an object an empty object, a light, a dot, a text, a model, or
 *        a ready-made slide or video screen.
 *
 * Each kind exists by number and by name. The by-name form (CxObjectIs*) first
 * asks the server for the number of the named object (request code 244, name up
 * to 51 characters, 5000 ms wait), writes it to @p *object and then acts as the
 * by-number form; when the look-up fails it returns 28 and leaves @p *object
 * alone.
 *
 * The kind commands send fixed things besides the caller's arguments:
 * - A text is sent with the current font reference appended to it, a
 *   backslash, the font name and three style suffixes (see @ref cx_font);
 *   change it with CxSetFont() before creating the text.
 * - A slide or video screen is a model the server loads from the fixed folder
 *   "v:\\cx\\models\\vp\\" on its own machine, the file picked by type and
 *   qualifier from a table of the library (see docs/units.md); there is no way
 *   to change the folder but to load the model yourself with CxObjectModel().
 *
 * Light, dot, text and model are refused on the CxM edition of the server
 * (#CX_ERR_NOT_VALID_ON_CXM, 33). The edition is asked (CxSystemGetVersion())
 * by the first of these commands after load and remembered; until an answer
 * comes each such command asks again, and a failed question returns 28.
 *
 * A picture of your own on a screen takes three calls: make the object a
 * slide screen (CxObjectSlide()), name the picture as its slide set
 * (CxObjectSlidesetIs(), a .png, .jpg, .bmp or other slide-set file on the
 * server's machine, see @ref cx_media) and play it (CxObjectSlidesetPlay());
 * then place it as any object:
 * @code
 * CxObjectSlide(30, 1, 0);                         // horizontal, plain
 * CxObjectSlidesetIs(30, u"c:\\shows\\logo.png");  // the server's path
 * CxObjectSlidesetPlay(30, 1);
 * CxObjectPositionSpherical(30, 180, 30, 10, 0, 0, 0, 0);
 * @endcode
 *
 * Object numbers are shared with the server's own scene, whose bodies have
 * numbers too; the Earth the observer stands on is the number
 * CxObjectGetNumber() gives for "Earth". cxsim's scene owns 10 to 20, the Sun
 * and the planets by name (Sun 10, Mercury 11, Venus 12, Earth 13, Moon 14,
 * Mars 15, Jupiter 16, Saturn 17, Uranus 18, Neptune 19, Pluto 20), and numbers
 * other names from 100 up as they are looked up. A kind command for one of
 * these makes that body the new kind: give objects of your own numbers the
 * scene does not own (cxsim warns in its log when a client changes the kind of
 * the body the observer stands on).
 * @{
 */

/**
 * @brief Makes an object an empty object.
 *
 * Sends code 1. An empty object draws nothing; it can carry others (see
 * CxObjectAdd()).
 * @param object The object, 1..4999.
 * @return 0 when sent; 1 when @p object is outside 1..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectEmpty(int32_t object);
/**
 * @brief Makes an object a light.
 *
 * Sends code 2.
 * @param object The object, 1..4999.
 * @return 0 when sent; 33 on the CxM edition; 1 when @p object is outside
 *         1..4999; 28 when the edition could not be asked or the frame could not
 *         be sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectLight(int32_t object);
/**
 * @brief Makes an object a dot.
 *
 * Sends code 6 with the value.
 * @param object The object, 1..4999.
 * @param value Passed to the server unchanged; its meaning is the server's.
 * @return 0 when sent; 33 on the CxM edition; 1 when @p object is outside
 *         1..4999; 28 when the edition could not be asked or the frame could not
 *         be sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectDot(int32_t object, int32_t value);
/**
 * @brief Makes an object a text drawn in the current font.
 *
 * Sends code 5 with the value and the text directly followed by the font
 * reference (CxGetFont()), in one field of 524 bytes.
 * @param object The object, 1..4999.
 * @param text The text; with the font reference it must fit 261 characters.
 * @param value Passed to the server unchanged; its meaning is the server's.
 * @return 0 when sent; 33 on the CxM edition; 1 when @p object is outside
 *         1..4999; 28 when text and font do not fit, the edition could not be
 *         asked or the frame could not be sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectText(int32_t object, const CxChar *text, int32_t value);
/**
 * @brief Makes an object a 3-D model loaded from a file.
 *
 * Sends code 3 for a .x or .xl file and code 4 for a .xa file (extension taken
 * after the last dot in the path, compared without regard to case).
 * @param object The object, 1..4999.
 * @param modelPath File path on the server's machine, up to 261 characters.
 * @return 0 when sent; 33 on the CxM edition; 1 when @p object is outside
 *         1..4999; 29 (#CX_ERR_MODEL_TYPE_NOT_VALID) for another extension; 28
 *         when the path is too long, the edition could not be asked or the frame
 *         could not be sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectModel(int32_t object, const CxChar *modelPath);
/**
 * @brief Makes an object a ready-made slide screen.
 *
 * Sends code 3 (model) with a file from the fixed folder "v:\\cx\\models\\vp\\".
 * Types 0..2 (square, horizontal, vertical aspect) take qualifiers 0 the plain
 * screen, 1 left, 2 centre, 3 right; types 3 hemisphere, 4 210-degree sphere, 5
 * sphere, 6 partial pan and 7 full pan have one model and ignore the
 * qualifier. No edition and no object-number check.
 * @param object The object, sent as given.
 * @param slideType Screen type, 0..7.
 * @param qualifier Variant of types 0..2, 0..3; ignored for the others.
 * @return 0 when sent; 23 (#CX_ERR_SLIDE_TYPE_NOT_VALID) for a type outside
 *         0..7; 24 (#CX_ERR_SLIDE_QUALIFIER_NOT_VALID) for a qualifier outside
 *         0..3; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectSlide(int32_t object, int32_t slideType, int32_t qualifier);
/**
 * @brief Makes an object a ready-made video screen.
 *
 * Sends code 3 (model) with a file from the fixed folder "v:\\cx\\models\\vp\\".
 * Types 0 (normal) and 1 (square) take qualifiers 0 plain, 1 left, 2 right, 3
 * centre, 4 mirrored (note: 2 and 3 are the other way round than for slides);
 * types 2 live-video hemisphere and 3 video hemisphere have one model and
 * ignore the qualifier. No edition and no object-number check.
 * @param object The object, sent as given.
 * @param videoType Screen type, 0..3.
 * @param qualifier Variant of types 0 and 1, 0..4; ignored for the others.
 * @return 0 when sent; 25 (#CX_ERR_VIDEO_TYPE_NOT_VALID) for a type outside
 *         0..3; 26 (#CX_ERR_VIDEO_QUALIFIER_NOT_VALID) for a qualifier outside
 *         0..4; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectVideo(int32_t object, int32_t videoType, int32_t qualifier);
/**
 * @brief Makes the named object an empty object.
 *
 * Looks the name up, then CxObjectEmpty().
 * @param name The object's name, up to 51 characters.
 * @param object Receives the object's number when the look-up succeeds (even if
 *        the command then fails); NULL is allowed.
 * @return 28 when the look-up fails; otherwise what CxObjectEmpty() returns.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectIsEmpty(const CxChar *name, int32_t *object);
/**
 * @brief Makes the named object a light.
 *
 * Looks the name up, then CxObjectLight().
 * @param name The object's name, up to 51 characters.
 * @param object Receives the object's number when the look-up succeeds; NULL
 *        is allowed.
 * @return 28 when the look-up fails; otherwise what CxObjectLight() returns.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectIsLight(const CxChar *name, int32_t *object);
/**
 * @brief Makes the named object a dot.
 *
 * Looks the name up, then CxObjectDot().
 * @param name The object's name, up to 51 characters.
 * @param object Receives the object's number when the look-up succeeds; NULL
 *        is allowed.
 * @param value Passed to the server unchanged.
 * @return 28 when the look-up fails; otherwise what CxObjectDot() returns.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectIsDot(const CxChar *name, int32_t *object, int32_t value);
/**
 * @brief Makes the named object a text drawn in the current font.
 *
 * Looks the name up, then CxObjectText().
 * @param name The object's name, up to 51 characters.
 * @param object Receives the object's number when the look-up succeeds; NULL
 *        is allowed.
 * @param text The text; with the font reference it must fit 261 characters.
 * @param value Passed to the server unchanged.
 * @return 28 when the look-up fails; otherwise what CxObjectText() returns.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectIsText(const CxChar *name, int32_t *object,
                                             const CxChar *text, int32_t value);
/**
 * @brief Makes the named object a 3-D model.
 *
 * Looks the name up, then CxObjectModel().
 * @param name The object's name, up to 51 characters.
 * @param object Receives the object's number when the look-up succeeds; NULL
 *        is allowed.
 * @param modelPath A .x, .xl or .xa file path on the server's machine.
 * @return 28 when the look-up fails; otherwise what CxObjectModel() returns.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectIsModel(const CxChar *name, int32_t *object,
                                              const CxChar *modelPath);
/**
 * @brief Makes the named object a ready-made slide screen.
 *
 * Looks the name up, then CxObjectSlide().
 * @param name The object's name, up to 51 characters.
 * @param object Receives the object's number when the look-up succeeds; NULL
 *        is allowed.
 * @param slideType Screen type, 0..7.
 * @param qualifier Variant, 0..3.
 * @return 28 when the look-up fails; otherwise what CxObjectSlide() returns.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectIsSlide(const CxChar *name, int32_t *object,
                                              int32_t slideType, int32_t qualifier);
/**
 * @brief Makes the named object a ready-made video screen.
 *
 * Looks the name up, then CxObjectVideo().
 * @param name The object's name, up to 51 characters.
 * @param object Receives the object's number when the look-up succeeds; NULL
 *        is allowed.
 * @param videoType Screen type, 0..3.
 * @param qualifier Variant, 0..4.
 * @return 28 when the look-up fails; otherwise what CxObjectVideo() returns.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectIsVideo(const CxChar *name, int32_t *object,
                                              int32_t videoType, int32_t qualifier);

/** @} */

/**
 * @defgroup cx_scene Scene
 * @brief The scene as a whole, its bodies, and its own media players.
 *
 * Scene commands carry a scene number where object commands carry an object:
 * -3 for the scene itself, 0 for the scene's audio, video and slide-set
 * players, and -17..-22 for the bodies objects can be attached to (Near, Fixed,
 * Scene, Stellar, Precess, Distant). What each body does (which moves with the
 * eye, which with the stars) is the server's; the names are all we know.
 *
 * Angles and coordinates follow @ref cx_units, except CxSceneRvelocity(), whose
 * rates are always degrees. Durations as in @ref cx_objects. Range checks of
 * this family differ: CxSceneZoom() and CxSceneIntensity() only return a bad
 * value, CxSceneAudioIntensity() reports it, CxSceneVideoIntensity() and
 * CxSceneSlidesetIntensity() check nothing.
 * @{
 */

/**
 * @brief Attaches an object to the scene's Scene body (-19).
 *
 * Sends code 13 (attach).
 * @param object The object, 1..4999.
 * @return 0 when sent; 1 when @p object is outside 1..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneAdd(int32_t object);
/**
 * @brief Attaches an object to the scene's Near body (-17).
 *
 * Sends code 13 (attach).
 * @param object The object, 1..4999.
 * @return 0 when sent; 1 when @p object is outside 1..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneNear(int32_t object);
/**
 * @brief Attaches an object to the scene's Fixed body (-18).
 *
 * Sends code 13 (attach).
 * @param object The object, 1..4999.
 * @return 0 when sent; 1 when @p object is outside 1..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneFixed(int32_t object);
/**
 * @brief Attaches an object to the scene's Stellar body (-20).
 *
 * Sends code 13 (attach).
 * @param object The object, 1..4999.
 * @return 0 when sent; 1 when @p object is outside 1..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneStellar(int32_t object);
/**
 * @brief Attaches an object to the scene's Precess body (-21).
 *
 * Sends code 13 (attach).
 * @param object The object, 1..4999.
 * @return 0 when sent; 1 when @p object is outside 1..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxScenePrecess(int32_t object);
/**
 * @brief Attaches an object to the scene's Distant body (-22).
 *
 * Sends code 13 (attach).
 * @param object The object, 1..4999.
 * @return 0 when sent; 1 when @p object is outside 1..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneDistant(int32_t object);
/**
 * @brief Detaches an object from the scene.
 *
 * Sends code 14 (detach) with the scene (-3) and the object.
 * @param object The object, 1..4999.
 * @return 0 when sent; 1 when @p object is outside 1..4999; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneRemove(int32_t object);
/**
 * @brief Detaches every object from the scene.
 *
 * Sends code 14 with the scene (-3) and -2 (every object).
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneRemoveAll(void);
/**
 * @brief Initialises the scene.
 *
 * Sends code 99. What it clears, as against CxSceneInitAll() and
 * CxSceneReset(), is the server's.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneInit(void);
/**
 * @brief Initialises everything.
 *
 * Sends code 100.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneInitAll(void);
/**
 * @brief Resets the scene.
 *
 * Sends code 101.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneReset(void);
/**
 * @brief Moves the scene to a Cartesian position.
 *
 * Sends code 35 (position) for the scene (-3); right-handed coordinates go out
 * as (x, z, y).
 * @param x First coordinate, scene units.
 * @param y Second coordinate, scene units.
 * @param z Third coordinate, scene units.
 * @param duration1 Transition time; negative counts as 0.
 * @param duration2 Second duration slot; meaning is the server's.
 * @param duration3 Third duration slot; meaning is the server's.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxScenePosition(double x, double y, double z, float duration1,
                                              float duration2, float duration3);
/**
 * @brief Sets the scene's velocity.
 *
 * Sends code 36 (velocity) for the scene; right-handed components go out as
 * (x, z, y).
 * @param x First component, scene units per unit time.
 * @param y Second component, scene units per unit time.
 * @param z Third component, scene units per unit time.
 * @param duration Time to reach the velocity; negative counts as 0.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneVelocity(double x, double y, double z, float duration);
/**
 * @brief Turns the scene to an attitude of three angles.
 *
 * Sends code 33 (attitude) for the scene, with the conversions of
 * CxObjectAttitude(): radians, reduced by whole turns, order (@p angle2,
 * @p angle1, @p angle3).
 * @param angle1 First angle, in the angle unit.
 * @param angle2 Second angle, in the angle unit.
 * @param angle3 Third angle, in the angle unit.
 * @param duration1 Transition time; negative counts as 0.
 * @param duration2 Second duration slot; meaning is the server's.
 * @param duration3 Third duration slot; meaning is the server's.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneAttitude(double angle1, double angle2, double angle3,
                                              float duration1, float duration2, float duration3);
/**
 * @brief Sets the scene's angular velocity.
 *
 * Sends code 34 (angular velocity) for the scene. The rates are always taken
 * in degrees, whatever the angle unit, and are not reduced; they go out in
 * radians in the order (@p rate2, @p rate1, @p rate3).
 * @param rate1 Rate of the first attitude angle, degrees per unit time.
 * @param rate2 Rate of the second attitude angle, degrees per unit time.
 * @param rate3 Rate of the third attitude angle, degrees per unit time.
 * @param duration Time to reach the rates; negative counts as 0.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneRvelocity(double rate1, double rate2, double rate3,
                                               float duration);
/**
 * @brief Sets the direction the zoom looks in.
 *
 * Sends code 106 (zoom attitude), sub-code 0, with the conversions of
 * CxObjectAttitude().
 * @param angle1 First angle, in the angle unit.
 * @param angle2 Second angle, in the angle unit.
 * @param angle3 Third angle, in the angle unit.
 * @param duration Transition time; negative counts as 0.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneZoomAttitude(double angle1, double angle2, double angle3,
                                                  float duration);
/**
 * @brief Sets the zoom's direction in the relative frame.
 *
 * As CxSceneZoomAttitude() with sub-code 1.
 * @param angle1 First angle, in the angle unit.
 * @param angle2 Second angle, in the angle unit.
 * @param angle3 Third angle, in the angle unit.
 * @param duration Transition time; negative counts as 0.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneZoomAttitudeRelative(double angle1, double angle2,
                                                          double angle3, float duration);
/**
 * @brief Sets the zoom's direction in the astronomical frame.
 *
 * As CxSceneZoomAttitude() with sub-code 2.
 * @param angle1 First angle, in the angle unit.
 * @param angle2 Second angle, in the angle unit.
 * @param angle3 Third angle, in the angle unit.
 * @param duration Transition time; negative counts as 0.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneZoomAttitudeAstro(double angle1, double angle2, double angle3,
                                                       float duration);
/**
 * @brief Sets the zoom's direction in the precessing frame.
 *
 * As CxSceneZoomAttitude() with sub-code 3.
 * @param angle1 First angle, in the angle unit.
 * @param angle2 Second angle, in the angle unit.
 * @param angle3 Third angle, in the angle unit.
 * @param duration Transition time; negative counts as 0.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneZoomAttitudePrecess(double angle1, double angle2,
                                                         double angle3, float duration);
/**
 * @brief Sets the zoom.
 *
 * Sends code 105 for the scene. What a zoom value means (a percentage of the
 * normal view, presumably) is the server's.
 * @param zoom Zoom value, 0..200 (NaN passes).
 * @param duration Transition time; negative counts as 0.
 * @return 0 when sent; 7 (#CX_ERR_RANGE_NOT_PERCENT) when @p zoom is outside
 *         0..200 (returned only); 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneZoom(double zoom, float duration);
/**
 * @brief Scales the scene by one factor along all axes.
 *
 * Sends code 15 (scale) for the scene.
 * @param factor Scale factor, unchecked.
 * @param duration Transition time; negative counts as 0.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneScale(double factor, float duration);
/**
 * @brief Scales the scene by one factor per axis.
 *
 * Sends code 15 for the scene; right-handed factors go out as (@p scaleX,
 * @p scaleZ, @p scaleY).
 * @param scaleX Factor along x.
 * @param scaleY Factor along y.
 * @param scaleZ Factor along z.
 * @param duration Transition time; negative counts as 0.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneScaleXYZ(double scaleX, double scaleY, double scaleZ,
                                              float duration);
/**
 * @brief Sets the scene's colour.
 *
 * Sends code 94 for the scene, with the colour rule of CxObjectColor().
 * @param color1 First component, 0..100 percent (or -1 of a reset triple).
 * @param color2 Second component, 0..100 percent (or -1).
 * @param color3 Third component, 0..100 percent (or -1).
 * @param duration Transition time; negative counts as 0.
 * @return 0 when sent; 10 (#CX_ERR_COLOR_NOT_VALID) when the colour is not
 *         valid; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneColor(double color1, double color2, double color3,
                                           float duration);
/**
 * @brief Sets the scene's ambient light.
 *
 * Sends code 93 for the scene, with the colour rule of CxObjectColor() on the
 * whole percentages.
 * @param ambient1 First component, 0..100 percent (or -1 of a reset triple).
 * @param ambient2 Second component, 0..100 percent (or -1).
 * @param ambient3 Third component, 0..100 percent (or -1).
 * @param duration Transition time; negative counts as 0.
 * @return 0 when sent; 10 when the values are not valid; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneAmbient(int32_t ambient1, int32_t ambient2, int32_t ambient3,
                                             float duration);
/**
 * @brief Sets the scene's intensity.
 *
 * Sends code 97 for the scene.
 * @param percent Intensity, 0..100 percent.
 * @param duration Transition time; negative counts as 0.
 * @return 0 when sent; 7 when @p percent is outside 0..100 (returned only); 28
 *         when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneIntensity(double percent, float duration);
/**
 * @brief Starts the scene's trails.
 *
 * Sends code 46 for the scene.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneTrailsOn(void);
/**
 * @brief Stops the scene's trails.
 *
 * Sends code 47 for the scene.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneTrailsOff(void);
/**
 * @brief Switches sorting on.
 *
 * Sends code 103 with the value where an object number goes. What is sorted
 * (presumably the drawing order of transparent objects) and what the value
 * selects are the server's and not known to us.
 * @param value Sent unchanged.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneSortOn(int32_t value);
/**
 * @brief Switches sorting off.
 *
 * Sends code 104 with the value where an object number goes; see
 * CxSceneSortOn().
 * @param value Sent unchanged.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneSortOff(int32_t value);
/**
 * @brief Initialises the scene's audio player.
 *
 * Sends code 63 for player 0; the same as CxObjectAudioInit() with object 0.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneAudioInit(void);
/**
 * @brief Plays the scene's audio.
 *
 * Sends code 67 for player 0.
 * @param flag Play flag; any non-zero value is sent as 1.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneAudioPlay(int32_t flag);
/**
 * @brief Pauses the scene's audio.
 *
 * Sends code 66 for player 0.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneAudioPause(void);
/**
 * @brief Stops the scene's audio.
 *
 * Sends code 71 for player 0.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneAudioStop(void);
/**
 * @brief Sets the rate of the scene's audio.
 *
 * Sends code 69 for player 0.
 * @param rate Playback rate, 0 or more.
 * @return 0 when sent; 30 (#CX_ERR_RATE_NEGATIVE) when @p rate is negative; 28
 *         when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneAudioRate(float rate);
/**
 * @brief Seeks the scene's audio to a time.
 *
 * Sends code 70 for player 0.
 * @param seekTime Time from the start, 0 or more.
 * @return 0 when sent; 32 (#CX_ERR_SEEK_TIME_NEGATIVE) when @p seekTime is
 *         negative; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneAudioSeek(float seekTime);
/**
 * @brief Moves the scene's audio to a frame, at once.
 *
 * Sends code 62 for player 0.
 * @param frame Frame number, 0 or more.
 * @return 0 when sent; 11 (#CX_ERR_FRAME_NOT_VALID) when @p frame is negative;
 *         28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneAudioFrame(int32_t frame);
/**
 * @brief Sets the volume of the scene's audio.
 *
 * Sends code 64 for player 0.
 * @param percent Intensity, 0..100 percent.
 * @param duration Transition time; negative counts as 0.
 * @return 0 when sent; 7 when @p percent is outside 0..100; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneAudioIntensity(double percent, float duration);
/**
 * @brief Initialises the scene's video player.
 *
 * Sends code 52 for player 0.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneVideoInit(void);
/**
 * @brief Plays the scene's video.
 *
 * Sends code 56 for player 0.
 * @param flag Play flag; any non-zero value is sent as 1.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneVideoPlay(int32_t flag);
/**
 * @brief Pauses the scene's video.
 *
 * Sends code 55 for player 0.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneVideoPause(void);
/**
 * @brief Stops the scene's video.
 *
 * Sends code 59 for player 0.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneVideoStop(void);
/**
 * @brief Sets the rate of the scene's video.
 *
 * Sends code 57 for player 0.
 * @param rate Playback rate, 0 or more.
 * @return 0 when sent; 30 when @p rate is negative; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneVideoRate(float rate);
/**
 * @brief Seeks the scene's video to a time.
 *
 * Sends code 58 for player 0.
 * @param seekTime Time from the start, 0 or more.
 * @return 0 when sent; 32 when @p seekTime is negative; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneVideoSeek(float seekTime);
/**
 * @brief Moves the scene's video to a frame, at once.
 *
 * Sends code 51 for player 0, with no transition time.
 * @param frame Frame number, 0 or more.
 * @return 0 when sent; 11 when @p frame is negative; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneVideoFrame(int32_t frame);
/**
 * @brief Sets the intensity of the scene's video.
 *
 * Sends code 53 for player 0. The value is not checked.
 * @param percent Intensity, percent, sent as given.
 * @param duration Transition time; negative counts as 0.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneVideoIntensity(double percent, float duration);
/**
 * @brief Initialises the scene's slide-set player.
 *
 * Sends code 73 for player 0.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneSlidesetInit(void);
/**
 * @brief Plays the scene's slide set.
 *
 * Sends code 77 for player 0.
 * @param flag Play flag; any non-zero value is sent as 1.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneSlidesetPlay(int32_t flag);
/**
 * @brief Pauses the scene's slide set.
 *
 * Sends code 76 for player 0.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneSlidesetPause(void);
/**
 * @brief Stops the scene's slide set.
 *
 * Sends code 78 for player 0.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneSlidesetStop(void);
/**
 * @brief Moves the scene's slide set to a slide.
 *
 * Sends code 72 for player 0, as CxObjectSlidesetFrame().
 * @param frame Slide number; negative only with a non-zero @p flag.
 * @param flag Sent as given; its meaning is the server's.
 * @param duration Transition time; negative counts as 0.
 * @return 0 when sent; 11 when @p frame is negative and @p flag is 0; 28 when
 *         not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneSlidesetFrame(int32_t frame, int32_t flag, float duration);
/**
 * @brief Sets the intensity of the scene's slide set.
 *
 * Sends code 74 for player 0. The value is not checked.
 * @param percent Intensity, percent, sent as given.
 * @param duration Transition time; negative counts as 0.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneSlidesetIntensity(double percent, float duration);
/**
 * @brief Sets the transition between the scene's slides.
 *
 * Sends code 79 for player 0 with the two values; their meaning is the
 * server's and not known to us.
 * @param value1 First value, sent unchanged.
 * @param value2 Second value, sent unchanged.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneSlidesetTransition(double value1, double value2);

/** @} */

/**
 * @defgroup cx_sky Sky date
 * @brief The simulated date and time of the sky.
 *
 * The sky's clock is a Julian date (days since noon UT of 1 January 4713 BC,
 * Julian calendar): CxSceneGetDate() reads it back in that form. The calendar
 * functions check the date and convert it to a Julian date themselves; dates
 * before 15 October 1582 are read in the Julian calendar, later ones in the
 * Gregorian. Years are numbered astronomically: year 0 is 1 BC, -1 is 2 BC
 * (1 January of year 1 is Julian date 1721423.5, of year 0 1721057.5). Years
 * must lie strictly between -4712 and 1002000; Julian dates between 2451545
 * -/+ 365250000 (one million years either side of J2000), both ends included.
 *
 * Each set-date command (code 109, or 111 for now) carries three durations:
 * the first is the time over which the server moves the sky to the new date
 * (negative counts as 0); the second and third are sent as given, not clamped,
 * and their meaning is the server's and not known to us (0 is safe). What
 * local time, a rate and a step mean is the server's; the library only sets a
 * flag or passes the value.
 * @{
 */

/**
 * @brief Sets the sky to a calendar date and universal time.
 *
 * Sends code 109 with the Julian date of the moment.
 * @param year Year, -4711..1001999 (astronomical numbering).
 * @param month Month, 1..12.
 * @param day Day of the month, 1..28/29/30/31 as the month has (leap years by
 *        the Gregorian rule).
 * @param hour Hour, 0..23.
 * @param minute Minute, 0..59.
 * @param second Second, 0..59.
 * @param duration1 Transition time; negative counts as 0.
 * @param duration2 Second duration slot, sent as given; meaning is the
 *        server's.
 * @param duration3 Third duration slot, sent as given; meaning is the server's.
 * @return 0 when sent; 38, 39 or 40 (#CX_ERR_YEAR_NOT_VALID,
 *         #CX_ERR_MONTH_NOT_VALID, #CX_ERR_DAY_NOT_VALID) for the first bad
 *         part of the date; 41 (#CX_ERR_TIME_NOT_VALID) for a bad time; 28 when
 *         not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneDate(int32_t year, int32_t month, int32_t day, int32_t hour,
                                          int32_t minute, int32_t second, float duration1,
                                          float duration2, float duration3);
/**
 * @brief Sets the sky to a calendar date and local time.
 *
 * Sends code 109 with the Julian date of the given moment and the local-time
 * flag: the server applies its own time zone. The time of day is not checked;
 * hour 24 is the start of the next day.
 * @param year Year, -4711..1001999.
 * @param month Month, 1..12.
 * @param day Day of the month, as the month has.
 * @param hour Hour, not checked (0..23 expected).
 * @param minute Minute, not checked (0..59 expected).
 * @param second Second, not checked (0..59 expected).
 * @param duration1 Transition time; negative counts as 0.
 * @param duration2 Second duration slot, sent as given.
 * @param duration3 Third duration slot, sent as given.
 * @return 0 when sent; 38, 39 or 40 for the first bad part of the date; 28 when
 *         not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneDateLocal(int32_t year, int32_t month, int32_t day,
                                               int32_t hour, int32_t minute, int32_t second,
                                               float duration1, float duration2, float duration3);
/**
 * @brief Sets the sky to a Julian date.
 *
 * Sends code 109 with the date and the Julian flag.
 * @param julianDate Julian date, days, -362798455..365701545 (NaN passes).
 * @param duration1 Transition time; negative counts as 0.
 * @param duration2 Second duration slot, sent as given.
 * @param duration3 Third duration slot, sent as given.
 * @return 0 when sent; 37 (#CX_ERR_JULIAN_DATE_NOT_VALID) when the date is out
 *         of range; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneDateJulian(double julianDate, float duration1, float duration2,
                                                float duration3);
/**
 * @brief Sets the sky to sunrise of a day.
 *
 * Sends code 109 with the Julian date of the day's start (00:00) and the
 * sunrise flag; the server finds the sunrise.
 * @param year Year, -4711..1001999.
 * @param month Month, 1..12.
 * @param day Day of the month, as the month has.
 * @param value Sent in the date's second value; its meaning is the server's and
 *        not known to us.
 * @param duration1 Transition time; negative counts as 0.
 * @param duration2 Second duration slot, sent as given.
 * @param duration3 Third duration slot, sent as given.
 * @return 0 when sent; 38, 39 or 40 for the first bad part of the date; 28 when
 *         not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneDateSunrise(int32_t year, int32_t month, int32_t day,
                                                 float value, float duration1, float duration2,
                                                 float duration3);
/**
 * @brief Sets the sky to sunset of a day.
 *
 * Sends code 109 with the Julian date of the day's start and the sunset flag;
 * the server finds the sunset.
 * @param year Year, -4711..1001999.
 * @param month Month, 1..12.
 * @param day Day of the month, as the month has.
 * @param value Sent in the date's second value; its meaning is the server's.
 * @param duration1 Transition time; negative counts as 0.
 * @param duration2 Second duration slot, sent as given.
 * @param duration3 Third duration slot, sent as given.
 * @return 0 when sent; 38, 39 or 40 for the first bad part of the date; 28 when
 *         not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneDateSunset(int32_t year, int32_t month, int32_t day,
                                                float value, float duration1, float duration2,
                                                float duration3);
/**
 * @brief Sets the sky to the present moment, by the server's clock.
 *
 * Sends code 111.
 * @param duration Transition time; negative counts as 0.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneDateNow(float duration);
/**
 * @brief Sets the rate at which the sky's clock runs.
 *
 * Sends code 112 with the rate and mode. The rate's unit and the modes are the
 * server's and not known to us.
 * @param rate Rate, sent unchanged.
 * @param mode Mode word, sent unchanged (the set-date commands send 4).
 * @param unused Not sent; kept for the interface.
 * @param duration Transition time; negative counts as 0.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneDateRate(double rate, int32_t mode, int32_t unused,
                                              float duration);
/**
 * @brief Steps the sky's clock.
 *
 * Sends code 113 with the step and mode and no durations. The step's unit and
 * the modes are the server's and not known to us.
 * @param step Step, sent unchanged.
 * @param mode Mode word, sent unchanged.
 * @param unused Not sent; kept for the interface.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneDateStep(double step, int32_t mode, float unused);

/** @} */

/**
 * @defgroup cx_observer Observer
 * @brief Where on Earth the eye stands, and the sky's daily turning and
 *        precession.
 *
 * The eye stands on the server's object named "Earth", whose number the first
 * location command asks for (request code 244) and remembers; until a look-up
 * succeeds each location command asks again and fails with 28 without it.
 * Latitude, longitude and the fourth angle follow the angle unit; the third
 * value and the time zone never do.
 * @{
 */

/**
 * @brief Places the eye at a place on Earth.
 *
 * Sends code 37 with the Earth's number, the converted values and a time-zone
 * flag (set when @p timeZone is not 0). Longitude and the fourth angle are
 * reduced by whole turns. Whether east longitudes are positive, and what the
 * third value and fourth angle are (an altitude and a heading are the natural
 * readings), is the server's and not known to us.
 * @param latitude Latitude, -90..90 degrees, in the angle unit (checked in radians
 *        against +/-pi/2).
 * @param longitude Longitude, in the angle unit.
 * @param thirdValue Sent unchanged; its meaning is the server's.
 * @param fourthAngle An angle, in the angle unit; its meaning is the server's.
 * @param timeZone Time zone, hours, -12..12.
 * @param duration Transition time; negative counts as 0.
 * @return 0 when sent; 42 (#CX_ERR_LATITUDE_RANGE) when the latitude is
 *         beyond +/-90 degrees; 43 (#CX_ERR_TIMEZONE_RANGE) when the time zone is beyond
 *         +/-12 hours; 28 when the Earth could not be looked up or the frame could
 *         not be sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxEyeLocation(double latitude, double longitude, double thirdValue,
                                            double fourthAngle, double timeZone, float duration);
/**
 * @brief Puts the eye back at the server's own location.
 *
 * Sends code 37 with the "here" flag and zeros.
 * @param duration Transition time; negative counts as 0.
 * @return 0 when sent; 28 when the Earth could not be looked up or the frame
 *         could not be sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxEyeLocationHere(float duration);
/**
 * @brief Reads the eye's location back.
 *
 * Asks the state of object 0, selector 8 (request code 231). Angles come back
 * in the angle unit; the third value and time zone as the server holds them.
 * Outputs are written only on success; a NULL output is skipped.
 * @param latitude Receives the latitude.
 * @param longitude Receives the longitude.
 * @param thirdValue Receives the third value.
 * @param fourthAngle Receives the fourth angle.
 * @param timeZone Receives the time zone, hours.
 * @return 0 on success; 44 (#CX_ERR_EYE_NOT_ON_EARTH) when the server says the
 *         eye is not on Earth; 28 when no answer came.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxEyeGetLocation(double *latitude, double *longitude,
                                               double *thirdValue, double *fourthAngle,
                                               double *timeZone);
/**
 * @brief Reads whether the sky's daily turning is on.
 *
 * Asks the state of object 0, selector 37.
 * @param state Receives the server's state word (non-zero: on, as far as we
 *        know); written only on success; NULL is skipped.
 * @return 0 on success; 28 when no answer came.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxEyeGetDaily(int32_t *state);
/**
 * @brief Switches the sky's daily turning on.
 *
 * Sends code 44 with 1.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxEyeDailyOn(void);
/**
 * @brief Switches the sky's daily turning off.
 *
 * Sends code 44 with 0.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxEyeDailyOff(void);
/**
 * @brief Switches precession on.
 *
 * Sends code 45 with 1.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxEyePrecessionOn(void);
/**
 * @brief Switches precession off.
 *
 * Sends code 45 with 0.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxEyePrecessionOff(void);

/** @} */

/**
 * @defgroup cx_show Shows, scripts, clock and system
 * @brief Shows and scripts by name, the show clock, and system control.
 *
 * Names and texts are checked against their fields before anything is sent: a
 * show or script name holds up to 261 characters, a system message 257; a
 * longer one is refused with 28, a NULL one sent as empty. Nothing else is
 * checked: values go to the server as given.
 * @{
 */

/**
 * @brief Opens a show by name.
 *
 * Sends code 125 with the name.
 * @param showName The show's name as the server knows it, up to 261
 *        characters.
 * @return 0 when sent; 28 when the name is too long or the frame could not be
 *         sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxShowOpen(const CxChar *showName);
/**
 * @brief Plays the open show.
 *
 * Sends code 122.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxShowPlay(void);
/**
 * @brief Pauses the show.
 *
 * Sends code 121.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxShowPause(void);
/**
 * @brief Stops the show.
 *
 * Sends code 124.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxShowStop(void);
/**
 * @brief Closes the show.
 *
 * Sends code 120.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxShowClose(void);
/**
 * @brief Runs the show clock locally.
 *
 * Sends code 126 in mode 0. What the four clock modes do (a clock shared
 * between servers, presumably) is the server's and not known to us.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxShowClockLocal(void);
/**
 * @brief Makes the show clock send.
 *
 * Sends code 126 in mode 1 with the value and count.
 * @param value Sent unchanged; its meaning is the server's.
 * @param count Sent unchanged; its meaning is the server's.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxShowClockSend(float value, int32_t count);
/**
 * @brief Makes the show clock listen.
 *
 * Sends code 126 in mode 2 with the value and count 0.
 * @param value Sent unchanged; its meaning is the server's.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxShowClockListen(float value);
/**
 * @brief Makes the show clock wait.
 *
 * Sends code 126 in mode 3 with the value and count 1.
 * @param value Sent unchanged; its meaning is the server's.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxShowClockWait(float value);
/**
 * @brief Plays a script by name.
 *
 * Sends code 150 with the name.
 * @param scriptName The script's name, up to 261 characters.
 * @return 0 when sent; 28 when the name is too long or the frame could not be
 *         sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxScriptPlay(const CxChar *scriptName);
/**
 * @brief Stops a script by name.
 *
 * Sends code 149 with the marker -11 and the name; what the marker means is the
 * server's.
 * @param scriptName The script's name, up to 261 characters.
 * @return 0 when sent; 28 when the name is too long or the frame could not be
 *         sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxScriptStop(const CxChar *scriptName);
/**
 * @brief Reads the server's information on a script.
 *
 * Asks with request code 249 and copies the record whole; its layout is the
 * server's and not known to us.
 * @param scriptName The script's name, up to 261 characters.
 * @param info Caller memory of #CX_SCRIPT_INFO_BYTES (40) bytes, written only on
 *        success (zeros past a short reply); NULL skips the copy.
 * @return 0 on success; 28 when the name is too long or no answer came.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxScriptGetInfo(const CxChar *scriptName, void *info);
/**
 * @brief Puts a text into the server's system messages.
 *
 * Sends code 134 with the text.
 * @param text The text, up to 257 characters; NULL is sent as empty.
 * @return 0 when sent; 28 when the text is too long or the frame could not be
 *         sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSystemMessage(const CxChar *text);
/**
 * @brief Pauses the whole system.
 *
 * Sends code 128.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSystemPause(void);
/**
 * @brief Resumes the system.
 *
 * Sends code 129.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSystemResume(void);
/**
 * @brief Shuts the system down.
 *
 * Sends code 130. What shuts down (the server program, the machine) is the
 * server's.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSystemShutdown(void);
/**
 * @brief Requests a general-purpose reset.
 *
 * Sends code 131 with -1 (all). What it resets is the server's and not known to
 * us.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSystemGPReset(void);
/** @} */

/**
 * @defgroup cx_seats Seats
 * @brief The audience's seat consoles.
 *
 * The library passes every seat value to the server unchanged and reads the
 * answers back from fixed reply fields. What the values select (seat numbers,
 * teams, questions, axes) and what the answers mean are the server's and not
 * known to us; the names of the functions are all we know. The read-backs
 * wait up to 5000 ms and write their outputs only on success (a NULL output
 * is skipped).
 * @{
 */
/**
 * @brief Initialises the seats.
 *
 * Sends code 264 with -1 (all).
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSeatsInit(void);
/**
 * @brief Masks the seats.
 *
 * Sends code 263 with the two values.
 * @param value1 Sent unchanged.
 * @param value2 Sent unchanged.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSeatsMask(int32_t value1, int32_t value2);
/**
 * @brief Latches the seats.
 *
 * Sends code 261 when @p form is 1, otherwise code 262, with the value.
 * @param value Sent unchanged.
 * @param form 1 for the first latch form, anything else for the other; not
 *        sent itself.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSeatsLatch(int32_t value, int32_t form);
/**
 * @brief Polls the seats.
 *
 * Sends code 267 with the two values.
 * @param value1 Sent unchanged.
 * @param value2 Sent unchanged.
 * @return 0 when sent; 28 when not sent.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSeatsPoll(int32_t value1, int32_t value2);
/**
 * @brief Reads the number of seats.
 *
 * Asks with request code 253.
 * @param count Receives the count.
 * @return 0 on success; 28 when no answer came.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSeatsGetCount(int32_t *count);
/**
 * @brief Reads a seat team.
 *
 * Asks with request code 254.
 * @param value Sent unchanged (a seat number, presumably).
 * @param team Receives the answer.
 * @return 0 on success; 28 when no answer came.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSeatsGetTeam(int32_t value, int32_t *team);
/**
 * @brief Reads a seat winner.
 *
 * Asks with request code 255.
 * @param value Sent unchanged.
 * @param winner Receives the answer.
 * @return 0 on success; 28 when no answer came.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSeatsGetWinner(int32_t value, int32_t *winner);
/**
 * @brief Reads a seat tally of two counts.
 *
 * Asks with request code 256.
 * @param value1 Sent unchanged.
 * @param value2 Sent unchanged.
 * @param tally1 Receives the first count.
 * @param tally2 Receives the second count.
 * @return 0 on success; 28 when no answer came.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSeatsGetTally(int32_t value1, int32_t value2, int32_t *tally1,
                                              int32_t *tally2);
/**
 * @brief Reads seat switch states.
 *
 * Asks with request code 257.
 * @param value Sent unchanged.
 * @param switches Receives the answer (switch bits, presumably).
 * @return 0 on success; 28 when no answer came.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSeatsGetSwitches(int32_t value, int32_t *switches);
/**
 * @brief Reads a seat axis value.
 *
 * Asks with request code 258.
 * @param value1 Sent unchanged.
 * @param value2 Sent unchanged.
 * @param value3 Sent unchanged.
 * @param axis Receives the answer.
 * @return 0 on success; 28 when no answer came.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSeatsGetAxis(int32_t value1, int32_t value2, int32_t value3,
                                             double *axis);
/** @} */

/**
 * @defgroup cx_font Text font
 * @brief The font reference that text objects carry.
 *
 * Nothing is sent: the reference is kept in the library and appended to the
 * text of every later CxObjectText() and CxObjectIsText(). It is a backslash,
 * the font name and three style suffixes, ".B" or ".b" (bold or not), ".I" or
 * ".i" (italic or not) and ".3" or ".2" (the third flag). At load and after
 * CxInitFont() it is "\\Arial Unicode MS.bi3" (note the single dot, a form
 * CxSetFont() never builds). No lock: set the font before creating texts, not
 * while another thread creates them.
 * @{
 */
/**
 * @brief Sets the font that later text objects are drawn with.
 *
 * Builds a backslash, the name and the three suffixes. A name longer than
 * 256 characters leaves the current font in place, silently.
 * @param fontName Font name as the server knows it, up to 256 characters; NULL
 *        counts as empty.
 * @param bold Non-zero for ".B", 0 for ".b".
 * @param italic Non-zero for ".I", 0 for ".i".
 * @param thirdFlag Non-zero for ".3", 0 for ".2"; its meaning is the server's.
 */
CXPLUGIN_EXPORT void CXAPI CxSetFont(const CxChar *fontName, int32_t bold, int32_t italic,
                                     int32_t thirdFlag);
/**
 * @brief Puts the default font reference back.
 */
CXPLUGIN_EXPORT void CXAPI CxInitFont(void);
/**
 * @brief The current font reference.
 * @return The library's own buffer: its contents change with CxSetFont() and
 *         CxInitFont(); never NULL.
 */
CXPLUGIN_EXPORT const CxChar *CXAPI CxGetFont(void);

/** @} */

/**
 * @defgroup cx_queries State queries
 * @brief Reading object and scene state back from the server.
 *
 * Each asks the server (request code 231 with the object and a selector) and
 * waits up to 5000 ms; outputs are written only when the call returns 0, and a
 * NULL output is skipped. Object numbers are not checked (the scene is -3, its
 * players 0). Values come back in the caller's units, read after the reply
 * arrives: positions through the handedness exchange, angles in the angle unit
 * (tiny negative radians, above -0.00001, come back as 0 degrees). The only
 * failure is 28 (no answer, or asked on the receive thread).
 * @{
 */

/**
 * @brief Reads the number of the named object.
 *
 * Asks with request code 244.
 * @param name The object's name, up to 51 characters.
 * @param object Receives the number as the server answers it (the server's
 *        answer for an unknown name is its own).
 * @return 0 on success; 28 when the name is too long or no answer came.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectGetNumber(const CxChar *name, int32_t *object);
/**
 * @brief Reads an object's state word.
 *
 * Selector 1. What the word's bits say is the server's.
 * @param object The object, sent as given.
 * @param state Receives the state word.
 * @return 0 on success; 28 when no answer came.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectGetIs(int32_t object, int32_t *state);
/**
 * @brief Reads an object's attitude and attitude mode.
 *
 * Selector 4. The angles come in the angle unit, @p angle1 from the reply's
 * first value, @p angle2 from its third, @p angle3 from its second; this is not
 * the order CxObjectAttitude() sends, and which reading is right is the
 * server's.
 * @param object The object, sent as given.
 * @param angle1 Receives the first angle.
 * @param angle2 Receives the second angle.
 * @param angle3 Receives the third angle.
 * @param mode Receives the attitude mode word; its values are the server's.
 * @return 0 on success; 28 when no answer came.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectGetAttitude(int32_t object, double *angle1, double *angle2,
                                                  double *angle3, int32_t *mode);
/**
 * @brief Reads an object's attitude in the Cartesian form.
 *
 * Selector 5, read as CxObjectGetAttitude().
 * @param object The object, sent as given.
 * @param angle1 Receives the first angle.
 * @param angle2 Receives the second angle.
 * @param angle3 Receives the third angle.
 * @param mode Receives the attitude mode word.
 * @return 0 on success; 28 when no answer came.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectGetAttitudeCartesian(int32_t object, double *angle1,
                                                           double *angle2, double *angle3,
                                                           int32_t *mode);
/**
 * @brief Reads an object's attitude in the astronomical frame.
 *
 * Selector 6, read as CxObjectGetAttitude().
 * @param object The object, sent as given.
 * @param angle1 Receives the first angle.
 * @param angle2 Receives the second angle.
 * @param angle3 Receives the third angle.
 * @param mode Receives the attitude mode word.
 * @return 0 on success; 28 when no answer came.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectGetAttitudeAstro(int32_t object, double *angle1,
                                                       double *angle2, double *angle3,
                                                       int32_t *mode);
/**
 * @brief Reads an object's attitude mode.
 *
 * Selector 4; only the mode word is written.
 * @param object The object, sent as given.
 * @param mode Receives the attitude mode word.
 * @return 0 on success; 28 when no answer came.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectGetAttitudeMode(int32_t object, int32_t *mode);
/**
 * @brief Reads the scene's attitude.
 *
 * Selector 4 for the scene (-3), read as CxObjectGetAttitude().
 * @param angle1 Receives the first angle.
 * @param angle2 Receives the second angle.
 * @param angle3 Receives the third angle.
 * @return 0 on success; 28 when no answer came.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneGetAttitude(double *angle1, double *angle2, double *angle3);
/**
 * @brief Reads an object's position.
 *
 * Selector 10; right-handed callers get (x, z, y) of the server's vector.
 * @param object The object, sent as given.
 * @param x Receives the first coordinate, scene units.
 * @param y Receives the second coordinate.
 * @param z Receives the third coordinate.
 * @return 0 on success; 28 when no answer came.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectGetPosition(int32_t object, double *x, double *y, double *z);
/**
 * @brief Reads the scene's position.
 *
 * Selector 10 for the scene (-3).
 * @param x Receives the first coordinate, scene units.
 * @param y Receives the second coordinate.
 * @param z Receives the third coordinate.
 * @return 0 on success; 28 when no answer came.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneGetPosition(double *x, double *y, double *z);
/**
 * @brief Reads an object's position in world coordinates.
 *
 * Selector 14, converted as CxObjectGetPosition().
 * @param object The object, sent as given.
 * @param x Receives the first coordinate, scene units.
 * @param y Receives the second coordinate.
 * @param z Receives the third coordinate.
 * @return 0 on success; 28 when no answer came.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectGetWorldPosition(int32_t object, double *x, double *y,
                                                       double *z);
/**
 * @brief Reads an object's astronomical position.
 *
 * Selector 11. The server's vector is turned back into the direction of
 * CxObjectPositionAstro(): azimuth by atan2 (-180..180 degrees, not reduced to
 * 0..360), elevation by asin (-90..90 degrees), distance as the vector's length.
 * @param object The object, sent as given.
 * @param azimuth Receives the azimuth, in the angle unit.
 * @param elevation Receives the elevation, in the angle unit.
 * @param distance Receives the distance, scene units.
 * @return 0 on success; 28 when no answer came.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectGetPositionAstro(int32_t object, double *azimuth,
                                                       double *elevation, double *distance);
/**
 * @brief Reads an object's spherical position.
 *
 * Selector 12, turned back into the direction of CxObjectPositionSpherical()
 * as CxObjectGetPositionAstro() does.
 * @param object The object, sent as given.
 * @param azimuth Receives the azimuth, in the angle unit.
 * @param elevation Receives the elevation, in the angle unit.
 * @param distance Receives the distance, scene units.
 * @return 0 on success; 28 when no answer came.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectGetPositionSpherical(int32_t object, double *azimuth,
                                                           double *elevation, double *distance);
/**
 * @brief Reads an object's scale.
 *
 * Selector 15; the first value of the reply.
 * @param object The object, sent as given.
 * @param scale Receives the scale factor.
 * @return 0 on success; 28 when no answer came.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectGetScale(int32_t object, double *scale);
/**
 * @brief Reads an object's dot scale.
 *
 * Selector 18.
 * @param object The object, sent as given.
 * @param dotscale Receives the dot scale, percent.
 * @return 0 on success; 28 when no answer came.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectGetDotscale(int32_t object, double *dotscale);
/**
 * @brief Reads an object's colour.
 *
 * Selector 21; the three values as the server holds them.
 * @param object The object, sent as given.
 * @param color1 Receives the first component, percent.
 * @param color2 Receives the second component.
 * @param color3 Receives the third component.
 * @return 0 on success; 28 when no answer came.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectGetColor(int32_t object, double *color1, double *color2,
                                               double *color3);
/**
 * @brief Reads the scene's colour.
 *
 * Selector 21 for the scene (-3).
 * @param color1 Receives the first component, percent.
 * @param color2 Receives the second component.
 * @param color3 Receives the third component.
 * @return 0 on success; 28 when no answer came.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneGetColor(double *color1, double *color2, double *color3);
/**
 * @brief Reads the scene's ambient light.
 *
 * Selector 44 for the scene (-3).
 * @param ambient1 Receives the first component, percent.
 * @param ambient2 Receives the second component.
 * @param ambient3 Receives the third component.
 * @return 0 on success; 28 when no answer came.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneGetAmbient(double *ambient1, double *ambient2,
                                                double *ambient3);
/**
 * @brief Reads an object's intensity.
 *
 * Selector 22.
 * @param object The object, sent as given.
 * @param intensity Receives the intensity, percent.
 * @return 0 on success; 28 when no answer came.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxObjectGetIntensity(int32_t object, double *intensity);
/**
 * @brief Reads the scene's intensity.
 *
 * Selector 22 for the scene (-3).
 * @param intensity Receives the intensity, percent.
 * @return 0 on success; 28 when no answer came.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneGetIntensity(double *intensity);
/**
 * @brief Reads the sky's date as a Julian date.
 *
 * Selector 42 for the scene (-3). The answer is a Julian date in days (see
 * @ref cx_sky), not a calendar date: 2451545.0 is 1 January 2000, 12:00 UT.
 * @param date Receives the Julian date.
 * @return 0 on success; 28 when no answer came.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneGetDate(double *date);
/**
 * @brief Reads the intensity of the scene's video.
 *
 * Selector 54 for player 0.
 * @param intensity Receives the intensity, percent.
 * @return 0 on success; 28 when no answer came.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneVideoGetIntensity(double *intensity);
/**
 * @brief Reads the intensity of the scene's audio.
 *
 * Selector 55 for player 0.
 * @param intensity Receives the intensity, percent.
 * @return 0 on success; 28 when no answer came.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneAudioGetIntensity(double *intensity);

/** @} */

/**
 * @defgroup cx_info Information queries
 * @brief Records of fixed size about the system, the show and the scene's
 *        players.
 *
 * Each asks with its request code, waits up to 5000 ms and copies the reply's
 * data whole into caller memory of the size named (bytes past a short reply
 * read as zero); the memory is untouched unless the call returns 0, and NULL
 * skips the copy. The library gives the records no meaning, except the
 * edition word of the version record; their layouts are the server's.
 * @{
 */

/**
 * @brief Reads the server's version and edition.
 *
 * Request code 246.
 * @param version Caller memory of #CX_VERSION_INFO_BYTES (8): int32 version,
 *        int32 edition (non-zero: the CxM edition), little-endian.
 * @return 0 on success; 28 when no answer came.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSystemGetVersion(void *version);
/**
 * @brief Reads system information.
 *
 * Request code 247.
 * @param info Caller memory of #CX_SYSTEM_INFO_BYTES (8): two int32 words, whose
 *        meaning is the server's.
 * @return 0 on success; 28 when no answer came.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSystemGetInfo(void *info);
/**
 * @brief Reads system statistics.
 *
 * Request code 248.
 * @param stats Caller memory of #CX_SYSTEM_STATS_BYTES (96).
 * @return 0 on success; 28 when no answer came.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSystemGetStats(void *stats);
/**
 * @brief Reads the current show's information.
 *
 * Request code 250.
 * @param info Caller memory of #CX_SHOW_INFO_BYTES (544).
 * @return 0 on success; 28 when no answer came.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxShowGetInfo(void *info);
/**
 * @brief Reads the scene's video player information.
 *
 * Request code 251.
 * @param info Caller memory of #CX_MEDIA_INFO_BYTES (560).
 * @return 0 on success; 28 when no answer came.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneVideoGetInfo(void *info);
/**
 * @brief Reads the scene's audio player information.
 *
 * Request code 252.
 * @param info Caller memory of #CX_MEDIA_INFO_BYTES (560).
 * @return 0 on success; 28 when no answer came.
 */
CXPLUGIN_EXPORT int32_t CXAPI CxSceneAudioGetInfo(void *info);

/** @} */

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* CXPLUGIN_H */
