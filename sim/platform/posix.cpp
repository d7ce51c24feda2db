// cxsim's OS calls on POSIX systems.
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <malloc.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/sockios.h>
#include <linux/tcp.h>  // the kernel's tcp_info, with the peer's window
#else
#include <netinet/tcp.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/os.h"

namespace cxsim::os {
namespace {

int g_wakeRead = -1;
// Read by Wake() from signal handlers and other threads: a lock-free atomic.
std::atomic<int> g_wakeWrite{-1};
static_assert(std::atomic<int>::is_always_lock_free, "Wake must stay async-signal-safe");
void (*g_onStop)() = nullptr;

void OnStopSignal(int) {
  if (g_onStop) g_onStop();
}

void SetNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

uint16_t PortOf(const sockaddr* sa) {
  if (sa->sa_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(sa)->sin_port);
  if (sa->sa_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(sa)->sin6_port);
  return 0;
}

std::string AddressText(const sockaddr* sa) {
  char host[INET6_ADDRSTRLEN] = "?";
  if (sa->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    ::inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(in->sin_port));
  }
  if (sa->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
    ::inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
    return "[" + std::string(host) + "]:" + std::to_string(ntohs(in6->sin6_port));
  }
  return "?";
}

bool ToEndpoint(const sockaddr_storage& addr, Endpoint& e) {
  e = {};
  if (addr.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(addr);
    e.family = 4;
    std::memcpy(e.address.data(), &in.sin_addr, 4);
    e.port = ntohs(in.sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(addr);
    e.family = 6;
    std::memcpy(e.address.data(), &in6.sin6_addr, 16);
    e.port = ntohs(in6.sin6_port);
  }
  return e.family != 0;
}

bool Retry(int error) { return error == EINTR; }

Io ByteResult(ssize_t n, std::size_t& moved, int& error) {
  if (n > 0) {
    moved = static_cast<std::size_t>(n);
    return Io::Done;
  }
  moved = 0;
  if (n == 0) return Io::Closed;
  error = errno;
  return error == EAGAIN || error == EWOULDBLOCK ? Io::Again : Io::Failed;
}

}  // namespace

std::string ErrorText(int error) { return std::strerror(error); }

bool StartProcess(void (*onStop)(), std::string&) {
  g_onStop = onStop;
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  // Writes to a vanished peer fail with EPIPE instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
#ifdef __GLIBC__
  // Blocks of 512 KiB and more (pictures being drawn) go back to the system
  // when freed; glibc's adaptive threshold would keep them in the heap,
  // where pictures of many sizes pile up.
  ::mallopt(M_MMAP_THRESHOLD, 512 * 1024);
#endif
  return true;
}

Socket Listen(const std::string& host, uint16_t port, std::string& bound, uint16_t& boundPort, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  const std::string portText = std::to_string(port);
  const int rc = ::getaddrinfo(host.c_str(), portText.c_str(), &hints, &found);
  if (rc != 0) {
    error = "cannot resolve " + host + ": " + ::gai_strerror(rc);
    return kNoSocket;
  }
  int listener = -1;
  int lastErr = 0;
  for (addrinfo* a = found; a && listener < 0; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      lastErr = errno;
      continue;
    }
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, SOMAXCONN) == 0) {
      listener = fd;
    } else {
      lastErr = errno;
      ::close(fd);
    }
  }
  ::freeaddrinfo(found);
  if (listener < 0) {
    error = "cannot listen on " + host + ":" + portText + ": " + std::strerror(lastErr);
    return kNoSocket;
  }
  SetNonBlocking(listener);
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  bound = AddressText(reinterpret_cast<const sockaddr*>(&addr));
  boundPort = PortOf(reinterpret_cast<const sockaddr*>(&addr));
  return listener;
}

bool PauseListening(Socket& listener, int& error) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  const int old = static_cast<int>(listener);
  if (::getsockname(old, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    error = errno;
    return false;
  }
  ::close(old);
  listener = kNoSocket;
  const int fd = ::socket(addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = errno;
    return false;
  }
  // As in Listen: the address may still have connections in TIME_WAIT.
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    error = errno;
    ::close(fd);
    return false;
  }
  listener = fd;
  return true;
}

bool ResumeListening(Socket listener, int& error) {
  if (::listen(static_cast<int>(listener), SOMAXCONN) == 0) return true;
  error = errno;
  return false;
}

Io Accept(Socket listener, Socket& accepted, std::string& peer, int& error) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  int fd;
  do {
    fd = ::accept4(static_cast<int>(listener), reinterpret_cast<sockaddr*>(&addr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
  } while (fd < 0 && Retry(errno));
  if (fd < 0) {
    error = errno;
    return error == EAGAIN || error == EWOULDBLOCK || error == ECONNABORTED ? Io::Again : Io::Failed;
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  peer = AddressText(reinterpret_cast<const sockaddr*>(&addr));
  accepted = fd;
  return Io::Done;
}

Socket Connect(const std::string& host, uint16_t port, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string portText = std::to_string(port);
  if (const int rc = ::getaddrinfo(host.c_str(), portText.c_str(), &hints, &found); rc != 0) {
    error = "cannot resolve server " + host + ": " + ::gai_strerror(rc);
    return kNoSocket;
  }
  const int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  int err = fd < 0 ? errno : 0;
  if (fd >= 0 && ::connect(fd, found->ai_addr, found->ai_addrlen) != 0 && errno != EINPROGRESS) err = errno;
  ::freeaddrinfo(found);
  if (err) {
    error = "server " + host + ":" + portText + " cannot be reached: " + std::strerror(err);
    if (fd >= 0) ::close(fd);
    return kNoSocket;
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

int ConnectError(Socket s) {
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(static_cast<int>(s), SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  return err;
}

bool Endpoints(Socket s, Endpoint& local, Endpoint& peer) {
  sockaddr_storage a{}, b{};
  socklen_t la = sizeof a, lb = sizeof b;
  const int fd = static_cast<int>(s);
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &la) != 0 ||
      ::getpeername(fd, reinterpret_cast<sockaddr*>(&b), &lb) != 0)
    return false;
  const bool known = ToEndpoint(a, local);
  return ToEndpoint(b, peer) && known;
}

std::string EndpointText(const Endpoint& e) {
  sockaddr_storage addr{};
  if (e.family == 4) {
    auto& in = reinterpret_cast<sockaddr_in&>(addr);
    in.sin_family = AF_INET;
    std::memcpy(&in.sin_addr, e.address.data(), 4);
    in.sin_port = htons(e.port);
  } else if (e.family == 6) {
    auto& in6 = reinterpret_cast<sockaddr_in6&>(addr);
    in6.sin6_family = AF_INET6;
    std::memcpy(&in6.sin6_addr, e.address.data(), 16);
    in6.sin6_port = htons(e.port);
  } else {
    return "?";
  }
  return AddressText(reinterpret_cast<const sockaddr*>(&addr));
}

Io Receive(Socket s, uint8_t* data, std::size_t size, std::size_t& received, int& error) {
  ssize_t n;
  do {
    n = ::recv(static_cast<int>(s), data, size, 0);
  } while (n < 0 && Retry(errno));
  return ByteResult(n, received, error);
}

Io Send(Socket s, const uint8_t* data, std::size_t size, std::size_t& sent, int& error) {
  ssize_t n;
  do {
    n = ::send(static_cast<int>(s), data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (n < 0 && Retry(errno));
  return ByteResult(n, sent, error);
}

void Close(Socket s) {
  if (s != kNoSocket) ::close(static_cast<int>(s));
}

bool Poll(std::vector<PollItem>& items, int timeoutMs, int& error) {
  std::vector<pollfd> fds;
  fds.reserve(items.size());
  for (const PollItem& item : items)
    fds.push_back({static_cast<int>(item.socket),
                   static_cast<short>((item.wantRead ? POLLIN : 0) | (item.wantWrite ? POLLOUT : 0)), 0});
  if (::poll(fds.data(), fds.size(), timeoutMs) < 0) {
    for (PollItem& item : items) item.readable = item.writable = false;
    if (errno == EINTR) return true;
    error = errno;
    return false;
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    items[i].readable = fds[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL);
    items[i].writable = fds[i].revents & POLLOUT;
  }
  return true;
}

Socket OpenWake(std::string& error) {
  int fds[2];
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
    error = std::string("cannot create wake pipe: ") + std::strerror(errno);
    return kNoSocket;
  }
  g_wakeRead = fds[0];
  g_wakeWrite = fds[1];
  return g_wakeRead;
}

void Wake() {
  if (const int fd = g_wakeWrite.load(); fd >= 0) {
    const char byte = 's';
    const ssize_t r = ::write(fd, &byte, 1);
    (void)r;
  }
}

void DrainWake() {
  char drain[64];
  while (::read(g_wakeRead, drain, sizeof drain) > 0) {
  }
}

void CloseWake() {
  if (g_wakeRead >= 0) ::close(g_wakeRead);
  g_wakeRead = -1;
  if (const int fd = g_wakeWrite.exchange(-1); fd >= 0) ::close(fd);
}

void Shutdown(Socket s) { ::shutdown(static_cast<int>(s), SHUT_RDWR); }

bool UntakenBytes(Socket s, uint32_t& largestWindow, std::size_t& untaken) {
#ifdef __linux__
  const int fd = static_cast<int>(s);
  int queued = 0;
  if (::ioctl(fd, SIOCOUTQ, &queued) != 0 || queued < 0) return false;
  tcp_info info{};
  socklen_t size = sizeof info;
  // Kernels before 5.4 give a shorter struct without the peer's window.
  if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
      size < offsetof(tcp_info, tcpi_snd_wnd) + sizeof info.tcpi_snd_wnd)
    return false;
  largestWindow = std::max(largestWindow, info.tcpi_snd_wnd);
  untaken = static_cast<std::size_t>(queued) + (largestWindow - info.tcpi_snd_wnd);
  return true;
#else
  (void)s;
  (void)largestWindow;
  (void)untaken;
  return false;
#endif
}

std::string HostName() {
  char name[256] = "";
  if (::gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

std::vector<std::string> LocalAddresses() {
  std::vector<std::string> found;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return found;
  for (const ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || !(i->ifa_flags & IFF_UP)) continue;
    char text[INET6_ADDRSTRLEN] = "";
    const int family = i->ifa_addr->sa_family;
    if (family == AF_INET)
      ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
    else if (family == AF_INET6)
      ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(i->ifa_addr)->sin6_addr, text, sizeof text);
    if (text[0]) found.emplace_back(text);
  }
  ::freeifaddrs(list);
  return found;
}

bool WriteOutput(const char* data, std::size_t size, int& error) {
  while (size > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      // Standard output shared with a program that made it non-blocking.
      pollfd p{STDOUT_FILENO, POLLOUT, 0};
      ::poll(&p, 1, -1);
    } else if (n < 0 && !Retry(errno)) {
      error = errno;
      return false;
    }
  }
  return true;
}

Socket OpenControl(std::string&) { return STDIN_FILENO; }

Io ReadControl(Socket control, char* data, std::size_t size, std::size_t& received, int& error) {
  ssize_t n;
  do {
    n = ::read(static_cast<int>(control), data, size);
  } while (n < 0 && Retry(errno));
  return ByteResult(n, received, error);
}

bool ErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace cxsim::os
