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
  // Blocking receive: bytes, 0 when the peer closed, negative on error.
  int32_t Receive(void* buffer, int32_t capacity);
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
  bool started_ = false;
  std::atomic<bool> closing_{false};
};

}  // namespace cx
