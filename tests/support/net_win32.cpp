#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>

#include "support/net.h"

namespace cxtest::net {

namespace {
SOCKET Native(Socket s) { return static_cast<SOCKET>(s); }

// The fixtures use sockets before and after the library holds its own
// share of Winsock, so they hold one for the whole program.
void EnsureStarted() {
  static const struct Session {
    Session() {
      WSADATA data;
      WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~Session() { WSACleanup(); }
  } session;
}

Socket BoundSocket(int type, int protocol, uint16_t& port) {
  EnsureStarted();
  const SOCKET s = socket(AF_INET, type, protocol);
  if (s == INVALID_SOCKET) return kNoSocket;
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sin.sin_port = 0;
  int len = sizeof sin;
  if (bind(s, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&sin), &len) != 0) {
    const int saved = WSAGetLastError();
    closesocket(s);
    WSASetLastError(saved);
    return kNoSocket;
  }
  port = ntohs(sin.sin_port);
  return static_cast<Socket>(s);
}

void WaitWritable(Socket s) {
  WSAPOLLFD p{Native(s), POLLWRNORM, 0};
  WSAPoll(&p, 1, -1);
}
}  // namespace

Socket BoundLoopback(bool listen, uint16_t& port) {
  const Socket s = BoundSocket(SOCK_STREAM, IPPROTO_TCP, port);
  if (s != kNoSocket && listen && ::listen(Native(s), 16) != 0) {
    closesocket(Native(s));
    return kNoSocket;
  }
  return s;
}

// Winsock's recv has no per-call "don't wait" flag, so accepted sockets do
// not block at all; SendSome waits for room itself.
Socket Accept(Socket listener) {
  const SOCKET s = accept(Native(listener), nullptr, nullptr);
  if (s == INVALID_SOCKET) return kNoSocket;
  const BOOL one = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  u_long nonBlocking = 1;
  ioctlsocket(s, FIONBIO, &nonBlocking);
  return static_cast<Socket>(s);
}

long SendSome(Socket s, const uint8_t* data, std::size_t n) {
  for (;;) {
    const int sent = send(Native(s), reinterpret_cast<const char*>(data), static_cast<int>(n), 0);
    if (sent != SOCKET_ERROR) return sent;
    if (WSAGetLastError() != WSAEWOULDBLOCK) return -1;
    WaitWritable(s);
  }
}

long ReceiveNow(Socket s, uint8_t* buffer, std::size_t capacity) {
  const int n = recv(Native(s), reinterpret_cast<char*>(buffer), static_cast<int>(capacity), 0);
  if (n == SOCKET_ERROR) return WSAGetLastError() == WSAEWOULDBLOCK ? kWouldBlock : -1;
  return n;
}

void ShutdownBoth(Socket s) { shutdown(Native(s), SD_BOTH); }

void ResetOnClose(Socket s) {
  const linger hardClose{1, 0};
  setsockopt(Native(s), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hardClose), sizeof hardClose);
  shutdown(Native(s), SD_RECEIVE);
}

void Close(Socket s) {
  if (s != kNoSocket) closesocket(Native(s));
}

bool PollReadable(const std::vector<Socket>& sockets, std::vector<bool>& ready) {
  std::vector<WSAPOLLFD> fds;
  for (const Socket s : sockets) fds.push_back({Native(s), POLLRDNORM, 0});
  if (WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), -1) == SOCKET_ERROR) return false;
  ready.assign(fds.size(), false);
  for (std::size_t i = 0; i < fds.size(); ++i) ready[i] = fds[i].revents != 0;
  return true;
}

// A loopback datagram socket connected to itself: Signal sends it a byte.
Wake::Wake() {
  uint16_t port = 0;
  const Socket s = BoundSocket(SOCK_DGRAM, IPPROTO_UDP, port);
  if (s == kNoSocket) return;
  sockaddr_in self{};
  self.sin_family = AF_INET;
  self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  self.sin_port = htons(port);
  u_long nonBlocking = 1;
  if (connect(Native(s), reinterpret_cast<sockaddr*>(&self), sizeof self) != 0 ||
      ioctlsocket(Native(s), FIONBIO, &nonBlocking) != 0) {
    closesocket(Native(s));
    return;
  }
  read_ = write_ = s;
}

Wake::~Wake() { Close(read_); }

void Wake::Signal() {
  if (write_ != kNoSocket) send(Native(write_), "x", 1, 0);
}

void Wake::Drain() {
  char drain[16];
  while (recv(Native(read_), drain, sizeof drain, 0) > 0) {
  }
}

std::string LastError() { return "Winsock error " + std::to_string(WSAGetLastError()); }

}  // namespace cxtest::net
