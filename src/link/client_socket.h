// One TCP client connection to the server.
#pragma once

#include <atomic>
#include <cstdint>

#include "cxplugin.h"
#include "platform/platform.h"

namespace cx {

// Owns the socket handle and this connection's share of the sockets library.
// The disconnect registration lives here, so a new connection starts without
// one. Close() ends the connection and announces the disconnect once; the
// handle itself is released only by the destructor, after every thread that
// may use it is done, so a late receive never lands on a reused handle.
class CCxClientSocket {
 public:
  CCxClientSocket() = default;
  virtual ~CCxClientSocket();
  CCxClientSocket(const CCxClientSocket&) = delete;
  CCxClientSocket& operator=(const CCxClientSocket&) = delete;

  // Starts the sockets library (once) and makes a fresh TCP socket with
  // TCP_NODELAY. An earlier open handle is closed and announced first.
  bool Open();
  // Resolves host (UTF-16) and connects to its first IPv4 address.
  bool ConnectTo(const CxChar* host, int32_t port);
  // Blocking receive: bytes, 0 when the peer closed, negative on error;
  // platform::kNothingYet after kReceiveSliceMs where the platform lets the
  // socket time its receives.
  int32_t Receive(void* buffer, int32_t capacity);
  // What has arrived, waiting for it at most timeoutMs (0: not at all):
  // bytes, 0 when the peer closed, platform::kNothingYet, or another
  // negative value on error. A wait of kReceiveSliceMs is one blocking
  // receive where the platform lets the socket time its receives.
  int32_t ReceiveWithin(void* buffer, int32_t capacity, uint32_t timeoutMs);
  static constexpr uint32_t kReceiveSliceMs = 250;
  // Waits up to timeoutMs for bytes to receive, the end or an error, taking
  // nothing; false when none of them came in time.
  bool WaitReadable(uint32_t timeoutMs) const;
  // Writes the whole buffer; length on success, negative on error.
  int32_t Write(const void* buffer, int32_t length);
  // Wakes a receive or write blocked on another thread; the handle stays.
  void Interrupt();
  // Ends the connection and, when it was open, announces the disconnect.
  void Close();

  std::atomic<CxWindow> notifyWindow{0};
  std::atomic<uint32_t> notifyMessage{0};
  std::atomic<CxEventCallback> notifyCallback{nullptr};

 private:
  void Announce();

  platform::SocketHandle handle_ = platform::kNoSocket;
  bool timedReceives_ = false;
  bool started_ = false;
  std::atomic<bool> closing_{false};
};

}  // namespace cx
