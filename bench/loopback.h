// Loopback peers for the benchmarks: a server thread that takes one client
// on 127.0.0.1, and a plain client socket for the raw baselines.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

namespace cxbench {

// Serves one client connection on its own thread. Every frame the client
// sends is collected by a frame assembler and counted. A connect request
// (code 240) is answered with plug-in number 0, so CxConnect succeeds; an
// echo server also answers every other frame. Answers are 32-byte reply
// frames that echo the request's sequence and code and carry `number` at
// data offset 28. The thread ends when the client closes, or on destruction.
class LoopbackServer {
 public:
  enum class Mode { Sink, Echo };

  explicit LoopbackServer(Mode mode, uint32_t number = 0);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // 0 when the server could not listen.
  uint16_t port() const { return port_; }
  uint64_t frames() const { return frames_.load(std::memory_order_acquire); }
  // Waits until `count` frames have arrived; false after timeoutMs.
  bool WaitForFrames(uint64_t count, int timeoutMs) const;

 private:
  void Serve();

  const Mode mode_;
  const uint32_t number_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<int> peer_{-1};
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> frames_{0};
  std::thread thread_;
};

// A TCP connection to 127.0.0.1:port with TCP_NODELAY, as the library's own
// socket; -1 on failure.
int ConnectLoopback(uint16_t port);
// Sends or receives exactly n bytes; false on error or end of stream.
bool SendAll(int fd, const uint8_t* data, std::size_t n);
bool ReceiveAll(int fd, uint8_t* data, std::size_t n);
void CloseSocket(int fd);

}  // namespace cxbench
