// Request/reply through SendAndWait (ObjectNumberByName: a 140-byte request,
// a 32-byte reply), against a plain socket ping-pong of the same sizes: send
// 140 bytes, block until the 32-byte answer is read. Each has an echo server
// of its own on loopback. As in bench_send, the two alternate in short
// batches inside one benchmark, each batch timed on its own, so that drift
// in loopback latency falls on both alike.
#include "batch.h"
#include "compare.h"
#include "cxplugin.h"
#include "link/link.h"
#include "link/wire.h"
#include "loopback.h"

namespace {

constexpr uint32_t kObjectNumber = 7;
constexpr std::size_t kRequestBytes = 16 + 124;
constexpr std::size_t kReplyBytes = 32;
constexpr int32_t kObjectByNameCode = 244;
constexpr int kRoundTripsPerBatch = 20;

void BM_SendAndWaitVsPingPong(benchmark::State& state) {
  cxbench::LoopbackServer libraryEcho(cxbench::LoopbackServer::Mode::Echo, kObjectNumber);
  cxbench::LoopbackServer rawEcho(cxbench::LoopbackServer::Mode::Echo, kObjectNumber);
  const int fd = cxbench::ConnectLoopback(rawEcho.port());
  if (fd < 0 || CxConnect(u"127.0.0.1", libraryEcho.port(), u"bench") != 0) {
    cxbench::CloseSocket(fd);
    state.SkipWithError("connect failed");
    return;
  }
  // The same request bytes as ObjectNumberByName's, the sequence changed
  // per round trip; the answer must echo it, as SendAndWait requires.
  uint8_t request[kRequestBytes] = {};
  cx::ByteWriter put(request, sizeof request);
  put.U32(0, cx::kSyncWord);
  put.U32(4, kRequestBytes);
  put.I32(16, kObjectByNameCode);
  put.I32(24, 2);
  put.I32(32, 1);
  put.Text(36, u"Earth", 104);
  uint8_t reply[kReplyBytes];
  uint32_t sequence = 0;
  const auto pingPong = [&] {
    put.U32(12, ++sequence);
    return cxbench::SendAll(fd, request, sizeof request) && cxbench::ReceiveAll(fd, reply, sizeof reply) &&
           cx::GetU32(reply + cx::kInboundSequenceOffset) == sequence;
  };
  const auto sendAndWait = [] { return cx::ObjectNumberByName(u"Earth") == static_cast<int32_t>(kObjectNumber); };

  const cxbench::BatchTimes times =
      cxbench::AlternateBatches(state, kRoundTripsPerBatch, sendAndWait, pingPong, "round trip failed");
  CxDisconnect();
  cxbench::CloseSocket(fd);
  const double trips = static_cast<double>(state.iterations()) * kRoundTripsPerBatch;
  const double library = 1e6 / cxbench::PerSecond(trips, times.subject);
  const double raw = 1e6 / cxbench::PerSecond(trips, times.baseline);
  state.counters["SendAndWait_us"] = library;
  state.counters["ping_pong_us"] = raw;
  state.counters["ratio"] = library / raw;
}

BENCHMARK(BM_SendAndWaitVsPingPong)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  cxbench::Recorder recorder;
  if (!cxbench::RunBenchmarks(argc, argv, recorder)) return 1;
  return cxbench::PrintComparison(recorder, {"BM_SendAndWaitVsPingPong", "SendAndWait_us", "SendAndWait",
                                             "ping_pong_us", "raw ping-pong", "us per round trip", 1, "goal <= 1.05"})
             ? 0
             : 1;
}
