// cxsim render against real time: the example show (examples/show) is
// recorded once by a loopback server that answers as cxsim does and keeps
// every frame with its time, then rendered at 30 frames a second
// as H.264 video, encoding included, at 1024 and at 2048 pixels. The
// ratio is seconds of show rendered per second taken.
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "batch.h"
#include "capture_file.h"
#include "compare.h"
#include "frames.h"
#include "link/frame_assembler.h"
#include "link/wire.h"
#include "loopback.h"
#include "replies.h"
#include "show_render.h"

namespace {

constexpr double kFps = 30.0;

struct Recording {
  QTemporaryDir dir;  // the show's pictures, which the slides show
  std::vector<cxsim::CapturedFrame> frames;
  std::string error;
};

// Answers one client on loopback as cxsim does, keeping every frame both
// ways with its time, until the client closes.
std::vector<cxsim::CapturedFrame> Serve(int listener) {
  std::vector<cxsim::CapturedFrame> frames;
  const int peer = ::accept(listener, nullptr, nullptr);
  if (peer < 0) return frames;
  cxsim::SimState state;
  cx::FrameAssembler assembler;
  const auto start = std::chrono::steady_clock::now();
  std::vector<uint8_t> buffer(64 * 1024);
  for (;;) {
    const ssize_t n = ::recv(peer, buffer.data(), buffer.size(), 0);
    if (n <= 0) break;
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    assembler.Feed(buffer.data(), static_cast<std::size_t>(n), [&](const uint8_t* frame, uint32_t length) {
      frames.push_back({t, 0, true, {frame, frame + length}});
      if (!cxsim::FrameFault(frame, length).empty()) return true;
      const cx::ByteReader request(frame, length);
      cxsim::RecordCommand(request, state);
      const cxsim::ReplyRow* row = cxsim::FindReply(request.I32(cxsim::kFromClientCode));
      if (!row) return true;
      const cxsim::ReplyContext ctx{request, state, 0};
      std::vector<uint8_t> reply = cxsim::BuildReply(*row, request.U32(cxsim::kFromClientSequence), ctx);
      frames.push_back({t, 0, false, reply});
      return cxbench::SendAll(peer, reply.data(), reply.size());
    });
  }
  cxbench::CloseSocket(peer);
  return frames;
}

// The example show against that server.
const Recording& ExampleShow() {
  static Recording r = [] {
    Recording rec;
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
      rec.error = "cannot listen on loopback";
      return rec;
    }
    const std::string command = std::string(CX_SHOW_PATH) + " 127.0.0.1 " + std::to_string(ntohs(a.sin_port)) + " " +
                                rec.dir.path().toStdString() + " 0 >/dev/null";
    int status = 0;
    std::thread show([&] { status = std::system(command.c_str()); });
    rec.frames = Serve(listener);
    show.join();
    cxbench::CloseSocket(listener);
    if (status != 0) rec.error = "the example show failed";
    return rec;
  }();
  return r;
}

void RenderExampleShow(benchmark::State& state, int size) {
  const Recording& show = ExampleShow();
  if (!show.error.empty() || show.frames.empty()) {
    state.SkipWithError(show.error.empty() ? "nothing recorded" : show.error.c_str());
    return;
  }
  QTemporaryDir out;
  cxsim::render::RenderSettings settings;
  settings.size = size;
  settings.fps = kFps;
  double shown = 0.0;
  cxbench::Clock::duration taken{};
  for (auto _ : state) {
    std::string error;
    const auto sink = cxsim::render::OpenSink(out.filePath("show.mp4").toStdString(), settings.size, kFps, error);
    int64_t frames = 0;
    const auto start = cxbench::Clock::now();
    const bool done = sink && cxsim::render::RenderShow(
                                  show.frames, settings, *sink, [&](int64_t n, int64_t) { frames = n; }, error);
    taken += cxbench::Clock::now() - start;
    if (!done) {
      state.SkipWithError(error.c_str());
      return;
    }
    shown += static_cast<double>(frames) / kFps;
  }
  const double seconds = std::chrono::duration<double>(taken).count();
  state.counters["show_s_per_s"] = shown / seconds;
  state.counters["real_time"] = 1.0;
  state.counters["ratio"] = shown / seconds;
}

void BM_Render1024(benchmark::State& state) { RenderExampleShow(state, 1024); }
void BM_Render2048(benchmark::State& state) { RenderExampleShow(state, 2048); }

BENCHMARK(BM_Render1024)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Render2048)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  cxbench::Recorder recorder;
  if (!cxbench::RunBenchmarks(argc, argv, recorder)) return 1;
  const bool small = cxbench::PrintComparison(recorder, {"BM_Render1024", "show_s_per_s", "render 1024x1024 at 30 fps",
                                                         "real_time", "real time", "s of show/s", 2, "goal >= 4"});
  const bool large = cxbench::PrintComparison(recorder, {"BM_Render2048", "show_s_per_s", "render 2048x2048 at 30 fps",
                                                         "real_time", "real time", "s of show/s", 2, "goal >= 1"});
  return small && large ? 0 : 1;
}
