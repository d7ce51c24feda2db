#include "loopback.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <vector>

#include "link/frame_assembler.h"
#include "link/wire.h"

namespace cxbench {

namespace {
constexpr int32_t kConnectCode = 240;
constexpr std::size_t kReplyHeadBytes = 32;  // head, command header, the number
// Outbound frames carry their code at the start of the payload.
constexpr std::size_t kOutboundCodeOffset = 16;
constexpr std::size_t kOutboundSequenceOffset = 12;
constexpr int kAcceptTimeoutMs = 5000;
constexpr int kClientWaitMs = 5000;
constexpr int kPollSliceMs = 50;

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}
}  // namespace

struct LoopbackServer::Peer {
  int fd = -1;
  bool open = true;
  cx::FrameAssembler assembler;
};

LoopbackServer::LoopbackServer(Mode mode, Options options)
    : mode_(mode),
      number_(options.number),
      clients_(options.clients < 1             ? 1
               : options.clients > kMaxClients ? kMaxClients
                                               : options.clients),
      reply_(kReplyHeadBytes + options.replyTail.size()) {
  for (std::size_t i = 0; i < options.replyTail.size(); ++i) reply_[kReplyHeadBytes + i] = options.replyTail[i];
  cx::PutU32(reply_.data() + 0, cx::kSyncWord);
  cx::PutU32(reply_.data() + 4, static_cast<uint32_t>(reply_.size()));
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listener_ < 0) return;
  sockaddr_in a = Loopback(0);
  socklen_t len = sizeof a;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, kMaxClients) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return;
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

LoopbackServer::~LoopbackServer() {
  stop_ = true;
  for (const auto& peer : peers_)
    if (const int p = peer.load(); p >= 0) ::shutdown(p, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  for (const auto& peer : peers_)
    if (peer >= 0) ::close(peer);
  if (listener_ >= 0) ::close(listener_);
}

bool LoopbackServer::WaitForFrames(uint64_t count, int timeoutMs) const {
  return WaitForCount(frames_, count, timeoutMs);
}

std::vector<uint8_t> LoopbackServer::FirstCommand(int timeoutMs) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!haveFirstCommand_.load(std::memory_order_acquire)) {
    if (std::chrono::steady_clock::now() >= deadline) return {};
    std::this_thread::yield();
  }
  return firstCommand_;
}

bool LoopbackServer::SendToClient(const uint8_t* data, std::size_t n) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kClientWaitMs);
  int peer;
  while ((peer = peers_[0].load()) < 0) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::yield();
  }
  return SendAll(peer, data, n);
}

bool LoopbackServer::ReceiveFrom(Peer& peer, uint8_t* buffer, std::size_t size) {
  const auto answer = [&](const uint8_t* frame, uint32_t length) {
    const int32_t code = static_cast<int32_t>(cx::GetU32(frame + kOutboundCodeOffset));
    if (code != kConnectCode && !haveFirstCommand_.load(std::memory_order_relaxed)) {
      firstCommand_.assign(frame, frame + length);
      haveFirstCommand_.store(true, std::memory_order_release);
    }
    if (mode_ == Mode::Echo || code == kConnectCode) {
      uint8_t* const reply = reply_.data();
      cx::PutU32(reply + cx::kInboundSequenceOffset, cx::GetU32(frame + kOutboundSequenceOffset));
      cx::PutU32(reply + cx::kInboundCodeOffset, static_cast<uint32_t>(code));
      cx::PutU32(reply + cx::kInboundDataOffset, code == kConnectCode ? 0 : number_);
      if (!SendAll(peer.fd, reply, reply_.size())) return false;
    }
    frames_.fetch_add(1, std::memory_order_release);
    return true;
  };
  ssize_t n;
  do {
    n = ::recv(peer.fd, buffer, size, 0);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return false;
  peer.assembler.Feed(buffer, static_cast<std::size_t>(n), answer);
  return true;
}

void LoopbackServer::Serve() {
  std::vector<std::unique_ptr<Peer>> peers;
  std::vector<uint8_t> buffer(64 * 1024);
  const auto acceptDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAcceptTimeoutMs);
  int open = 0;
  while (!stop_) {
    const bool accepting = static_cast<int>(peers.size()) < clients_;
    if (!accepting && open == 0) return;
    if (peers.empty() && std::chrono::steady_clock::now() >= acceptDeadline) return;
    if (clients_ == 1 && open == 1) {
      while (!stop_ && ReceiveFrom(*peers[0], buffer.data(), buffer.size())) {
      }
      return;
    }
    // Waits in slices, so that a destruction with no client yet stops it too.
    pollfd waiting[kMaxClients + 1];
    Peer* waitingPeer[kMaxClients + 1] = {};
    nfds_t count = 0;
    if (accepting) waiting[count++] = {listener_, POLLIN, 0};
    for (const auto& p : peers)
      if (p->open) {
        waitingPeer[count] = p.get();
        waiting[count++] = {p->fd, POLLIN, 0};
      }
    const int ready = ::poll(waiting, count, kPollSliceMs);
    if (ready < 0 && errno != EINTR) return;
    for (nfds_t i = 0; ready > 0 && i < count; ++i) {
      if (!waiting[i].revents) continue;
      if (Peer* p = waitingPeer[i]) {
        if (!ReceiveFrom(*p, buffer.data(), buffer.size())) {
          p->open = false;
          --open;
        }
        continue;
      }
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      const int on = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      auto peer = std::make_unique<Peer>();
      peer->fd = fd;
      peers_[peers.size()] = fd;
      // The destructor may have looked before the descriptor was published.
      if (stop_) ::shutdown(fd, SHUT_RDWR);
      peers.push_back(std::move(peer));
      ++open;
    }
  }
}

bool WaitForCount(const std::atomic<uint64_t>& counter, uint64_t count, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (counter.load(std::memory_order_acquire) < count) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

int ConnectLoopback(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  const int on = 1;
  const sockaddr_in a = Loopback(port);
  if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0 ||
      ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool SendAll(int fd, const uint8_t* data, std::size_t n) {
  while (n > 0) {
    const ssize_t k = ::send(fd, data, n, MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    data += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

bool ReceiveAll(int fd, uint8_t* data, std::size_t n) {
  while (n > 0) {
    const ssize_t k = ::recv(fd, data, n, 0);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    data += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

void CloseSocket(int fd) {
  if (fd >= 0) ::close(fd);
}

}  // namespace cxbench
