// cxsim's view as users meet it: the `snapshot` line and --snapshot-at-exit
// of the real program with the library connected, the window on Qt's
// offscreen platform (in this process, over a real server and client, and
// the program with --view), and the window redrawing while a client floods
// the server.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>

#include "clock.h"
#include "cxplugin.h"
#include "dome_renderer.h"
#include "dome_window.h"
#include "link/text.h"
#include "server.h"
#include "support/sim_process.h"

namespace cxtest {
namespace {

using namespace std::chrono_literals;
constexpr double kDegree = 3.14159265358979323846 / 180.0;

// Windows of this test and of the cxsim it starts go to Qt's offscreen
// platform, never to a user's screen.
const bool kOffscreen = [] { return qputenv("QT_QPA_PLATFORM", "offscreen"); }();

// Made once and kept to the end: destroying it among the exit handlers
// would outlive parts of Qt it needs.
QApplication& App() {
  static int argc = 1;
  static char name[] = "dome_view_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = (static_cast<void>(kOffscreen), new QApplication(argc, argv));
  return *app;
}

// Runs Qt's events until done() holds or the timeout passes.
template <typename Done>
bool EventsUntil(Done done, std::chrono::milliseconds timeout = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

int32_t Connect(uint16_t port, const CxChar* name) { return CxConnect(CX_TEXT("127.0.0.1"), port, name); }

// A green dot at azimuth 90°, elevation 45°, and a query whose answer
// shows the server has read everything before it.
void PlaceGreenDot() {
  ASSERT_EQ(CxObjectDot(1, 0), 0);
  ASSERT_EQ(CxObjectColor(1, 0, 100, 0, 0), 0);
  ASSERT_EQ(CxObjectDotscale(1, 100, 0), 0);
  ASSERT_EQ(CxObjectPositionSpherical(1, 90, 45, 10, 0, 0, 0, 0), 0);
  double az = 0, el = 0, r = 0;
  ASSERT_EQ(CxObjectGetPositionSpherical(1, &az, &el, &r), 0);
}

QColor PixelAt(const QImage& image, double azimuth, double elevation) {
  const QPointF at = cxsim::view::DomePixel({azimuth * kDegree, elevation * kDegree}, image.width());
  return image.pixelColor(static_cast<int>(at.x()), static_cast<int>(at.y()));
}
QColor DotPixel(const QImage& image) { return PixelAt(image, 90, 45); }
const QColor kGreen(0, 255, 0);

TEST(DomeSnapshot, TheSnapshotLineWritesWhatTheClientPlaced) {
  QTemporaryDir dir;
  SimProcess sim;
  std::string error;
  ASSERT_TRUE(sim.Start(CXSIM_PATH, 5s, error)) << error;
  ASSERT_EQ(Connect(sim.port(), CX_TEXT("snapshot test")), 0);
  PlaceGreenDot();
  const std::string file = dir.filePath("dome.png").toStdString();
  ASSERT_TRUE(sim.Control("snapshot " + file + " 512"));
  std::string line;
  ASSERT_TRUE(sim.ReadLine(line, 10s));
  EXPECT_EQ(line, "snapshot " + file + " 512 written");
  const QImage image(QString::fromStdString(file));
  ASSERT_EQ(image.size(), QSize(512, 512));
  EXPECT_EQ(DotPixel(image), kGreen);
  CxDisconnect();
}

TEST(DomeSnapshot, AtExitThePictureOfTheLastState) {
  QTemporaryDir dir;
  const std::string file = dir.filePath("last.png").toStdString();
  SimProcess sim;
  std::string error;
  ASSERT_TRUE(sim.Start(CXSIM_PATH, {"--snapshot-at-exit", file}, 5s, error)) << error;
  ASSERT_EQ(Connect(sim.port(), CX_TEXT("exit test")), 0);
  PlaceGreenDot();
  CxDisconnect();
  ASSERT_TRUE(sim.Control("quit"));
  EXPECT_EQ(sim.WaitExit(10s), 0);
  const QImage image(QString::fromStdString(file));
  ASSERT_EQ(image.size(), QSize(1024, 1024));
  EXPECT_EQ(DotPixel(image), kGreen);
}

// A server on a thread of this process with a hub for the window, its
// state model on the clock given (the wall clock when none).
class LiveServer {
 public:
  explicit LiveServer(std::shared_ptr<const cxsim::Clock> clock = nullptr) {
    cxsim::ServerOptions options;
    options.port = 0;
    options.readControl = false;
    options.hub = hub;
    options.clock = std::move(clock);
    server_ = std::make_unique<cxsim::Server>(options);
    thread_ = std::thread([this] { server_->Run(); });
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (server_->BoundPort() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  }
  ~LiveServer() { Stop(); }
  void Stop() {
    if (!thread_.joinable()) return;
    cxsim::Server::RequestStop();
    thread_.join();
  }
  uint16_t port() const { return server_->BoundPort(); }

  std::shared_ptr<cxsim::SnapshotHub> hub = std::make_shared<cxsim::SnapshotHub>();

 private:
  std::unique_ptr<cxsim::Server> server_;
  std::thread thread_;
};

TEST(DomeWindow, OpensUpdatesAfterACommandAndCloses) {
  App();
  LiveServer server;
  ASSERT_NE(server.port(), 0);
  cxsim::view::DomeWindow window(server.hub);
  window.show();
  ASSERT_TRUE(EventsUntil([&] { return window.shownGeneration() > 0; }));
  EXPECT_NE(DotPixel(window.picture()), kGreen);

  ASSERT_EQ(Connect(server.port(), CX_TEXT("window test")), 0);
  PlaceGreenDot();
  EXPECT_TRUE(EventsUntil([&] { return DotPixel(window.picture()) == kGreen; }));
  CxDisconnect();

  server.Stop();
  EXPECT_TRUE(EventsUntil([&] { return !window.isVisible(); }));
}

// While the dot moves (on a clock the test sets) the server publishes
// unasked, at most 60 times a second, and the window draws the dot where
// it is; once the move is over the view goes quiet.
TEST(DomeWindow, AMoveIsDrawnAsItGoesAndTheViewIdlesAfterIt) {
  App();
  const auto clock = std::make_shared<cxsim::ManualClock>();
  LiveServer server(clock);
  ASSERT_NE(server.port(), 0);
  cxsim::view::DomeWindow window(server.hub);
  window.show();
  ASSERT_EQ(Connect(server.port(), CX_TEXT("move test")), 0);
  PlaceGreenDot();
  ASSERT_EQ(CxObjectPositionSpherical(1, 180, 45, 10, 0, 10.0f, 0, 0), 0);
  double az = 0, el = 0, r = 0;
  ASSERT_EQ(CxObjectGetPositionSpherical(1, &az, &el, &r), 0);
  EXPECT_NEAR(az, 90, 1e-9);

  const auto generation = [&] { return server.hub->Latest()->generation; };
  const uint64_t before = generation();
  const auto start = std::chrono::steady_clock::now();
  EventsUntil([] { return false; }, 500ms);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const uint64_t published = generation() - before;
  EXPECT_GE(published, 10u) << "in " << seconds << " s";
  EXPECT_LE(static_cast<double>(published), seconds * 60 + 2) << "in " << seconds << " s";

  clock->Set(5.0);
  EXPECT_TRUE(EventsUntil([&] { return PixelAt(window.picture(), 135, 45) == kGreen; }));
  clock->Set(10.0);
  EXPECT_TRUE(EventsUntil([&] { return PixelAt(window.picture(), 180, 45) == kGreen; }));
  ASSERT_TRUE(EventsUntil([&] { return !server.hub->Latest()->moving; }));
  const uint64_t settled = generation();
  EventsUntil([] { return false; }, 300ms);
  EXPECT_EQ(generation(), settled);
  CxDisconnect();
  server.Stop();
}

TEST(DomeWindow, TheProgramWithAWindowServesAndStops) {
  QTemporaryDir dir;
  SimProcess sim;
  std::string error;
  ASSERT_TRUE(sim.Start(CXSIM_PATH, {"--view"}, 10s, error)) << error;
  ASSERT_EQ(Connect(sim.port(), CX_TEXT("view program test")), 0);
  PlaceGreenDot();
  const std::string file = dir.filePath("view.png").toStdString();
  ASSERT_TRUE(sim.Control("snapshot " + file + " 256"));
  std::string line;
  ASSERT_TRUE(sim.ReadLine(line, 10s));
  EXPECT_EQ(line, "snapshot " + file + " 256 written");
  EXPECT_EQ(DotPixel(QImage(QString::fromStdString(file))), kGreen);
  CxDisconnect();
  ASSERT_TRUE(sim.Control("quit"));
  EXPECT_EQ(sim.WaitExit(10s), 0);
}

TEST(DomeWindowFlood, AFloodingClientIsServedWhileTheWindowRedraws) {
  App();
  LiveServer server;
  ASSERT_NE(server.port(), 0);
  cxsim::view::DomeWindow window(server.hub);
  window.show();
  ASSERT_TRUE(EventsUntil([&] { return window.shownGeneration() > 0; }));
  ASSERT_EQ(Connect(server.port(), CX_TEXT("flood")), 0);

  constexpr int32_t kObjects = 200;
  for (int32_t n = 1; n <= kObjects; ++n) ASSERT_EQ(CxObjectDot(n, 0), 0);
  std::atomic<bool> done{false};
  std::atomic<long> sent{0};
  std::atomic<int32_t> failed{0};
  std::thread flood([&] {
    const auto until = std::chrono::steady_clock::now() + 2s;
    for (long step = 0; std::chrono::steady_clock::now() < until; ++step) {
      const int32_t n = static_cast<int32_t>(step % kObjects) + 1;
      if (const int32_t e = CxObjectPositionSpherical(n, static_cast<double>(step % 360), 30, 10, 0, 0, 0, 0))
        failed = e;
      ++sent;
    }
    double az = 0, el = 0, r = 0;
    if (const int32_t e = CxObjectGetPositionSpherical(1, &az, &el, &r)) failed = e;
    done = true;
  });
  const uint64_t before = window.shownGeneration();
  EXPECT_TRUE(EventsUntil([&] { return done.load(); }, 30s));
  flood.join();
  EXPECT_EQ(failed, 0);
  EXPECT_GT(sent, 1000);
  // Redrawn all along, at most as often as the hub publishes.
  EXPECT_GT(window.shownGeneration() - before, 10u);
  CxDisconnect();
  server.Stop();
}

}  // namespace
}  // namespace cxtest
