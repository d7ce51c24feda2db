// cxsim with the view: `snapshot` lines and --snapshot-at-exit write PNG
// pictures on a writer thread; --view runs the server on a thread of its
// own and the window on the main thread, which Qt wants.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "control.h"
#include "dome_window.h"
#include "qt_log.h"
#include "run.h"
#include "snapshot_writer.h"

namespace cxsim {
namespace {

bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

}  // namespace

bool ViewBuilt() { return true; }

int RunCxsim(ServerOptions server, const ViewOptions& view) {
  if (view.window && !HasDisplay()) {
    std::fputs("cxsim: --view needs a display (DISPLAY or WAYLAND_DISPLAY; QT_QPA_PLATFORM=offscreen for none)\n",
               stderr);
    return 2;
  }
  view::SnapshotWriter writer;
  server.writeSnapshot = [&writer](std::shared_ptr<const DomeSnapshot> state, const std::string& file, uint32_t size) {
    writer.Submit(std::move(state), file, size);
  };
  const auto atExit = [&](const Server& stopped) {
    if (view.exitSnapshot.empty()) return;
    writer.Submit(std::make_shared<DomeSnapshot>(stopped.Snapshot()), view.exitSnapshot, kDefaultSnapshotSize);
  };

  if (!view.window) {
    Server plain(std::move(server));
    const int status = plain.Run();
    atExit(plain);
    writer.Finish();
    return status;
  }

  int argc = 1;
  char name[] = "cxsim";
  char* argv[] = {name, nullptr};
  view::RouteQtMessagesToLog();
  QApplication app(argc, argv);
  if (!server.hub) server.hub = std::make_shared<SnapshotHub>();  // --http may have made it
  const std::shared_ptr<SnapshotHub> hub = server.hub;
  Server live(std::move(server));
  int status = 0;
  std::thread serving([&] {
    status = live.Run();
    hub->Close();  // also when it could not listen
  });
  view::DomeWindow window(hub);
  window.show();
  app.exec();
  // The window closed by its user stops the server too.
  Server::RequestStop();
  serving.join();
  atExit(live);
  writer.Finish();
  return status;
}

}  // namespace cxsim
