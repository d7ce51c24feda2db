/*
 * A user plug-in for the adapter tests, built in three forms: with "Init",
 * "Command" and "Done", without "Init" (CXTEST_NO_INIT) and without
 * "Command" (CXTEST_NO_COMMAND). Each call, and the unloading of the file,
 * is reported to CxTestPluginEvent, which the test program exports; the
 * name resolves against it when the adapter loads this file (on Windows
 * through program_event_win32.c).
 */
#include <cxplugin.h>

#ifndef CXTEST_PLUGIN_FORM
#error "CXTEST_PLUGIN_FORM names the form"
#endif

extern void CxTestPluginEvent(const char *form, const char *event, const void *module, const CxChar *text);

/* The entry points, exported under their plain names. */
#if defined(_WIN32)
#define CXTEST_ENTRY __declspec(dllexport)
#else
#define CXTEST_ENTRY
#endif

#ifndef CXTEST_NO_INIT
CXTEST_ENTRY void CXCALLBACK Init(void *module) { CxTestPluginEvent(CXTEST_PLUGIN_FORM, "Init", module, 0); }
#endif

#ifndef CXTEST_NO_COMMAND
CXTEST_ENTRY void CXCALLBACK Command(const CxChar *text) {
  CxTestPluginEvent(CXTEST_PLUGIN_FORM, "Command", 0, text);
}
#endif

CXTEST_ENTRY void CXCALLBACK Done(void) { CxTestPluginEvent(CXTEST_PLUGIN_FORM, "Done", 0, 0); }

__attribute__((destructor)) static void Unloaded(void) {
  CxTestPluginEvent(CXTEST_PLUGIN_FORM, "unloaded", 0, 0);
}
