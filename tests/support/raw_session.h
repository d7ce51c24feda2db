// Raw clients for cxsim and its relay: loopback sockets, frames in both
// layouts, and a session of one frame for every decoder row.
#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "decode/trace.h"
#include "support/frames.h"

namespace cxtest::raw {

using namespace std::chrono_literals;
constexpr auto kPatience = std::chrono::milliseconds(5000);

// A TCP_NODELAY connection to 127.0.0.1:port, or -1.
int ConnectTo(uint16_t port);
// A listener on a free loopback port (given in port), or -1.
int Listen(uint16_t& port);
bool SendAll(int fd, const Bytes& b);

// Reads until `until` says the bytes are enough, the peer closes or time
// runs out; `closed` tells whether the peer closed.
template <typename Until>
Bytes ReadUntil(int fd, Until&& until, bool* closed = nullptr, std::chrono::milliseconds patience = kPatience) {
  Bytes got;
  const auto deadline = std::chrono::steady_clock::now() + patience;
  if (closed) *closed = false;
  while (!until(got)) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    uint8_t buf[65536];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      if (closed) *closed = true;
      break;
    }
    got.insert(got.end(), buf, buf + n);
  }
  return got;
}

Bytes ReadBytes(int fd, std::size_t count);
// The whole frames in a stream, by the library's assembler.
std::vector<Bytes> Frames(const Bytes& stream);
// Reads until count whole frames are in.
Bytes ReadFrames(int fd, std::size_t count);
// Reads and drops what comes within a few milliseconds.
void Discard(int fd);
// Whether the peer closes within the patience.
bool PeerCloses(int fd);

// A frame to the server: head, command header, data zero.
Bytes ToServer(int32_t code, uint32_t sequence, std::size_t length);
// A frame from the server, as cxsim lays them out.
Bytes FromServer(int32_t code, uint32_t sequence, std::size_t dataBytes);
// One frame for a decoder row, every field set to a value of its own.
Bytes RowFrame(const cx::decode::TraceRow& row, uint32_t sequence);
// A connect, then one frame for every row of the decoder: every command
// and query code the library sends, in each of its layouts.
std::vector<Bytes> EveryCodeSession();
// Frames cxsim answers: a reply per request, a system message per free text.
std::size_t AnswersTo(const std::vector<Bytes>& frames);
Bytes Join(const std::vector<Bytes>& frames);

}  // namespace cxtest::raw
