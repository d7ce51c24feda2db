// Entry points for a host that loads the library as one of its plug-ins.
// Frames go out through the host's "ReceiveFromClient"; the host hands
// inbound frames to ReceiveFromServer (dispatch.cpp).
#include "cxplugin.h"
#include "link/adapter.h"
#include "link/link.h"
#include "link/notifications.h"

namespace {
constexpr float kLibraryVersion = 3.5f;
}  // namespace

void CXCALLBACK SetPluginNumber(int32_t pluginNumber) { cx::SetPluginNumberValue(pluginNumber); }

float CXCALLBACK GetPluginVersion(void) { return kLibraryVersion; }

int32_t CXCALLBACK Connect(void) { return cx::StartAdapter(); }

// With no socket the disconnect registration is the in-process one; the
// adapter's finish routine is its callback.
void CXCALLBACK Disconnect(void) { cx::Announce(cx::Event::Disconnect); }
