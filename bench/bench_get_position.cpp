// CxObjectGetPosition round trips over loopback, against a plain socket
// ping-pong of the same bytes: send the library's own request (as its echo
// server received it, the sequence changed per round trip) and block until
// the whole reply is read. Both connections go to one echo thread, which
// answers each with the state reply the stand-in server sends: 80 bytes, the
// fields up to the third value at frame offset 52 (its data are 52 bytes
// from offset 28). The two alternate in short batches. The comparison runs
// twice: as the machine is, and with every processor kept busy by a
// spinning thread of this process for its whole length.
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "batch.h"
#include "compare.h"
#include "cxplugin.h"
#include "link/wire.h"
#include "loopback.h"

namespace {

constexpr int32_t kObject = 12;
constexpr std::size_t kReplyBytes = cx::kInboundDataOffset + 52;
constexpr std::size_t kTailOffset = 32;  // where the echo server's reply tail starts
constexpr double kX = 1.0;               // x is the one axis no handedness setting moves
constexpr int kRoundTripsPerBatch = 20;
constexpr int kEchoTimeoutMs = 5000;
constexpr std::size_t kSequenceOffset = 12;

// The reply fields behind the number word: state word 0, then three values.
std::vector<uint8_t> StateReplyTail() {
  std::vector<uint8_t> tail(kReplyBytes - kTailOffset);
  cx::ByteWriter put(tail.data(), tail.size());
  put.F64(36 - kTailOffset, kX);
  put.F64(44 - kTailOffset, 2.0);
  put.F64(52 - kTailOffset, 3.0);
  return tail;
}

bool GetPosition() {
  double x = 0, y = 0, z = 0;
  return CxObjectGetPosition(kObject, &x, &y, &z) == CX_OK && x == kX;
}

// One spinning thread per processor while it lives.
class BusyProcessors {
 public:
  BusyProcessors() {
    const unsigned n = std::thread::hardware_concurrency();
    for (unsigned i = 0; i < (n ? n : 1); ++i)
      spinners_.emplace_back([this] {
        while (!stop_.load(std::memory_order_relaxed)) {
        }
      });
  }
  ~BusyProcessors() {
    stop_ = true;
    for (auto& t : spinners_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> spinners_;
};

void RoundTrips(benchmark::State& state);

void BM_GetPositionVsPingPong(benchmark::State& state) { RoundTrips(state); }
void BM_GetPositionVsPingPongLoaded(benchmark::State& state) {
  BusyProcessors busy;
  RoundTrips(state);
}

void RoundTrips(benchmark::State& state) {
  cxbench::LoopbackServer echo(cxbench::LoopbackServer::Mode::Echo,
                               {.number = 0, .replyTail = StateReplyTail(), .clients = 2});
  const int fd = cxbench::ConnectLoopback(echo.port());
  if (fd < 0 || CxConnect(u"127.0.0.1", echo.port(), u"bench") != CX_OK) {
    cxbench::CloseSocket(fd);
    state.SkipWithError("connect failed");
    return;
  }
  std::vector<uint8_t> request;
  if (GetPosition()) request = echo.FirstCommand(kEchoTimeoutMs);
  if (request.empty() || echo.replyBytes() != kReplyBytes) {
    CxDisconnect();
    cxbench::CloseSocket(fd);
    state.SkipWithError("the first query failed");
    return;
  }

  uint8_t reply[kReplyBytes];
  uint32_t sequence = 0;
  const auto pingPong = [&] {
    cx::PutU32(request.data() + kSequenceOffset, ++sequence);
    return cxbench::SendAll(fd, request.data(), request.size()) && cxbench::ReceiveAll(fd, reply, sizeof reply) &&
           cx::GetU32(reply + cx::kInboundSequenceOffset) == sequence;
  };
  const cxbench::BatchTimes times =
      cxbench::AlternateBatches(state, kRoundTripsPerBatch, GetPosition, pingPong, "round trip failed");
  CxDisconnect();
  cxbench::CloseSocket(fd);
  const double trips = static_cast<double>(state.iterations()) * kRoundTripsPerBatch;
  const double library = 1e6 / cxbench::PerSecond(trips, times.subject);
  const double raw = 1e6 / cxbench::PerSecond(trips, times.baseline);
  state.counters["CxObjectGetPosition_us"] = library;
  state.counters["ping_pong_us"] = raw;
  state.counters["ratio"] = library / raw;
  state.counters["request_bytes"] = static_cast<double>(request.size());
  state.counters["reply_bytes"] = static_cast<double>(kReplyBytes);
}

BENCHMARK(BM_GetPositionVsPingPong)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetPositionVsPingPongLoaded)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  cxbench::Recorder recorder;
  if (!cxbench::RunBenchmarks(argc, argv, recorder)) return 1;
  const char* const name = "BM_GetPositionVsPingPong";
  const bool compared =
      cxbench::PrintComparison(recorder, {name, "CxObjectGetPosition_us", "CxObjectGetPosition", "ping_pong_us",
                                          "raw ping-pong", "us per round trip", 1, "goal <= 1.05"});
  const bool loaded = cxbench::PrintComparison(recorder, {"BM_GetPositionVsPingPongLoaded", "CxObjectGetPosition_us",
                                                          "every processor busy: CxObjectGetPosition", "ping_pong_us",
                                                          "raw ping-pong", "us per round trip", 1, "goal <= 1.2"});
  const auto request = recorder.Counter(name, "request_bytes");
  const auto reply = recorder.Counter(name, "reply_bytes");
  if (request && reply) std::printf("request %.0f bytes, reply %.0f bytes\n", *request, *reply);
  return compared && loaded ? 0 : 1;
}
