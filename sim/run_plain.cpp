// cxsim without the view: the server alone.
#include <cstdio>

#include "run.h"

namespace cxsim {

bool ViewBuilt() { return false; }

int RunCxsim(ServerOptions server, const ViewOptions& view) {
  if (view.window || !view.exitSnapshot.empty()) {
    std::fputs("cxsim: built without the view (Qt 6): --view and --snapshot-at-exit are not available\n", stderr);
    return 2;
  }
  return Server(std::move(server)).Run();
}

}  // namespace cxsim
