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
constexpr std::size_t kReplyBytes = 32;
// Outbound frames carry their code at the start of the payload.
constexpr std::size_t kOutboundCodeOffset = 16;
constexpr std::size_t kOutboundSequenceOffset = 12;
constexpr int kAcceptTimeoutMs = 5000;
constexpr int kPollSliceMs = 50;

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}
}  // namespace

LoopbackServer::LoopbackServer(Mode mode, uint32_t number) : mode_(mode), number_(number) {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listener_ < 0) return;
  sockaddr_in a = Loopback(0);
  socklen_t len = sizeof a;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 1) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return;
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

LoopbackServer::~LoopbackServer() {
  stop_ = true;
  if (const int p = peer_.load(); p >= 0) ::shutdown(p, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  if (peer_ >= 0) ::close(peer_);
  if (listener_ >= 0) ::close(listener_);
}

bool LoopbackServer::WaitForFrames(uint64_t count, int timeoutMs) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (frames() < count) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

void LoopbackServer::Serve() {
  // Accept in slices so that a destruction before any client stops it too.
  pollfd waiting{listener_, POLLIN, 0};
  for (int waited = 0; !stop_ && waited < kAcceptTimeoutMs; waited += kPollSliceMs) {
    if (::poll(&waiting, 1, kPollSliceMs) > 0) break;
  }
  if (stop_ || !(waiting.revents & POLLIN)) return;
  const int peer = ::accept(listener_, nullptr, nullptr);
  if (peer < 0) return;
  const int on = 1;
  ::setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  peer_ = peer;
  if (stop_) ::shutdown(peer, SHUT_RDWR);  // the destructor may have looked before peer_ was set

  auto assembler = std::make_unique<cx::FrameAssembler>();
  std::vector<uint8_t> buffer(64 * 1024);
  const auto answer = [&](const uint8_t* frame, uint32_t) {
    const int32_t code = static_cast<int32_t>(cx::GetU32(frame + kOutboundCodeOffset));
    if (mode_ == Mode::Echo || code == kConnectCode) {
      uint8_t reply[kReplyBytes] = {};
      cx::PutU32(reply + 0, cx::kSyncWord);
      cx::PutU32(reply + 4, kReplyBytes);
      cx::PutU32(reply + cx::kInboundSequenceOffset, cx::GetU32(frame + kOutboundSequenceOffset));
      cx::PutU32(reply + cx::kInboundCodeOffset, static_cast<uint32_t>(code));
      cx::PutU32(reply + cx::kInboundDataOffset, code == kConnectCode ? 0 : number_);
      if (!SendAll(peer, reply, sizeof reply)) return false;
    }
    frames_.fetch_add(1, std::memory_order_release);
    return true;
  };
  while (!stop_) {
    const ssize_t n = ::recv(peer, buffer.data(), buffer.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    assembler->Feed(buffer.data(), static_cast<std::size_t>(n), answer);
  }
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
