// Free-text command frames through CxSendCommand over loopback, against
// send() of the same frame bytes on a plain socket, both to one sink thread.
// The two alternate in batches (batch.h); a batch ends when the sink has
// every frame of it, so neither side is timed into a socket buffer alone.
#include <cstdio>
#include <vector>

#include "batch.h"
#include "compare.h"
#include "cxplugin.h"
#include "link/wire.h"
#include "loopback.h"

namespace {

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

void BM_SendCommandVsRawSend(benchmark::State& state) {
  cxbench::LoopbackServer sink(cxbench::LoopbackServer::Mode::Sink, {.number = 0, .replyTail = {}, .clients = 2});
  const int fd = cxbench::ConnectLoopback(sink.port());
  if (fd < 0 || CxConnect(u"127.0.0.1", sink.port(), u"bench") != 0) {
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
  uint64_t frames = 1;  // the connect request
  const auto arrived = [&] {
    frames += kFramesPerBatch;
    return sink.WaitForFrames(frames, kSinkTimeoutMs);
  };
  const cxbench::BatchTimes times =
      cxbench::AlternateBatches(state, kFramesPerBatch, sendCommand, sendRaw, arrived, "frames lost");
  CxDisconnect();
  cxbench::CloseSocket(fd);
  const double sent = static_cast<double>(state.iterations()) * kFramesPerBatch;
  const double library = cxbench::PerSecond(sent, times.subject);
  const double raw = cxbench::PerSecond(sent, times.baseline);
  state.counters["CxSendCommand_per_s"] = library;
  state.counters["raw_send_per_s"] = raw;
  state.counters["ratio"] = library / raw;
}

BENCHMARK(BM_SendCommandVsRawSend)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  cxbench::Recorder recorder;
  if (!cxbench::RunBenchmarks(argc, argv, recorder)) return 1;
  return cxbench::PrintComparison(recorder, {"BM_SendCommandVsRawSend", "CxSendCommand_per_s", "CxSendCommand",
                                             "raw_send_per_s", "raw send()", "frames/s", 0, "goal >= 0.9"})
             ? 0
             : 1;
}
