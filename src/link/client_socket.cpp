#include "link/client_socket.h"

namespace cx {

namespace {
constexpr std::size_t kHostBytes = 260;
}

CCxClientSocket::~CCxClientSocket() {
  Close();
  if (handle_ != platform::kNoSocket) platform::SocketClose(handle_);
  if (started_) platform::NetCleanup();
}

bool CCxClientSocket::Open() {
  if (!started_) {
    if (!platform::NetStartup()) return false;
    started_ = true;
  }
  if (handle_ != platform::kNoSocket) {
    platform::SocketClose(handle_);
    handle_ = platform::kNoSocket;
    Announce();
  }
  closing_ = false;
  handle_ = platform::TcpSocket();
  if (handle_ == platform::kNoSocket) return false;
  // A wait for bytes is then one system call, not a poll and a receive.
  timedReceives_ = platform::SetReceiveTimeout(handle_, kReceiveSliceMs);
  return platform::SetNoDelay(handle_);
}

bool CCxClientSocket::ConnectTo(const CxChar* host, int32_t port) {
  char narrow[kHostBytes];
  if (!platform::Utf16ToNarrow(host, narrow, sizeof narrow) || narrow[0] == 0) return false;
  uint32_t address = 0;
  if (!platform::ResolveFirstIpv4(narrow, address)) return false;
  return platform::ConnectIpv4(handle_, address, static_cast<uint16_t>(port));
}

int32_t CCxClientSocket::Receive(void* buffer, int32_t capacity) {
  if (handle_ == platform::kNoSocket) return -1;
  return platform::SocketReceive(handle_, buffer, capacity);
}

int32_t CCxClientSocket::ReceiveWithin(void* buffer, int32_t capacity, uint32_t timeoutMs) {
  if (handle_ == platform::kNoSocket) return -1;
  if (timedReceives_ && timeoutMs == kReceiveSliceMs) return platform::SocketReceive(handle_, buffer, capacity);
  return platform::SocketReceiveWithin(handle_, buffer, capacity, timeoutMs);
}

bool CCxClientSocket::WaitReadable(uint32_t timeoutMs) const {
  return handle_ == platform::kNoSocket || platform::SocketWaitReadable(handle_, timeoutMs);
}

int32_t CCxClientSocket::Write(const void* buffer, int32_t length) {
  if (handle_ == platform::kNoSocket || closing_) return -1;
  return platform::SocketSend(handle_, buffer, length);
}

void CCxClientSocket::Interrupt() {
  if (handle_ != platform::kNoSocket) platform::SocketShutdown(handle_);
}

void CCxClientSocket::Close() {
  if (closing_.exchange(true) || handle_ == platform::kNoSocket) return;
  platform::SocketShutdown(handle_);
  Announce();
}

void CCxClientSocket::Announce() {
  if (const CxWindow w = notifyWindow.load()) platform::PostWindowMessage(w, notifyMessage.load(), 0, 0);
  if (const CxEventCallback cb = notifyCallback.load()) cb();
}

}  // namespace cx
