/*
 * A user plug-in for the library's in-process adapter. The host's first
 * command text names this file; the adapter loads it, calls Init, passes
 * every later command text to Command and calls Done at the host's
 * Disconnect, after which it unloads the file.
 *
 * Every command is answered with a system message. The command "version"
 * also asks the host for its version, to show that a plug-in may query.
 *
 * The plug-in links libcxplugin, so its calls reach the instance the host
 * already loaded.
 */
#include <cxplugin.h>
#include <stdio.h>

#if defined(_WIN32)
#define USER_PLUGIN_EXPORT __declspec(dllexport)
#else
#define USER_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

enum { kMessageUnits = 257 }; /* the text field of a system message */

/* Appends an ASCII text to a UTF-16 buffer of kMessageUnits units. */
static size_t AppendAscii(CxChar *out, size_t n, const char *text) {
  for (; *text && n + 1 < kMessageUnits; ++text) out[n++] = (CxChar)(unsigned char)*text;
  out[n] = 0;
  return n;
}

static size_t AppendText(CxChar *out, size_t n, const CxChar *text) {
  for (; *text && n + 1 < kMessageUnits; ++text) out[n++] = *text;
  out[n] = 0;
  return n;
}

static void Say(const char *prefix, const CxChar *text) {
  CxChar message[kMessageUnits];
  size_t n = AppendAscii(message, 0, prefix);
  if (text) AppendText(message, n, text);
  CxSystemMessage(message);
}

static int IsAscii(const CxChar *text, const char *ascii) {
  for (; *text && *ascii; ++text, ++ascii)
    if (*text != (CxChar)(unsigned char)*ascii) return 0;
  return *text == 0 && *ascii == 0;
}

/* Fills the build date and time of the library's plug-in information. */
static void CXCALLBACK FillBuildDate(char *buildDate, char *buildTime) {
  snprintf(buildDate, CX_BUILD_DATE_BYTES, "%s", __DATE__);
  snprintf(buildTime, CX_BUILD_DATE_BYTES, "%s", __TIME__);
}

static long LittleEndianI32(const unsigned char *p) {
  return (long)(int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

/* The record is two little-endian int32 words: version, edition. */
static void ReportVersion(void) {
  unsigned char record[CX_VERSION_INFO_BYTES];
  const int32_t rc = CxSystemGetVersion(record);
  char line[96];
  if (rc == CX_OK)
    snprintf(line, sizeof line, "user plug-in: server version %ld, edition %ld", LittleEndianI32(record),
             LittleEndianI32(record + 4));
  else
    snprintf(line, sizeof line, "user plug-in: version query failed with %d", (int)rc);
  Say(line, NULL);
}

USER_PLUGIN_EXPORT void CXCALLBACK Init(void *module) {
  (void)module; /* the handle of libcxplugin; the linked functions need none */
  CxCallbackGetBuildDate(FillBuildDate);
  Say("user plug-in: ready", NULL);
}

USER_PLUGIN_EXPORT void CXCALLBACK Command(const CxChar *text) {
  Say("user plug-in: ", text);
  if (IsAscii(text, "version")) ReportVersion();
}

USER_PLUGIN_EXPORT void CXCALLBACK Done(void) {
  /* The file is unloaded next: the library must not keep our callback. */
  CxCallbackGetBuildDate(NULL);
  Say("user plug-in: done", NULL);
}
