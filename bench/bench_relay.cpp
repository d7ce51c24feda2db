// Query round trips (a 32-byte system version request, its 36-byte reply)
// through cxsim --forward to a cxsim, against the same round trips straight
// to that cxsim. Both clients are plain sockets and alternate in short
// batches (batch.h), so the ratio is the relay's own cost: one more
// loopback hop and its decoding, with the relay's trace on.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "batch.h"
#include "compare.h"
#include "link/wire.h"
#include "loopback.h"

extern char** environ;

namespace {

constexpr int kRoundTripsPerBatch = 20;
constexpr std::size_t kRequestBytes = 32;
constexpr std::size_t kReplyBytes = 36;

// cxsim as a child, its standard output (the trace) going to a file as a
// field engineer's would, so no reader of a pipe takes turns with it.
class Cxsim {
 public:
  explicit Cxsim(std::vector<std::string> args) {
    char path[] = "/tmp/cxsim_bench_XXXXXX";
    const int out = ::mkstemp(path);
    if (out < 0) return;
    ::unlink(path);
    std::vector<std::string> words = {CXSIM_PATH, "--port", "0", "--no-control"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    if (::posix_spawn(&pid_, CXSIM_PATH, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The first line, "listening on HOST:PORT", within five seconds.
    std::string first;
    for (int i = 0; pid_ > 0 && i < 500 && first.find('\n') == std::string::npos; ++i) {
      char buf[256] = {};
      const ssize_t n = ::pread(out, buf, sizeof buf - 1, 0);
      first.assign(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
      if (first.find('\n') == std::string::npos) ::usleep(10000);
    }
    ::close(out);
    first = first.substr(0, first.find('\n'));
    if (first.rfind("listening on ", 0) == 0)
      port_ = static_cast<uint16_t>(std::stoul(first.substr(first.rfind(':') + 1)));
  }
  ~Cxsim() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  uint16_t port() const { return port_; }

 private:
  pid_t pid_ = -1;
  uint16_t port_ = 0;
};

bool RoundTrip(int fd, uint8_t* request, uint32_t& sequence) {
  cx::PutU32(request + 12, sequence++);
  uint8_t reply[kReplyBytes];
  return cxbench::SendAll(fd, request, kRequestBytes) && cxbench::ReceiveAll(fd, reply, sizeof reply);
}

void BM_RelayedVsDirectQuery(benchmark::State& state) {
  Cxsim far({});
  Cxsim relay({"--trace", "--forward", "127.0.0.1:" + std::to_string(far.port())});
  const int direct = far.port() ? cxbench::ConnectLoopback(far.port()) : -1;
  const int relayed = relay.port() ? cxbench::ConnectLoopback(relay.port()) : -1;
  if (direct < 0 || relayed < 0) {
    state.SkipWithError("cxsim did not start");
    return;
  }
  uint8_t request[kRequestBytes] = {};
  cx::ByteWriter put(request, sizeof request);
  put.U32(0, cx::kSyncWord);
  put.U32(4, kRequestBytes);
  put.I32(16, 246);
  put.I32(24, 2);
  uint32_t directSequence = 0, relayedSequence = 0;
  const cxbench::BatchTimes times = cxbench::AlternateBatches(
      state, kRoundTripsPerBatch, [&] { return RoundTrip(relayed, request, relayedSequence); },
      [&] { return RoundTrip(direct, request, directSequence); }, "round trip failed");
  cxbench::CloseSocket(direct);
  cxbench::CloseSocket(relayed);
  const double trips = static_cast<double>(state.iterations()) * kRoundTripsPerBatch;
  const double viaRelay = cxbench::PerSecond(trips, times.subject);
  const double straight = cxbench::PerSecond(trips, times.baseline);
  state.counters["relayed_per_s"] = viaRelay;
  state.counters["direct_per_s"] = straight;
  // Time per round trip through the relay over time per direct one.
  state.counters["ratio"] = straight / viaRelay;
}

BENCHMARK(BM_RelayedVsDirectQuery)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  cxbench::Recorder recorder;
  if (!cxbench::RunBenchmarks(argc, argv, recorder)) return 1;
  return cxbench::PrintComparison(recorder, {"BM_RelayedVsDirectQuery", "relayed_per_s", "through the relay",
                                             "direct_per_s", "direct", "round trips/s", 0, "time ratio, goal <= 2.2"})
             ? 0
             : 1;
}
