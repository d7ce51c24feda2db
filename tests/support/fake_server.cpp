#include "support/fake_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace cxtest {

namespace {
constexpr int32_t kConnectCode = 240;
}

struct FakeServer::Connection {
  int fd = -1;
  std::mutex sendMutex;   // fd use by senders against its close
  bool fdClosed = false;  // under sendMutex
  // Under the server's mutex:
  Bytes pending;
  std::vector<Bytes> frames;
  bool closedByServer = false;
  bool closedByClient = false;
};

FakeServer::FakeServer() {
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    ADD_FAILURE() << "pipe2: " << std::strerror(errno);
    return;
  }
  wakeRead_ = wake[0];
  wakeWrite_ = wake[1];
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sin.sin_port = 0;
  socklen_t len = sizeof sin;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0 ||
      ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&sin), &len) != 0) {
    ADD_FAILURE() << "cannot listen on 127.0.0.1: " << std::strerror(errno);
    return;
  }
  port_ = ntohs(sin.sin_port);
  thread_ = std::thread([this] { Run(); });
}

FakeServer::~FakeServer() {
  {
    std::lock_guard<std::mutex> g(mutex_);
    stop_ = true;
  }
  if (wakeWrite_ >= 0) (void)!::write(wakeWrite_, "x", 1);
  if (thread_.joinable()) thread_.join();
  for (auto& c : connections_)
    if (!c->fdClosed) ::close(c->fd);
  for (int fd : {listener_, wakeRead_, wakeWrite_})
    if (fd >= 0) ::close(fd);
}

void FakeServer::AnswerConnectWith(std::optional<uint32_t> pluginNumber) {
  std::lock_guard<std::mutex> g(mutex_);
  connectAnswer_ = pluginNumber;
}

void FakeServer::SetResponder(Responder responder) {
  std::lock_guard<std::mutex> g(mutex_);
  responder_ = std::move(responder);
}

std::size_t FakeServer::Connections() const {
  std::lock_guard<std::mutex> g(mutex_);
  return connections_.size();
}

std::vector<Bytes> FakeServer::Frames(std::size_t connection) const {
  std::lock_guard<std::mutex> g(mutex_);
  return connection < connections_.size() ? connections_[connection]->frames : std::vector<Bytes>{};
}

std::vector<Bytes> FakeServer::FramesWithCode(std::size_t connection, int32_t code) const {
  std::vector<Bytes> found;
  for (Bytes& f : Frames(connection))
    if (f.size() >= out::kCode + 4 && OutCode(f) == code) found.push_back(std::move(f));
  return found;
}

std::size_t FakeServer::MalformedBytes() const {
  std::lock_guard<std::mutex> g(mutex_);
  return malformed_;
}

bool FakeServer::ClosedByClient(std::size_t connection) const {
  std::lock_guard<std::mutex> g(mutex_);
  return connection < connections_.size() && connections_[connection]->closedByClient;
}

bool FakeServer::WaitForConnections(std::size_t count, std::chrono::milliseconds timeout) const {
  return WaitFor([&] { return Connections() >= count; }, timeout);
}

bool FakeServer::WaitForFrames(std::size_t connection, int32_t code, std::size_t count,
                               std::chrono::milliseconds timeout) const {
  return WaitFor([&] { return FramesWithCode(connection, code).size() >= count; }, timeout);
}

bool FakeServer::Ended(std::size_t connection) const {
  Connection* c = Find(connection);
  if (!c) return false;
  std::lock_guard<std::mutex> g(c->sendMutex);
  return c->fdClosed;
}

FakeServer::Connection* FakeServer::Find(std::size_t connection) const {
  std::lock_guard<std::mutex> g(mutex_);
  return connection < connections_.size() ? connections_[connection].get() : nullptr;
}

bool FakeServer::SendOn(Connection& c, const uint8_t* data, std::size_t n) {
  std::lock_guard<std::mutex> g(c.sendMutex);
  if (c.fdClosed) return false;
  while (n > 0) {
    const ssize_t sent = ::send(c.fd, data, n, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data += sent;
    n -= static_cast<std::size_t>(sent);
  }
  return true;
}

bool FakeServer::Send(std::size_t connection, const Bytes& bytes) {
  Connection* c = Find(connection);
  return c && SendOn(*c, bytes.data(), bytes.size());
}

bool FakeServer::SendBytewise(std::size_t connection, const Bytes& bytes, std::chrono::microseconds gap) {
  Connection* c = Find(connection);
  for (const uint8_t b : bytes) {
    if (!c || !SendOn(*c, &b, 1)) return false;
    std::this_thread::sleep_for(gap);  // pacing, so the pieces travel apart
  }
  return true;
}

void FakeServer::Close(std::size_t connection) {
  Connection* c = Find(connection);
  if (!c) return;
  {
    std::lock_guard<std::mutex> g(mutex_);
    c->closedByServer = true;
  }
  std::lock_guard<std::mutex> g(c->sendMutex);
  // The server thread sees the end, closes the descriptor and stops polling it.
  if (!c->fdClosed) ::shutdown(c->fd, SHUT_RDWR);
}

void FakeServer::Reset(std::size_t connection) {
  Connection* c = Find(connection);
  if (!c) return;
  {
    std::lock_guard<std::mutex> g(mutex_);
    c->closedByServer = true;
  }
  std::lock_guard<std::mutex> g(c->sendMutex);
  if (c->fdClosed) return;
  // With a zero linger the close sends RST. Ending the input makes the server
  // thread see the end and close the descriptor, as it does for any end.
  const linger hardClose{1, 0};
  ::setsockopt(c->fd, SOL_SOCKET, SO_LINGER, &hardClose, sizeof hardClose);
  ::shutdown(c->fd, SHUT_RD);
}

void FakeServer::Run() {
  std::vector<pollfd> fds;
  std::vector<Connection*> polled;
  for (;;) {
    fds.assign({{wakeRead_, POLLIN, 0}, {listener_, POLLIN, 0}});
    polled.clear();
    {
      std::lock_guard<std::mutex> g(mutex_);
      if (stop_) return;
      for (auto& c : connections_) {
        std::lock_guard<std::mutex> s(c->sendMutex);
        if (c->fdClosed) continue;
        fds.push_back({c->fd, POLLIN, 0});
        polled.push_back(c.get());
      }
    }
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      ADD_FAILURE() << "poll: " << std::strerror(errno);
      return;
    }
    if (fds[0].revents) {
      char drain[16];
      while (::read(wakeRead_, drain, sizeof drain) > 0) {
      }
    }
    if (fds[1].revents & POLLIN) Accept();
    for (std::size_t i = 0; i < polled.size(); ++i)
      if (fds[i + 2].revents) Read(*polled[i]);
  }
}

void FakeServer::Accept() {
  const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  auto c = std::make_unique<Connection>();
  c->fd = fd;
  std::lock_guard<std::mutex> g(mutex_);
  connections_.push_back(std::move(c));
}

void FakeServer::Read(Connection& c) {
  uint8_t buf[16384];
  const ssize_t n = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (n <= 0) {
    {
      std::lock_guard<std::mutex> g(mutex_);
      if (!c.closedByServer) c.closedByClient = true;
    }
    std::lock_guard<std::mutex> s(c.sendMutex);
    ::close(c.fd);
    c.fdClosed = true;
    return;
  }
  std::vector<Bytes> whole;
  std::optional<uint32_t> connectAnswer;
  Responder responder;
  {
    std::lock_guard<std::mutex> g(mutex_);
    c.pending.insert(c.pending.end(), buf, buf + n);
    // Cut frames by their length; a bad head throws the rest away.
    while (c.pending.size() >= 8) {
      const uint32_t length = U32At(c.pending, out::kLength);
      if (U32At(c.pending, out::kSync) != kSync || length < 16 || length > kMaxFrame) {
        malformed_ += c.pending.size();
        c.pending.clear();
        break;
      }
      if (c.pending.size() < length) break;
      whole.emplace_back(c.pending.begin(), c.pending.begin() + length);
      c.pending.erase(c.pending.begin(), c.pending.begin() + length);
      c.frames.push_back(whole.back());
    }
    connectAnswer = connectAnswer_;
    responder = responder_;
  }
  for (const Bytes& f : whole) {
    if (f.size() < out::kCode + 4) continue;
    if (OutCode(f) == kConnectCode) {
      if (connectAnswer) {
        const Bytes answer = AnswerU32(f, *connectAnswer);
        SendOn(c, answer.data(), answer.size());
      }
    } else if (responder) {
      const Bytes answer = responder(f);
      if (!answer.empty()) SendOn(c, answer.data(), answer.size());
    }
  }
}

}  // namespace cxtest
