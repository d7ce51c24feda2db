// Outbound frames: the frame head, payloads behind a command header, and the
// command rule every exported command follows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "link/wire.h"

namespace cx {

// The first 16 bytes of every outbound frame.
struct FrameHeader {
  uint32_t sync = 0;
  uint32_t length = 0;
  int32_t pluginNumber = 0;
  uint32_t sequence = 0;
};

// Command header offsets inside a payload.
constexpr std::size_t kCodeOffset = 0;
constexpr std::size_t kSenderOffset = 8;
constexpr std::size_t kArgsOffset = 16;

// A fixed, zeroed payload of N bytes starting with a command header that
// carries code. The sender word is filled in when the payload is sent.
template <std::size_t N>
class Payload {
  static_assert(N >= kCommandHeaderBytes && N <= kMaxPayloadBytes, "payload size");

 public:
  explicit Payload(int32_t code) { put.I32(kCodeOffset, code); }
  Payload(const Payload&) = delete;
  Payload& operator=(const Payload&) = delete;

  static constexpr std::size_t size() { return N; }
  uint8_t* data() { return bytes_; }

 private:
  uint8_t bytes_[N] = {};

 public:
  ByteWriter put{bytes_, N};
};

// Completes the header (sync, length, the next sequence number) and hands
// the frame to the socket, or to the host's "ReceiveFromClient" when there is
// no socket. The sequence number is used up even when the frame is refused.
bool SendFrame(FrameHeader& header, const void* payload, int32_t length);

// The command rule: sends the payload with the link's plug-in number in the
// head and plug-in number + 2 as sender; 0 when a transport took it,
// otherwise reports and returns 28.
int32_t SendCommand(uint8_t* payload, std::size_t length);
template <std::size_t N>
int32_t SendCommand(Payload<N>& p) {
  return SendCommand(p.data(), N);
}

// Fills the sender word and the head's plug-in number from the link.
void StampSender(FrameHeader& header, uint8_t* payload);

}  // namespace cx
