#include "relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "decode/trace.h"
#include "link/frame_assembler.h"

namespace cxsim {
namespace {

volatile std::sig_atomic_t g_stopRequested = 0;
int g_wakeWrite = -1;

constexpr std::size_t kReadChunk = 64 * 1024;
constexpr uint64_t kBadHeadBytes = 8;  // what a rejected length consumed: sync and length

void Out(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

[[gnu::format(printf, 1, 2)]] void Log(const char* fmt, ...) {
  std::va_list args;
  va_start(args, fmt);
  std::fputs("cxsim: ", stderr);
  std::vfprintf(stderr, fmt, args);
  std::fputc('\n', stderr);
  va_end(args);
}

void SetNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

void NoDelay(int fd) {
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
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

// One end of a relayed connection: its socket, the bytes waiting to be
// written to it, and a decoder of what it sends.
struct Side {
  const char* name;  // "client" or "server"
  int fd = -1;
  std::vector<uint8_t> out;
  std::size_t outStart = 0;
  bool closed = false;  // it sent its end of stream, or failed
  cx::FrameAssembler assembler;
  // Byte accounting, so skipped garbage and bad lengths are told once.
  uint64_t bytesFed = 0;
  uint64_t bytesInFrames = 0;
  uint64_t badLengthsTold = 0;
  uint64_t garbageTold = 0;

  explicit Side(const char* n) : name(n) {}
  std::size_t Pending() const { return out.size() - outStart; }
};

}  // namespace

bool ParseRelayTarget(const std::string& text, RelayTarget& out) {
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
  std::string host = text.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  unsigned long port = 0;
  for (const char c : text.substr(colon + 1)) {
    if (c < '0' || c > '9') return false;
    port = port * 10 + static_cast<unsigned long>(c - '0');
    if (port > 65535) return false;
  }
  if (port == 0) return false;
  out = {host, static_cast<uint16_t>(port)};
  return true;
}

struct Relay::Impl {
  struct Pair {
    uint64_t id = 0;
    std::string peer;
    Side client{"client"};
    Side server{"server"};
    bool connecting = true;  // to the server
    bool dead = false;
    cx::decode::Conversation conversation;
    std::string Label() const { return "client #" + std::to_string(id); }
  };

  Impl(ServerOptions o, RelayTarget t) : options(std::move(o)), target(std::move(t)) {}

  ServerOptions options;
  RelayTarget target;
  int listener = -1;
  int wakeRead = -1;
  bool controlOpen = false;
  bool quit = false;
  std::string controlLine;
  std::vector<std::unique_ptr<Pair>> pairs;
  uint64_t nextId = 1;

  bool Listen();
  void Loop();
  void Accept();
  bool ConnectServer(Pair& p);
  void ConnectDone(Pair& p);
  void Read(Pair& p, Side& from, Side& to);
  void Trace(Pair& p, Side& from, const uint8_t* data, std::size_t n);
  void TellStreamErrors(Pair& p, Side& s);
  void Flush(Pair& p, Side& s);
  void Close(Pair& p, const std::string& why);
  void CloseFinished(Pair& p);
  void Sweep();
  void ReadControl();
  void ListPairs();
};

bool Relay::Impl::Listen() {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(options.port);
  if (const int rc = ::getaddrinfo(options.host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    Log("cannot resolve %s: %s", options.host.c_str(), ::gai_strerror(rc));
    return false;
  }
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
    Log("cannot listen on %s:%u: %s", options.host.c_str(), options.port, std::strerror(lastErr));
    return false;
  }
  SetNonBlocking(listener);
  sockaddr_storage bound{};
  socklen_t len = sizeof bound;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &len);
  Out("listening on " + AddressText(reinterpret_cast<const sockaddr*>(&bound)));
  Log("relaying every client to %s:%u", target.host.c_str(), target.port);
  return true;
}

void Relay::Impl::Loop() {
  std::vector<pollfd> fds;
  std::vector<Pair*> polled;
  while (!quit && !g_stopRequested) {
    fds.clear();
    polled.clear();
    fds.push_back({wakeRead, POLLIN, 0});
    fds.push_back({listener, POLLIN, 0});
    const std::size_t first = fds.size() + (controlOpen ? 1 : 0);
    if (controlOpen) fds.push_back({STDIN_FILENO, POLLIN, 0});
    for (auto& p : pairs) {
      // A side is read only while the other has room for what it sends,
      // so a slow reader slows its peer down instead of losing bytes.
      const auto events = [&](const Side& self, const Side& peer) {
        short ev = self.Pending() ? POLLOUT : 0;
        if (!self.closed && peer.Pending() < options.maxPendingBytes) ev |= POLLIN;
        return ev;
      };
      fds.push_back({p->client.fd, events(p->client, p->server), 0});
      fds.push_back({p->server.fd, p->connecting ? short{POLLOUT} : events(p->server, p->client), 0});
      polled.push_back(p.get());
    }
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      Log("poll failed: %s", std::strerror(errno));
      return;
    }
    if (fds[0].revents) {
      char drain[64];
      while (::read(wakeRead, drain, sizeof drain) > 0) {
      }
    }
    if (fds[1].revents & POLLIN) Accept();
    if (controlOpen && fds[2].revents) ReadControl();
    for (std::size_t i = 0; i < polled.size(); ++i) {
      Pair& p = *polled[i];
      const short cev = fds[first + 2 * i].revents;
      const short sev = fds[first + 2 * i + 1].revents;
      if (!p.dead && p.connecting && sev) ConnectDone(p);
      if (!p.dead && !p.connecting && (sev & POLLOUT)) Flush(p, p.server);
      if (!p.dead && (cev & POLLOUT)) Flush(p, p.client);
      if (!p.dead && (cev & (POLLIN | POLLHUP | POLLERR))) Read(p, p.client, p.server);
      if (!p.dead && !p.connecting && (sev & (POLLIN | POLLHUP | POLLERR))) Read(p, p.server, p.client);
      if (!p.dead) CloseFinished(p);
    }
    Sweep();
  }
}

void Relay::Impl::Accept() {
  for (;;) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    const int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
        Log("accept failed: %s", std::strerror(errno));
      return;
    }
    NoDelay(fd);
    auto p = std::make_unique<Pair>();
    p->id = nextId++;
    p->client.fd = fd;
    p->peer = AddressText(reinterpret_cast<const sockaddr*>(&addr));
    Log("client #%llu connected from %s", static_cast<unsigned long long>(p->id), p->peer.c_str());
    if (ConnectServer(*p))
      pairs.push_back(std::move(p));
    else
      ::close(fd);
  }
}

// Starts the pair's own connection to the server; false (the client to be
// closed) when it cannot even be started.
bool Relay::Impl::ConnectServer(Pair& p) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(target.port);
  if (const int rc = ::getaddrinfo(target.host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    Log("%s: closed: cannot resolve server %s: %s", p.Label().c_str(), target.host.c_str(), ::gai_strerror(rc));
    return false;
  }
  int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  int err = fd < 0 ? errno : 0;
  if (fd >= 0 && ::connect(fd, found->ai_addr, found->ai_addrlen) != 0 && errno != EINPROGRESS) err = errno;
  ::freeaddrinfo(found);
  if (err) {
    Log("%s: closed: server %s:%u cannot be reached: %s", p.Label().c_str(), target.host.c_str(), target.port,
        std::strerror(err));
    if (fd >= 0) ::close(fd);
    return false;
  }
  NoDelay(fd);
  p.server.fd = fd;
  return true;
}

void Relay::Impl::ConnectDone(Pair& p) {
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(p.server.fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  if (err) {
    Log("%s: closed: server %s:%u cannot be reached: %s", p.Label().c_str(), target.host.c_str(), target.port,
        std::strerror(err));
    Close(p, "");
    return;
  }
  p.connecting = false;
  Log("%s relayed to %s:%u", p.Label().c_str(), target.host.c_str(), target.port);
  Flush(p, p.server);
}

void Relay::Impl::Read(Pair& p, Side& from, Side& to) {
  static uint8_t buf[kReadChunk];
  const ssize_t n = ::recv(from.fd, buf, sizeof buf, 0);
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
    Log("%s: receive from the %s failed: %s", p.Label().c_str(), from.name, std::strerror(errno));
    from.closed = true;
    return;
  }
  if (n == 0) {
    if (from.assembler.InFrame()) Log("%s: the %s closed in the middle of a frame", p.Label().c_str(), from.name);
    Log("%s: closed by the %s", p.Label().c_str(), from.name);
    from.closed = true;
    return;
  }
  // Forwarded first and unchanged; decoding only watches.
  to.out.insert(to.out.end(), buf, buf + n);
  if (&to == &p.client || !p.connecting) Flush(p, to);
  Trace(p, from, buf, static_cast<std::size_t>(n));
}

void Relay::Impl::Trace(Pair& p, Side& from, const uint8_t* data, std::size_t n) {
  const bool toServer = &from == &p.client;
  const std::string prefix = "trace conn=" + std::to_string(p.id) + (toServer ? " client>server " : " server>client ");
  from.bytesFed += n;
  from.assembler.Feed(data, n, [&](const uint8_t* frame, uint32_t length) {
    from.bytesInFrames += length;
    if (options.trace)
      Out(prefix + (toServer ? p.conversation.ToServer(frame, length) : p.conversation.FromServer(frame, length)));
    return true;
  });
  TellStreamErrors(p, from);
}

void Relay::Impl::TellStreamErrors(Pair& p, Side& s) {
  const uint64_t bad = s.assembler.badLengths();
  if (bad > s.badLengthsTold) {
    Log("%s: %llu frame head(s) from the %s with a length outside 16..8192, "
        "passed on",
        p.Label().c_str(), static_cast<unsigned long long>(bad - s.badLengthsTold), s.name);
    s.badLengthsTold = bad;
  }
  if (s.assembler.InFrame()) return;
  const uint64_t garbage = s.bytesFed - s.bytesInFrames - kBadHeadBytes * bad;
  if (garbage > s.garbageTold) {
    Log("%s: %llu byte(s) from the %s outside frames, passed on", p.Label().c_str(),
        static_cast<unsigned long long>(garbage - s.garbageTold), s.name);
    s.garbageTold = garbage;
  }
}

void Relay::Impl::Flush(Pair& p, Side& s) {
  while (s.Pending()) {
    const ssize_t n = ::send(s.fd, s.out.data() + s.outStart, s.Pending(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      s.outStart += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      Log("%s: send to the %s failed: %s", p.Label().c_str(), s.name, std::strerror(errno));
      // What it can no longer take is dropped with the connection.
      s.closed = true;
      s.out.clear();
      s.outStart = 0;
      return;
    }
  }
  if (!s.Pending()) {
    s.out.clear();
    s.outStart = 0;
  } else if (s.outStart > s.out.size() / 2) {
    s.out.erase(s.out.begin(), s.out.begin() + static_cast<std::ptrdiff_t>(s.outStart));
    s.outStart = 0;
  }
}

// Once one side has closed and what it sent has reached the other side,
// the other side is closed too.
void Relay::Impl::CloseFinished(Pair& p) {
  if (p.client.closed && (p.connecting || !p.server.Pending() || p.server.closed))
    Close(p, "closing its server connection");
  else if (p.server.closed && (!p.client.Pending() || p.client.closed))
    Close(p, "closing the client");
}

void Relay::Impl::Close(Pair& p, const std::string& why) {
  if (p.dead) return;
  p.dead = true;
  if (!why.empty()) Log("%s: %s", p.Label().c_str(), why.c_str());
}

void Relay::Impl::Sweep() {
  for (auto it = pairs.begin(); it != pairs.end();) {
    if ((*it)->dead) {
      ::close((*it)->client.fd);
      if ((*it)->server.fd >= 0) ::close((*it)->server.fd);
      it = pairs.erase(it);
    } else {
      ++it;
    }
  }
}

// Only `list` and `quit` apply to a relay; the other control lines act on
// a server's own state, which a relay does not have.
void Relay::Impl::ReadControl() {
  char buf[4096];
  const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (n <= 0) {
    controlOpen = false;
    Log("standard input closed; still relaying (stop with SIGINT or SIGTERM)");
    return;
  }
  for (ssize_t i = 0; i < n; ++i) {
    if (buf[i] != '\n') {
      if (controlLine.size() < 256) controlLine += buf[i];
      continue;
    }
    const std::string_view line = controlLine;
    if (line == "quit")
      quit = true;
    else if (line == "list")
      ListPairs();
    else if (!line.empty())
      Log("relay: only 'list' and 'quit' apply");
    controlLine.clear();
  }
}

void Relay::Impl::ListPairs() {
  Out("clients: " + std::to_string(pairs.size()));
  for (const auto& p : pairs)
    Out("client conn=" + std::to_string(p->id) + " peer=" + p->peer + (p->connecting ? " connecting" : " relayed") +
        " to-client=" + std::to_string(p->client.Pending()) + " to-server=" + std::to_string(p->server.Pending()));
}

Relay::Relay(ServerOptions options, RelayTarget target)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(target))) {}

Relay::~Relay() {
  for (auto& p : impl_->pairs) {
    ::close(p->client.fd);
    if (p->server.fd >= 0) ::close(p->server.fd);
  }
  if (impl_->listener >= 0) ::close(impl_->listener);
  if (impl_->wakeRead >= 0) ::close(impl_->wakeRead);
  if (g_wakeWrite >= 0) {
    const int fd = g_wakeWrite;
    g_wakeWrite = -1;
    ::close(fd);
  }
}

int Relay::Run() {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) != 0) {
    Log("cannot create wake pipe: %s", std::strerror(errno));
    return 1;
  }
  impl_->wakeRead = pipeFds[0];
  g_wakeWrite = pipeFds[1];
  if (!impl_->Listen()) return 1;
  impl_->controlOpen = impl_->options.readControl;
  impl_->Loop();
  Log("stopping with %zu relayed client(s)", impl_->pairs.size());
  return 0;
}

void Relay::RequestStop() {
  g_stopRequested = 1;
  if (g_wakeWrite >= 0) {
    const char byte = 's';
    const ssize_t r = ::write(g_wakeWrite, &byte, 1);
    (void)r;
  }
}

}  // namespace cxsim
