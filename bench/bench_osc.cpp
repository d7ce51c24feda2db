// cxosc's figures, in one run:
// - sustained OSC messages per second from one UDP sender into commands,
//   every one counted at cxsim (its frames-received counter), against the
//   library called directly for the same command: the ratio;
// - OSC arrival to the frame on the wire (a loopback server sees it), p99;
// - a bundle tagged a few milliseconds ahead: when its frame arrives
//   against its tag, p99.
#include <arpa/inet.h>
#include <lo/lo.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cxplugin.h"
#include "loopback.h"
#include "support/sim_process.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// cxosc as a child, its "osc at HOST:PORT" line read.
class BridgeProcess {
 public:
  bool Start(uint16_t serverPort) {
    int out[2];
    if (::pipe(out) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string server = "127.0.0.1:" + std::to_string(serverPort);
    std::vector<std::string> args = {CXOSC_PATH, "--server", server, "--listen", "127.0.0.1:0"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, CXOSC_PATH, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) return false;
    file_ = ::fdopen(out[0], "r");
    char line[256];
    bool connected = false;
    while (!(port_ && connected) && std::fgets(line, sizeof line, file_)) {
      unsigned p = 0;
      if (std::sscanf(line, "osc at 127.0.0.1:%u", &p) == 1) port_ = static_cast<uint16_t>(p);
      if (std::strncmp(line, "connected to", 12) == 0) connected = true;
    }
    return port_ && connected;
  }
  ~BridgeProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (file_) std::fclose(file_);
  }
  uint16_t port() const { return port_; }

 private:
  pid_t pid_ = -1;
  FILE* file_ = nullptr;
  uint16_t port_ = 0;
};

std::vector<char> Serialise(lo_message m, const char* path) {
  std::size_t size = 0;
  void* bytes = lo_message_serialise(m, path, nullptr, &size);
  std::vector<char> out(static_cast<char*>(bytes), static_cast<char*>(bytes) + size);
  std::free(bytes);
  lo_message_free(m);
  return out;
}

std::vector<char> PositionMessage(int object) {
  lo_message m = lo_message_new();
  lo_message_add_int32(m, object);
  lo_message_add_double(m, 10.0);
  lo_message_add_double(m, 20.0);
  lo_message_add_double(m, 1.5);
  return Serialise(m, "/cx/object/position_spherical");
}

std::vector<char> BundleAt(std::chrono::system_clock::time_point at, int object) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
  lo_timetag tag;
  tag.sec = static_cast<uint32_t>(ns / 1000000000 + 2208988800LL);
  tag.frac = static_cast<uint32_t>((static_cast<uint64_t>(ns % 1000000000) << 32) / 1000000000u);
  lo_bundle b = lo_bundle_new(tag);
  lo_message m = lo_message_new();
  lo_message_add_int32(m, object);
  lo_message_add_double(m, 10.0);
  lo_message_add_double(m, 20.0);
  lo_message_add_double(m, 1.5);
  lo_bundle_add_message(b, "/cx/object/position_spherical", m);
  std::size_t size = 0;
  void* bytes = lo_bundle_serialise(b, nullptr, &size);
  std::vector<char> out(static_cast<char*>(bytes), static_cast<char*>(bytes) + size);
  std::free(bytes);
  lo_bundle_free_recursive(b);
  return out;
}

struct Udp {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  explicit Udp(uint16_t port) {
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval t{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
  }
  ~Udp() { ::close(fd); }
  void Send(const std::vector<char>& p) const {
    ::sendto(fd, p.data(), p.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }
  bool Receive() const {
    char buffer[2048];
    return ::recv(fd, buffer, sizeof buffer, 0) > 0;
  }
};

// cxsim's count of frames received (word 1 of its statistics), less the
// frame that asked.
uint32_t FramesAtSim() {
  unsigned char record[CX_SYSTEM_STATS_BYTES] = {};
  if (CxSystemGetStats(record) != CX_OK) return 0;
  uint32_t n = 0;
  std::memcpy(&n, record + 4, 4);
  return n;
}

// Polls cxsim until `count` frames beyond `base` (and the polls) arrived.
bool WaitAtSim(uint32_t base, uint32_t count, Clock::time_point& done) {
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  for (uint32_t polls = 1; Clock::now() < deadline; ++polls) {
    const uint32_t n = FramesAtSim();
    if (n - base >= count + polls) {
      done = Clock::now();
      return n - base == count + polls;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main() {
  constexpr uint32_t kMessages = 200000;
  constexpr uint32_t kWindow = 1000;  // messages between the sender's barriers

  cxtest::SimProcess sim;
  std::string error;
  if (!sim.Start(CXSIM_PATH, std::chrono::seconds(10), error)) {
    std::fprintf(stderr, "bench_osc: cxsim: %s\n", error.c_str());
    return 1;
  }
  const std::u16string host = u"127.0.0.1", name = u"bench";
  if (CxConnect(reinterpret_cast<const CxChar*>(host.c_str()), sim.port(),
                reinterpret_cast<const CxChar*>(name.c_str())) != CX_OK)
    return 1;
  BridgeProcess bridge;
  if (!bridge.Start(sim.port())) {
    std::fprintf(stderr, "bench_osc: cxosc did not start\n");
    return 1;
  }

  // Through the bridge: one sender, a barrier (the bridge's statistics,
  // answered after everything before it ran) every kWindow messages.
  const Udp udp(bridge.port());
  const std::vector<char> message = PositionMessage(5);
  lo_message statsQuery = lo_message_new();
  const std::vector<char> stats = Serialise(statsQuery, "/cx/bridge/stats");
  uint32_t base = FramesAtSim();
  Clock::time_point start = Clock::now(), done;
  // The answer to the barrier before is awaited after the next window is
  // sent, so that the bridge always has the next window to read.
  for (uint32_t sent = 0, barriers = 0; sent < kMessages || barriers > 0;) {
    if (sent < kMessages) {
      for (uint32_t k = 0; k < kWindow; ++k, ++sent) udp.Send(message);
      udp.Send(stats);
      ++barriers;
    }
    if (barriers > 1 || sent >= kMessages) {
      if (!udp.Receive()) {
        std::fprintf(stderr, "bench_osc: the bridge did not answer\n");
        return 1;
      }
      --barriers;
    }
  }
  const bool bridgeExact = WaitAtSim(base, kMessages, done);
  const double bridgeRate = kMessages / std::chrono::duration<double>(done - start).count();

  // The library directly, the same command.
  base = FramesAtSim();
  start = Clock::now();
  for (uint32_t k = 0; k < kMessages; ++k) CxObjectPositionSpherical(5, 10.0, 20.0, 1.5, 0, 0, 0, 0);
  const bool directExact = WaitAtSim(base, kMessages, done);
  const double directRate = kMessages / std::chrono::duration<double>(done - start).count();
  CxDisconnect();

  // Arrival to the wire, and bundles against their tags, at a loopback
  // server that timestamps each frame as it counts it.
  cxbench::LoopbackServer server(cxbench::LoopbackServer::Mode::Sink);
  BridgeProcess timed;
  if (!timed.Start(server.port())) return 1;
  server.WaitForFrames(1, 5000);  // the connect request
  const Udp to(timed.port());
  std::vector<double> wire, late;
  for (int k = 0; k < 3000; ++k) {
    const uint64_t before = server.frames();
    const auto sent = Clock::now();
    to.Send(message);
    while (server.frames() == before) {
    }
    if (k >= 100) wire.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
  }
  for (int k = 0; k < 1000; ++k) {
    const uint64_t before = server.frames();
    const auto tag = std::chrono::system_clock::now() + std::chrono::milliseconds(3);
    to.Send(BundleAt(tag, 5));
    while (server.frames() == before) {
    }
    late.push_back(std::chrono::duration<double, std::micro>(std::chrono::system_clock::now() - tag).count());
  }

  std::printf("through cxosc: %.0f messages/s, %s at cxsim\n", bridgeRate,
              bridgeExact ? "every one counted" : "NOT all counted");
  std::printf("library directly: %.0f commands/s, %s at cxsim\n", directRate,
              directExact ? "every one counted" : "NOT all counted");
  std::printf("ratio cxosc/direct: %.2f (goal >= 0.5, and >= 20000 messages/s)\n", bridgeRate / directRate);
  std::printf("OSC arrival to frame on the wire: p50 %.0f us, p99 %.0f us (goal p99 <= 1000 us)\n",
              Percentile(wire, 0.5), Percentile(wire, 0.99));
  std::printf("bundle frame against its tag: p50 %+.0f us, p99 %+.0f us, earliest %+.0f us (goal p99 within 1000 us)\n",
              Percentile(late, 0.5), Percentile(late, 0.99), Percentile(late, 0.0));
  // The same as comparison lines, for bench/run_all.sh's table.
  const double wire50 = Percentile(wire, 0.5), wire99 = Percentile(wire, 0.99);
  const double late50 = Percentile(late, 0.5), late99 = Percentile(late, 0.99);
  std::printf("through cxosc %.0f messages/s, library directly %.0f messages/s, ratio %.2f (goal >= 0.5)\n",
              bridgeRate, directRate, bridgeRate / directRate);
  std::printf(
      "through cxosc %.0f messages/s, library directly %.0f messages/s, ratio %.2f "
      "(goal: through cxosc >= 20000 messages/s)\n",
      bridgeRate, directRate, bridgeRate / directRate);
  std::printf("OSC arrival to frame on the wire p99 %.0f us, p50 %.0f us, ratio %.2f (goal: p99 <= 1000 us)\n", wire99,
              wire50, wire99 / wire50);
  std::printf("bundle frame after its tag p99 %.0f us, p50 %.0f us, ratio %.2f (goal: p99 <= 1000 us)\n", late99,
              late50, late99 / late50);
  return bridgeExact && directExact ? 0 : 1;
}
