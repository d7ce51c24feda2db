// Loopback peers for the benchmarks: a server thread that takes one or two
// clients on 127.0.0.1, and a plain client socket for the raw baselines.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace cxbench {

// Serves its clients on one thread of its own. Every frame a client sends is
// collected by that client's frame assembler and counted. A connect request
// (code 240) is answered with plug-in number 0, so CxConnect succeeds; an
// echo server also answers every other frame. Answers are reply frames that
// echo the request's sequence and code and carry `number` at data offset 28,
// then `replyTail` from frame offset 32: 32 bytes long without a tail.
//
// A server for two clients lets a subject and its baseline share the one
// server thread, so that neither gains from where the scheduler puts it; it
// waits on poll() for both, where a one-client server blocks in recv(). The
// thread ends when every client it took has closed, or on destruction.
class LoopbackServer {
 public:
  enum class Mode { Sink, Echo };
  struct Options {
    uint32_t number = 0;
    std::vector<uint8_t> replyTail;
    int clients = 1;  // 1 or 2
  };

  explicit LoopbackServer(Mode mode, uint32_t number = 0) : LoopbackServer(mode, Options{number, {}, 1}) {}
  LoopbackServer(Mode mode, Options options);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // 0 when the server could not listen.
  uint16_t port() const { return port_; }
  // Frames from all clients together.
  uint64_t frames() const { return frames_.load(std::memory_order_acquire); }
  // Waits until `count` frames have arrived; false after timeoutMs.
  bool WaitForFrames(uint64_t count, int timeoutMs) const;
  std::size_t replyBytes() const { return reply_.size(); }

  // A copy of the first frame any client sent other than a connect request;
  // empty when none came within timeoutMs.
  std::vector<uint8_t> FirstCommand(int timeoutMs) const;

  // Sends n bytes to the first client from the calling thread, waiting up to
  // 5 s for it to be accepted first. Only while the server owes it no answer,
  // so that the two never interleave.
  bool SendToClient(const uint8_t* data, std::size_t n) const;

 private:
  static constexpr int kMaxClients = 2;
  struct Peer;

  void Serve();
  // Receives once from the peer and handles its whole frames; false when it
  // closed or failed.
  bool ReceiveFrom(Peer& peer, uint8_t* buffer, std::size_t size);

  const Mode mode_;
  const uint32_t number_;
  const int clients_;
  std::vector<uint8_t> reply_;  // the server thread's; its head and tail set once
  std::vector<uint8_t> firstCommand_;
  std::atomic<bool> haveFirstCommand_{false};
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<int> peers_[kMaxClients] = {-1, -1};
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> frames_{0};
  std::thread thread_;
};

// Waits until counter reaches count; false after timeoutMs.
bool WaitForCount(const std::atomic<uint64_t>& counter, uint64_t count, int timeoutMs);

// A TCP connection to 127.0.0.1:port with TCP_NODELAY, as the library's own
// socket; -1 on failure.
int ConnectLoopback(uint16_t port);
// Sends or receives exactly n bytes; false on error or end of stream.
bool SendAll(int fd, const uint8_t* data, std::size_t n);
bool ReceiveAll(int fd, uint8_t* data, std::size_t n);
void CloseSocket(int fd);

}  // namespace cxbench
