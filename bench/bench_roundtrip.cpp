// Request/reply through SendAndWait (ObjectNumberByName: a 140-byte request,
// a 32-byte reply), against a plain socket ping-pong of the same sizes: send
// 140 bytes, block until the 32-byte answer is read. Each has an echo server
// of its own on loopback. As in bench_send, the two alternate in short
// batches inside one benchmark, each batch timed on its own, so that drift
// in loopback latency falls on both alike.
#include <chrono>
#include <cstdio>

#include "compare.h"
#include "cxplugin.h"
#include "link/link.h"
#include "link/wire.h"
#include "loopback.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kObjectNumber = 7;
constexpr std::size_t kRequestBytes = 16 + 124;
constexpr std::size_t kReplyBytes = 32;
constexpr int32_t kObjectByNameCode = 244;
constexpr int kRoundTripsPerBatch = 20;

// Runs one batch of round trips, each returning false on failure, and adds
// its time to total.
template <typename RoundTrip>
bool TimedBatch(RoundTrip&& roundTrip, Clock::duration& total) {
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < kRoundTripsPerBatch; ++i)
    if (!roundTrip()) return false;
  total += Clock::now() - start;
  return true;
}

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

  Clock::duration libraryTime{};
  Clock::duration rawTime{};
  for (auto _ : state) {
    if (!TimedBatch(sendAndWait, libraryTime) || !TimedBatch(pingPong, rawTime)) {
      state.SkipWithError("round trip failed");
      break;
    }
  }
  CxDisconnect();
  cxbench::CloseSocket(fd);
  const double trips = static_cast<double>(state.iterations()) * kRoundTripsPerBatch;
  const double library = std::chrono::duration<double, std::micro>(libraryTime).count() / trips;
  const double raw = std::chrono::duration<double, std::micro>(rawTime).count() / trips;
  state.counters["SendAndWait_us"] = library;
  state.counters["ping_pong_us"] = raw;
  state.counters["ratio"] = library / raw;
}

BENCHMARK(BM_SendAndWaitVsPingPong)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  cxbench::Recorder recorder;
  if (!cxbench::RunBenchmarks(argc, argv, recorder)) return 1;
  const auto subject = recorder.Counter("BM_SendAndWaitVsPingPong", "SendAndWait_us");
  const auto baseline = recorder.Counter("BM_SendAndWaitVsPingPong", "ping_pong_us");
  const auto ratio = recorder.Counter("BM_SendAndWaitVsPingPong", "ratio");
  if (!subject || !baseline || !ratio) {
    std::fputs("no comparison: a benchmark did not run or failed\n", stderr);
    return 1;
  }
  std::printf("SendAndWait %.1f us, raw ping-pong %.1f us per round trip, ratio %.2f (goal <= 1.3)\n",
              *subject, *baseline, *ratio);
  return 0;
}
