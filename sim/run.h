// A run of cxsim: the server, and the optional view around it.
#pragma once

#include <string>

#include "server.h"

namespace cxsim {

struct ViewOptions {
  bool window = false;       // --view: the live dome in a window
  std::string exitSnapshot;  // --snapshot-at-exit FILE: the dome as PNG when cxsim stops
};

// False when cxsim was built without the view (no Qt 6).
bool ViewBuilt();

// Serves until stopped, with what the view options ask for; the process
// exit status. Built from view/run_view.cpp with the view, else run_plain.cpp.
int RunCxsim(ServerOptions server, const ViewOptions& view);

}  // namespace cxsim
