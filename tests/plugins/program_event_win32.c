/*
 * On Windows a library cannot leave a name to be resolved against the
 * program that loads it: CxTestPluginEvent forwards to the program's export
 * of that name, looked up at each call.
 */
#include <cxplugin.h>
#include <windows.h>

typedef void (*EventFunction)(const char *form, const char *event, const void *module, const CxChar *text);

void CxTestPluginEvent(const char *form, const char *event, const void *module, const CxChar *text) {
  EventFunction report = (EventFunction)(void (*)(void))GetProcAddress(GetModuleHandleW(NULL), "CxTestPluginEvent");
  if (report) report(form, event, module, text);
}
