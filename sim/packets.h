// The link's TCP segments as capture files hold them: a recording wraps
// each frame in Ethernet, IP and TCP headers, and a capture's packets are
// taken apart again when it is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/os.h"

namespace cxsim::packets {

// Link-layer types of capture files, by their LINKTYPE numbers.
constexpr uint32_t kLinkNull = 0;  // BSD loopback, family in host order
constexpr uint32_t kLinkEthernet = 1;
constexpr uint32_t kLinkRaw = 101;   // IPv4 or IPv6, no link header
constexpr uint32_t kLinkLoop = 108;  // BSD loopback, family in network order
constexpr uint32_t kLinkLinuxSll = 113;
constexpr uint32_t kLinkIpv4 = 228;
constexpr uint32_t kLinkIpv6 = 229;
constexpr uint32_t kLinkLinuxSll2 = 276;

// Whether Parse() reads packets of this link type.
bool LinkTypeKnown(uint32_t linkType);

// TCP header flags.
constexpr uint8_t kFin = 0x01;
constexpr uint8_t kSyn = 0x02;
constexpr uint8_t kRst = 0x04;
constexpr uint8_t kPsh = 0x08;
constexpr uint8_t kAck = 0x10;

struct Segment {
  os::Endpoint from;
  os::Endpoint to;
  uint32_t seq = 0;
  uint32_t ack = 0;
  uint8_t flags = 0;
  const uint8_t* payload = nullptr;
  std::size_t payloadBytes = 0;
};

// Appends the segment as an Ethernet II frame with zero MAC addresses (as
// a loopback interface has them) carrying IPv4 or IPv6, after from's
// family, and TCP; both checksums are filled in.
void AppendEthernet(std::vector<uint8_t>& out, const Segment& segment);

enum class Parsed {
  Tcp,       // out holds the segment; its payload points into data
  Other,     // not TCP over IPv4 or IPv6
  Fragment,  // a piece of a fragmented IP packet; out has the ends when it is the first
  Cut,       // TCP, but its payload ends before the IP header says (a capture's snap length)
};
// Takes apart one captured packet of the given link type.
Parsed Parse(uint32_t linkType, const uint8_t* data, std::size_t length, Segment& out);

}  // namespace cxsim::packets
