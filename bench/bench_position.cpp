// CxObjectPosition calls over loopback, against send() of the same frames on
// a plain socket, in alternating batches. Both connections go to one sink
// thread. The raw side sends the library's own frame as the sink received
// it, the sequence changed per frame. A batch ends when the sink has every
// frame of it, so neither side is timed into a socket buffer alone.
#include <cstdio>
#include <vector>

#include "batch.h"
#include "compare.h"
#include "cxplugin.h"
#include "link/wire.h"
#include "loopback.h"

namespace {

constexpr int32_t kObject = 12;
constexpr int kCallsPerBatch = 200;
constexpr int kSinkTimeoutMs = 5000;
constexpr std::size_t kSequenceOffset = 12;

bool MovePosition() { return CxObjectPosition(kObject, 1.0, 2.0, 3.0, 0, 1.5f, 0.0f, 0.0f) == CX_OK; }

void BM_ObjectPositionVsRawSend(benchmark::State& state) {
  cxbench::LoopbackServer sink(cxbench::LoopbackServer::Mode::Sink, {.number = 0, .replyTail = {}, .clients = 2});
  const int fd = cxbench::ConnectLoopback(sink.port());
  if (fd < 0 || CxConnect(u"127.0.0.1", sink.port(), u"bench") != CX_OK) {
    cxbench::CloseSocket(fd);
    state.SkipWithError("connect failed");
    return;
  }
  std::vector<uint8_t> frame;
  if (MovePosition()) frame = sink.FirstCommand(kSinkTimeoutMs);
  if (frame.empty()) {
    CxDisconnect();
    cxbench::CloseSocket(fd);
    state.SkipWithError("no position frame reached the sink");
    return;
  }

  uint32_t sequence = 0;
  const auto sendRaw = [&] {
    cx::PutU32(frame.data() + kSequenceOffset, sequence++);
    return cxbench::SendAll(fd, frame.data(), frame.size());
  };
  uint64_t frames = 2;  // the connect request and the first call
  const auto arrived = [&] {
    frames += kCallsPerBatch;
    return sink.WaitForFrames(frames, kSinkTimeoutMs);
  };
  const cxbench::BatchTimes times =
      cxbench::AlternateBatches(state, kCallsPerBatch, MovePosition, sendRaw, arrived, "a call failed or frames were lost");
  CxDisconnect();
  cxbench::CloseSocket(fd);
  const double calls = static_cast<double>(state.iterations()) * kCallsPerBatch;
  const double library = cxbench::PerSecond(calls, times.subject);
  const double raw = cxbench::PerSecond(calls, times.baseline);
  state.counters["CxObjectPosition_per_s"] = library;
  state.counters["raw_send_per_s"] = raw;
  state.counters["ratio"] = library / raw;
  state.counters["frame_bytes"] = static_cast<double>(frame.size());
}

BENCHMARK(BM_ObjectPositionVsRawSend)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  cxbench::Recorder recorder;
  if (!cxbench::RunBenchmarks(argc, argv, recorder)) return 1;
  const bool compared =
      cxbench::PrintComparison(recorder, {"BM_ObjectPositionVsRawSend", "CxObjectPosition_per_s", "CxObjectPosition",
                                          "raw_send_per_s", "raw send() of its frame", "frames/s", 0, "goal >= 0.9"});
  if (const auto bytes = recorder.Counter("BM_ObjectPositionVsRawSend", "frame_bytes"))
    std::printf("frame: %.0f bytes\n", *bytes);
  return compared ? 0 : 1;
}
