// cxsim's view. Throughput: position commands a client gets through cxsim
// with its window open and animating (--view, on Qt's offscreen platform
// when there is no display; every command is a half-second move, so the
// dots are always on their way and the window redraws 60 times a second),
// against cxsim without the view; the two run
// side by side and alternate in batches, each batch ending with a query
// whose answer shows the server has handled it all. Render: one dome
// picture of 4999 dots and 64 slides with pictures at 1024 pixels, against
// the 33.3 ms of one frame at 30 Hz.
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "batch.h"
#include "compare.h"
#include "decode/trace.h"
#include "dome_renderer.h"
#include "frames.h"
#include "link/wire.h"
#include "loopback.h"
#include "support/sim_process.h"

namespace {

using namespace std::chrono_literals;

constexpr int32_t kPositionCode = 35;
constexpr int32_t kStateQueryCode = 231;
constexpr int32_t kDotCode = 6;
constexpr int32_t kMovingObjects = 200;
constexpr int kCommandsPerBatch = 2000;
constexpr double kFrameMs = 1000.0 / 30.0;
constexpr double kMoveSeconds = 0.5;  // first duration of every position command

// A cxsim process and a raw client connection to it.
struct Sim {
  cxtest::SimProcess process;
  int fd = -1;
  uint32_t sequence = 0;
  std::vector<uint8_t> batch;
  bool Start(const std::vector<std::string>& args, std::string& error) {
    if (!process.Start(CXSIM_PATH, args, 10s, error)) return false;
    fd = cxbench::ConnectLoopback(process.port());
    return fd >= 0;
  }
  ~Sim() { cxbench::CloseSocket(fd); }
};

std::vector<uint8_t> Frame(int32_t code, uint32_t sequence) {
  std::vector<uint8_t> f(cx::decode::RequiredLength(code), 0);
  cx::ByteWriter put(f.data(), f.size());
  put.U32(0, cx::kSyncWord);
  put.U32(4, static_cast<uint32_t>(f.size()));
  put.U32(12, sequence);
  put.I32(16, code);
  put.I32(24, 2);
  return f;
}

// Makes the moving objects dots, then builds one batch of position
// commands that walks them around the sky.
bool Prepare(Sim& sim) {
  std::vector<uint8_t> kinds;
  for (int32_t n = 1; n <= kMovingObjects; ++n) {
    auto f = Frame(kDotCode, sim.sequence++);
    cx::ByteWriter(f.data(), f.size()).I32(32, n);
    kinds.insert(kinds.end(), f.begin(), f.end());
  }
  for (int i = 0; i < kCommandsPerBatch; ++i) {
    auto f = Frame(kPositionCode, sim.sequence++);
    cx::ByteWriter put(f.data(), f.size());
    put.I32(32, i % kMovingObjects + 1);
    put.I32(36, 1);
    put.F64(40, 5.0 * std::sin(i * 0.01));
    put.F64(48, 6.0);
    put.F64(56, 5.0 * std::cos(i * 0.01));
    put.F64(72, kMoveSeconds);
    sim.batch.insert(sim.batch.end(), f.begin(), f.end());
  }
  return cxbench::SendAll(sim.fd, kinds.data(), kinds.size());
}

// One state query, waited for: every frame before it has been handled.
bool Settle(Sim& sim) {
  const uint32_t sequence = sim.sequence++;
  auto q = Frame(kStateQueryCode, sequence);
  if (!cxbench::SendAll(sim.fd, q.data(), q.size())) return false;
  for (;;) {
    uint8_t head[8];
    if (!cxbench::ReceiveAll(sim.fd, head, sizeof head)) return false;
    const uint32_t length = cx::GetU32(head + 4);
    if (length < 12 || length > 8192) return false;
    std::vector<uint8_t> rest(length - sizeof head);
    if (!cxbench::ReceiveAll(sim.fd, rest.data(), rest.size())) return false;
    if (cx::GetU32(rest.data()) == sequence) return true;
  }
}

void BM_ThroughputWindowVsNoView(benchmark::State& state) {
  Sim window;
  Sim plain;
  std::string error;
  if (!window.Start({"--view", "--no-control"}, error) || !plain.Start({"--no-control"}, error) || !Prepare(window) ||
      !Prepare(plain)) {
    state.SkipWithError(("cxsim did not start: " + error).c_str());
    return;
  }
  const auto send = [](Sim& sim) {
    return [&sim] { return cxbench::SendAll(sim.fd, sim.batch.data(), sim.batch.size()) && Settle(sim); };
  };
  // Each step is a whole batch of commands and its query.
  const cxbench::BatchTimes times = cxbench::AlternateBatches(state, 1, send(window), send(plain), "send failed");
  const double commands = static_cast<double>(state.iterations()) * kCommandsPerBatch;
  state.counters["window_per_s"] = cxbench::PerSecond(commands, times.subject);
  state.counters["no_view_per_s"] = cxbench::PerSecond(commands, times.baseline);
  state.counters["ratio"] = state.counters["window_per_s"] / state.counters["no_view_per_s"];
}

void BM_Render4999Dots64Slides(benchmark::State& state) {
  QTemporaryDir dir;
  cxsim::DomeSnapshot snapshot;
  std::vector<std::u16string> pictures;
  for (int i = 0; i < 4; ++i) {
    QImage picture(320, 240, QImage::Format_RGB32);
    picture.fill(QColor::fromHsv(i * 90, 200, 230));
    const QString file = dir.filePath(QStringLiteral("slide%1.png").arg(i));
    picture.save(file);
    pictures.push_back(file.toStdU16String());
  }
  for (int32_t n = 1; n <= 4999; ++n) {
    cxsim::DomeObject o;
    o.number = n;
    const double az = n * 2.39996, el = std::asin(std::fmod(n * 0.618034, 1.0));
    o.world = {std::sin(az) * std::cos(el), std::sin(el), std::cos(az) * std::cos(el)};
    if (n <= 64) {
      o.kind = cxsim::DomeKind::Slide;
      o.file = u"v:\\cx\\models\\vp\\slide_aspect_horiz.x";
      o.media = pictures[static_cast<std::size_t>(n) % pictures.size()];
    } else {
      o.kind = cxsim::DomeKind::Dot;
    }
    snapshot.objects.push_back(o);
  }
  cxsim::view::RenderOptions options;
  options.size = 1024;
  cxsim::view::RenderDome(snapshot, options);  // pictures loaded once, as a live view has them
  cxbench::Clock::duration total{};
  for (auto _ : state) {
    const auto start = cxbench::Clock::now();
    benchmark::DoNotOptimize(cxsim::view::RenderDome(snapshot, options));
    total += cxbench::Clock::now() - start;
  }
  const double ms = std::chrono::duration<double, std::milli>(total).count() / static_cast<double>(state.iterations());
  state.counters["render_ms"] = ms;
  state.counters["frame_ms"] = kFrameMs;
  state.counters["ratio"] = ms / kFrameMs;
}

BENCHMARK(BM_ThroughputWindowVsNoView)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Render4999Dots64Slides)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The window needs a platform; with no display, Qt's offscreen one.
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 0);
  cxbench::Recorder recorder;
  if (!cxbench::RunBenchmarks(argc, argv, recorder)) return 1;
  const bool throughput =
      cxbench::PrintComparison(recorder, {"BM_ThroughputWindowVsNoView", "window_per_s", "window animating",
                                          "no_view_per_s", "view off", "commands/s", 0, "goal >= 0.9"});
  const bool render = cxbench::PrintComparison(recorder, {"BM_Render4999Dots64Slides", "render_ms", "render",
                                                          "frame_ms", "one 30 Hz frame", "ms", 1, "goal <= 0.5"});
  return throughput && render ? 0 : 1;
}
