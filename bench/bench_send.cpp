// Free-text command frames through CxSendCommand over loopback, against
// send() of the same frame bytes on a plain socket, each to a sink of its
// own. Loopback send costs drift by tens of percent within a second, so the
// two alternate in batches inside one benchmark, each batch timed on its
// own; a batch ends when its sink has every frame of it, so neither side is
// timed into a socket buffer alone.
#include <chrono>
#include <cstdio>
#include <vector>

#include "compare.h"
#include "cxplugin.h"
#include "link/wire.h"
#include "loopback.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char16_t kText[] = u"object 12 position 1.0 2.0 3.0 x";
constexpr std::size_t kTextUnits = sizeof kText / 2 - 1;
static_assert(kTextUnits == 32);
// Head, command header, the text, its terminator and one more zero unit.
constexpr std::size_t kFrameBytes = 16 + 16 + 2 * (kTextUnits + 2);
constexpr int kFramesPerBatch = 200;
constexpr int kSinkTimeoutMs = 5000;
constexpr int32_t kFreeTextCode = 241;

// The frame CxSendCommand sends with plug-in number 0, which the sink
// assigns: sender 2. The sequence is set per frame.
std::vector<uint8_t> FreeTextFrame() {
  std::vector<uint8_t> f(kFrameBytes);
  cx::ByteWriter put(f.data(), f.size());
  put.U32(0, cx::kSyncWord);
  put.U32(4, kFrameBytes);
  put.I32(16, kFreeTextCode);
  put.I32(24, 2);
  put.Text(32, kText, 2 * (kTextUnits + 1));
  return f;
}

// Runs one batch through send, which returns false on failure, and adds its
// time to total; false when a frame failed or did not reach the sink.
template <typename Send>
bool TimedBatch(Send&& send, const cxbench::LoopbackServer& sink, uint64_t& expected, Clock::duration& total) {
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < kFramesPerBatch; ++i)
    if (!send()) return false;
  expected += kFramesPerBatch;
  const bool arrived = sink.WaitForFrames(expected, kSinkTimeoutMs);
  total += Clock::now() - start;
  return arrived;
}

void BM_SendCommandVsRawSend(benchmark::State& state) {
  cxbench::LoopbackServer librarySink(cxbench::LoopbackServer::Mode::Sink);
  cxbench::LoopbackServer rawSink(cxbench::LoopbackServer::Mode::Sink);
  const int fd = cxbench::ConnectLoopback(rawSink.port());
  if (fd < 0 || CxConnect(u"127.0.0.1", librarySink.port(), u"bench") != 0) {
    cxbench::CloseSocket(fd);
    state.SkipWithError("connect failed");
    return;
  }
  std::vector<uint8_t> frame = FreeTextFrame();
  uint32_t sequence = 0;
  const auto sendCommand = [] { return CxSendCommand(kText) == 0; };
  const auto sendRaw = [&] {
    cx::PutU32(frame.data() + 12, sequence++);
    return cxbench::SendAll(fd, frame.data(), frame.size());
  };
  uint64_t libraryFrames = 1;  // the connect request
  uint64_t rawFrames = 0;
  Clock::duration libraryTime{};
  Clock::duration rawTime{};
  for (auto _ : state) {
    if (!TimedBatch(sendCommand, librarySink, libraryFrames, libraryTime) ||
        !TimedBatch(sendRaw, rawSink, rawFrames, rawTime)) {
      state.SkipWithError("frames lost");
      break;
    }
  }
  CxDisconnect();
  cxbench::CloseSocket(fd);
  const double frames = static_cast<double>(state.iterations()) * kFramesPerBatch;
  const double library = frames / std::chrono::duration<double>(libraryTime).count();
  const double raw = frames / std::chrono::duration<double>(rawTime).count();
  state.counters["CxSendCommand_per_s"] = library;
  state.counters["raw_send_per_s"] = raw;
  state.counters["ratio"] = library / raw;
}

BENCHMARK(BM_SendCommandVsRawSend)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  cxbench::Recorder recorder;
  if (!cxbench::RunBenchmarks(argc, argv, recorder)) return 1;
  const auto subject = recorder.Counter("BM_SendCommandVsRawSend", "CxSendCommand_per_s");
  const auto baseline = recorder.Counter("BM_SendCommandVsRawSend", "raw_send_per_s");
  const auto ratio = recorder.Counter("BM_SendCommandVsRawSend", "ratio");
  if (!subject || !baseline || !ratio) {
    std::fputs("no comparison: a benchmark did not run or failed\n", stderr);
    return 1;
  }
  std::printf("CxSendCommand %.0f frames/s, raw send() %.0f frames/s, ratio %.2f (goal >= 0.9)\n",
              *subject, *baseline, *ratio);
  return 0;
}
