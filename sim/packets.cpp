#include "packets.h"

#include <bit>
#include <cstring>

namespace cxsim::packets {
namespace {

constexpr std::size_t kIpv4Bytes = 20;
constexpr std::size_t kIpv6Bytes = 40;
constexpr std::size_t kTcpBytes = 20;
constexpr uint16_t kEtherIpv4 = 0x0800;
constexpr uint16_t kEtherIpv6 = 0x86DD;
constexpr uint16_t kEtherVlan = 0x8100;
constexpr uint16_t kEtherQinQ = 0x88A8;
constexpr uint8_t kProtocolTcp = 6;

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}
void PutBe16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
void PutBe32(std::vector<uint8_t>& out, uint32_t v) {
  PutBe16(out, static_cast<uint16_t>(v >> 16));
  PutBe16(out, static_cast<uint16_t>(v));
}
void SetBe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

// The Internet checksum's running sum (RFC 1071) of big-endian 16-bit
// words, folded at the end. It adds 32 bits at a time in this machine's
// order: on a little-endian one the sum of byte-swapped words is the
// byte-swapped sum, swapped back here.
uint32_t SumWords(const uint8_t* p, std::size_t n, uint32_t sum) {
  uint64_t wide = 0;
  for (; n >= 4; p += 4, n -= 4) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    wide += w;
  }
  uint16_t last = 0;
  std::memcpy(&last, p, n >= 2 ? 2 : 0);
  wide += last;
  if (n & 1) {
    const uint8_t pair[2] = {p[n - 1], 0};
    std::memcpy(&last, pair, 2);
    wide += last;
  }
  while (wide >> 16) wide = (wide & 0xFFFF) + (wide >> 16);
  auto folded = static_cast<uint16_t>(wide);
  if constexpr (std::endian::native == std::endian::little) folded = static_cast<uint16_t>(folded << 8 | folded >> 8);
  return sum + folded;
}
uint16_t Fold(uint32_t sum) {
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

std::size_t AddressBytes(const os::Endpoint& e) { return e.family == 6 ? 16 : 4; }

// The IP layer from its first byte: fills the segment's ends and payload.
Parsed ParseIp(const uint8_t* p, std::size_t n, Segment& out) {
  if (n < 1) return Parsed::Other;
  std::size_t header = 0, payload = 0;
  uint8_t protocol = 0;
  bool fragment = false, first = true;
  const int version = p[0] >> 4;
  if (version == 4) {
    header = static_cast<std::size_t>(p[0] & 0x0F) * 4;
    if (n < kIpv4Bytes || header < kIpv4Bytes || n < header) return Parsed::Other;
    const std::size_t total = Be16(p + 2);
    if (total < header) return Parsed::Other;
    payload = total - header;
    protocol = p[9];
    const uint16_t fragmentWord = Be16(p + 6);
    fragment = (fragmentWord & 0x3FFF) != 0;  // more fragments, or an offset
    first = (fragmentWord & 0x1FFF) == 0;
    out.from.family = out.to.family = 4;
    std::memcpy(out.from.address.data(), p + 12, 4);
    std::memcpy(out.to.address.data(), p + 16, 4);
  } else if (version == 6) {
    if (n < kIpv6Bytes) return Parsed::Other;
    header = kIpv6Bytes;
    payload = Be16(p + 4);
    protocol = p[6];
    out.from.family = out.to.family = 6;
    std::memcpy(out.from.address.data(), p + 8, 16);
    std::memcpy(out.to.address.data(), p + 24, 16);
    // Hop-by-hop, routing and destination options come before TCP.
    while (protocol == 0 || protocol == 43 || protocol == 60 || protocol == 44) {
      if (n < header + 8 || payload < 8) return Parsed::Other;
      const std::size_t extension = protocol == 44 ? 8 : (static_cast<std::size_t>(p[header + 1]) + 1) * 8;
      if (protocol == 44) {
        fragment = true;
        first = (Be16(p + header + 2) & 0xFFF8) == 0;
      }
      protocol = p[header];
      if (payload < extension) return Parsed::Other;
      header += extension;
      payload -= extension;
    }
  } else {
    return Parsed::Other;
  }
  if (protocol != kProtocolTcp) return Parsed::Other;
  if (fragment && !first) {
    out.from.family = out.to.family = 0;
    return Parsed::Fragment;
  }
  const uint8_t* tcp = p + header;
  const std::size_t have = n - header;
  if (have < kTcpBytes) return fragment ? Parsed::Fragment : Parsed::Cut;
  out.from.port = Be16(tcp);
  out.to.port = Be16(tcp + 2);
  out.seq = Be32(tcp + 4);
  out.ack = Be32(tcp + 8);
  out.flags = tcp[13];
  if (fragment) return Parsed::Fragment;
  const std::size_t tcpHeader = static_cast<std::size_t>(tcp[12] >> 4) * 4;
  if (tcpHeader < kTcpBytes || tcpHeader > payload) return Parsed::Other;
  if (have < tcpHeader) return Parsed::Cut;
  out.payload = tcp + tcpHeader;
  const std::size_t want = payload - tcpHeader;
  out.payloadBytes = have - tcpHeader < want ? have - tcpHeader : want;  // Ethernet pads short frames
  return out.payloadBytes < want ? Parsed::Cut : Parsed::Tcp;
}

}  // namespace

bool LinkTypeKnown(uint32_t linkType) {
  switch (linkType) {
    case kLinkNull:
    case kLinkEthernet:
    case kLinkRaw:
    case kLinkLoop:
    case kLinkLinuxSll:
    case kLinkIpv4:
    case kLinkIpv6:
    case kLinkLinuxSll2:
      return true;
    default:
      return false;
  }
}

void AppendEthernet(std::vector<uint8_t>& out, const Segment& s) {
  const bool v6 = s.from.family == 6;
  const std::size_t addressBytes = AddressBytes(s.from);
  const std::size_t tcpLength = kTcpBytes + s.payloadBytes;
  out.insert(out.end(), 12, 0);  // destination and source MAC
  PutBe16(out, v6 ? kEtherIpv6 : kEtherIpv4);
  const std::size_t ip = out.size();
  if (v6) {
    PutBe32(out, 0x60000000u);
    PutBe16(out, static_cast<uint16_t>(tcpLength));
    out.push_back(kProtocolTcp);
    out.push_back(64);  // hop limit
  } else {
    out.push_back(0x45);
    out.push_back(0);
    PutBe16(out, static_cast<uint16_t>(kIpv4Bytes + tcpLength));
    PutBe16(out, 0);       // identification
    PutBe16(out, 0x4000);  // don't fragment
    out.push_back(64);     // time to live
    out.push_back(kProtocolTcp);
    PutBe16(out, 0);  // checksum, below
  }
  out.insert(out.end(), s.from.address.begin(), s.from.address.begin() + static_cast<std::ptrdiff_t>(addressBytes));
  out.insert(out.end(), s.to.address.begin(), s.to.address.begin() + static_cast<std::ptrdiff_t>(addressBytes));
  if (!v6) SetBe16(out.data() + ip + 10, Fold(SumWords(out.data() + ip, kIpv4Bytes, 0)));
  const std::size_t tcp = out.size();
  PutBe16(out, s.from.port);
  PutBe16(out, s.to.port);
  PutBe32(out, s.seq);
  PutBe32(out, s.ack);
  out.push_back(5 << 4);  // header of five words, no options
  out.push_back(s.flags);
  PutBe16(out, 65535);  // window
  PutBe16(out, 0);      // checksum, below
  PutBe16(out, 0);      // urgent pointer
  if (s.payloadBytes) out.insert(out.end(), s.payload, s.payload + s.payloadBytes);
  // The pseudo-header: both addresses, the protocol and the TCP length.
  uint32_t sum = SumWords(s.from.address.data(), addressBytes, 0);
  sum = SumWords(s.to.address.data(), addressBytes, sum);
  sum += kProtocolTcp + static_cast<uint32_t>(tcpLength);
  SetBe16(out.data() + tcp + 16, Fold(SumWords(out.data() + tcp, tcpLength, sum)));
}

Parsed Parse(uint32_t linkType, const uint8_t* p, std::size_t n, Segment& out) {
  out = {};
  switch (linkType) {
    case kLinkEthernet: {
      std::size_t at = 12;
      while (n >= at + 2 && (Be16(p + at) == kEtherVlan || Be16(p + at) == kEtherQinQ)) at += 4;
      if (n < at + 2) return Parsed::Other;
      const uint16_t type = Be16(p + at);
      if (type != kEtherIpv4 && type != kEtherIpv6) return Parsed::Other;
      return ParseIp(p + at + 2, n - at - 2, out);
    }
    case kLinkLinuxSll:
      if (n < 16 || (Be16(p + 14) != kEtherIpv4 && Be16(p + 14) != kEtherIpv6)) return Parsed::Other;
      return ParseIp(p + 16, n - 16, out);
    case kLinkLinuxSll2:
      if (n < 20 || (Be16(p) != kEtherIpv4 && Be16(p) != kEtherIpv6)) return Parsed::Other;
      return ParseIp(p + 20, n - 20, out);
    case kLinkNull:
    case kLinkLoop:
      if (n < 4) return Parsed::Other;
      return ParseIp(p + 4, n - 4, out);
    case kLinkRaw:
    case kLinkIpv4:
    case kLinkIpv6:
      return ParseIp(p, n, out);
    default:
      return Parsed::Other;
  }
}

}  // namespace cxsim::packets
