/*
 * Implements the loopback socket calls on POSIX descriptors, which travel as the wider Socket type
 * and are narrowed again by Fd. Failures come back as return values with the reason left in errno,
 * so LastError must be called before another call overwrites it.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/net.h"

namespace cxtest::net {

namespace {
int Fd(Socket s) { return static_cast<int>(s); }
}  // namespace

Socket BoundLoopback(bool listen, uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return kNoSocket;
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port; getsockname then reads the choice back.
  sin.sin_port = 0;
  socklen_t len = sizeof sin;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0 || (listen && ::listen(fd, 16) != 0) ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&sin), &len) != 0) {
    const int saved = errno;
    ::close(fd);
    // Restored because close may change errno, which LastError reads.
    errno = saved;
    return kNoSocket;
  }
  port = ntohs(sin.sin_port);
  return fd;
}

Socket Accept(Socket listener) {
  const int fd = ::accept4(Fd(listener), nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return kNoSocket;
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

long SendSome(Socket s, const uint8_t* data, std::size_t n) {
  for (;;) {
    // Without MSG_NOSIGNAL, writing to a closed connection could end the test process with
    // SIGPIPE.
    const ssize_t sent = ::send(Fd(s), data, n, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    return sent < 0 ? -1 : static_cast<long>(sent);
  }
}

long ReceiveNow(Socket s, uint8_t* buffer, std::size_t capacity) {
  // The flag affects this call only, so sends on the same socket still block. An interrupted call
  // counts as nothing there, and the caller polls again.
  const ssize_t n = ::recv(Fd(s), buffer, capacity, MSG_DONTWAIT);
  if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? kWouldBlock : -1;
  return static_cast<long>(n);
}

void ShutdownBoth(Socket s) { ::shutdown(Fd(s), SHUT_RDWR); }

// Only the reading side is shut down: shutting the writing side would send the FIN that the reset
// is meant to replace.
void ResetOnClose(Socket s) {
  const linger hardClose{1, 0};
  ::setsockopt(Fd(s), SOL_SOCKET, SO_LINGER, &hardClose, sizeof hardClose);
  ::shutdown(Fd(s), SHUT_RD);
}

void Close(Socket s) {
  if (s != kNoSocket) ::close(Fd(s));
}

bool PollReadable(const std::vector<Socket>& sockets, std::vector<bool>& ready) {
  std::vector<pollfd> fds;
  for (const Socket s : sockets) fds.push_back({Fd(s), POLLIN, 0});
  int n;
  do {
    n = ::poll(fds.data(), fds.size(), -1);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return false;
  ready.assign(fds.size(), false);
  // Any event counts, not just POLLIN, so a hang-up or error also leads the caller to read and
  // find the end.
  for (std::size_t i = 0; i < fds.size(); ++i) ready[i] = fds[i].revents != 0;
  return true;
}

Wake::Wake() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  read_ = fds[0];
  write_ = fds[1];
}

Wake::~Wake() {
  Close(read_);
  Close(write_);
}

void Wake::Signal() {
  // The pipe does not block: if it is full the byte is dropped, but the reader is already due to
  // wake.
  if (write_ != kNoSocket) (void)!::write(Fd(write_), "x", 1);
}

void Wake::Drain() {
  char drain[16];
  // Reads until the pipe is empty, so several signals merge into one wake-up.
  while (::read(Fd(read_), drain, sizeof drain) > 0) {
  }
}

std::string LastError() { return std::strerror(errno); }

}  // namespace cxtest::net
