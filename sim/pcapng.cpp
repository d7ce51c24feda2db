#include "pcapng.h"

#include <cstring>

namespace cxsim::pcapng {
namespace {

constexpr uint32_t kSectionHeader = 0x0A0D0D0A;
constexpr uint32_t kInterface = 1;
constexpr uint32_t kStatistics = 5;
constexpr uint32_t kEnhancedPacket = 6;
constexpr uint32_t kByteOrderMagic = 0x1A2B3C4D;

constexpr uint16_t kEndOfOptions = 0;
constexpr uint16_t kComment = 1;
constexpr uint16_t kShbUserApplication = 4;
constexpr uint16_t kIfName = 2;
constexpr uint16_t kIfDescription = 3;
constexpr uint16_t kIfTimeResolution = 9;
constexpr uint16_t kIsbStartTime = 2;
constexpr uint16_t kIsbEndTime = 3;
constexpr uint16_t kIsbReceived = 4;
constexpr uint16_t kIsbDropped = 5;

template <typename T>
void Put(std::vector<uint8_t>& out, T v) {
  uint8_t bytes[sizeof v];
  std::memcpy(bytes, &v, sizeof v);
  out.insert(out.end(), bytes, bytes + sizeof v);
}
template <typename T>
void Set(std::vector<uint8_t>& out, std::size_t at, T v) {
  std::memcpy(out.data() + at, &v, sizeof v);
}

void Pad(std::vector<uint8_t>& out) {
  while (out.size() % 4) out.push_back(0);
}

void Option(std::vector<uint8_t>& out, uint16_t code, const void* value, std::size_t length) {
  Put(out, code);
  Put(out, static_cast<uint16_t>(length));
  const auto* p = static_cast<const uint8_t*>(value);
  out.insert(out.end(), p, p + length);
  Pad(out);
}
void Option(std::vector<uint8_t>& out, uint16_t code, std::string_view text) {
  if (!text.empty()) Option(out, code, text.data(), text.size());
}
// A time stamp as its two 32-bit halves, high first.
void TimeOption(std::vector<uint8_t>& out, uint16_t code, uint64_t ns) {
  const uint32_t halves[2] = {static_cast<uint32_t>(ns >> 32), static_cast<uint32_t>(ns)};
  Option(out, code, halves, sizeof halves);
}

std::size_t Begin(std::vector<uint8_t>& out, uint32_t type) {
  const std::size_t start = out.size();
  Put(out, type);
  Put(out, uint32_t{0});  // total length, set by End
  return start;
}
void End(std::vector<uint8_t>& out, std::size_t start, bool options) {
  if (options) {
    Put(out, kEndOfOptions);
    Put(out, uint16_t{0});
  }
  const auto total = static_cast<uint32_t>(out.size() - start + 4);
  Set(out, start + 4, total);
  Put(out, total);
}

}  // namespace

void AppendSectionHeader(std::vector<uint8_t>& out, std::string_view application) {
  const std::size_t start = Begin(out, kSectionHeader);
  Put(out, kByteOrderMagic);
  Put(out, uint16_t{1});  // version 1.0
  Put(out, uint16_t{0});
  Put(out, int64_t{-1});  // section length not given
  Option(out, kShbUserApplication, application);
  End(out, start, true);
}

void AppendInterface(std::vector<uint8_t>& out, uint32_t linkType, uint32_t snapLength, std::string_view name,
                     std::string_view description) {
  const std::size_t start = Begin(out, kInterface);
  Put(out, static_cast<uint16_t>(linkType));
  Put(out, uint16_t{0});
  Put(out, snapLength);
  Option(out, kIfName, name);
  Option(out, kIfDescription, description);
  const uint8_t nanoseconds = 9;  // 10^-9 s
  Option(out, kIfTimeResolution, &nanoseconds, 1);
  End(out, start, true);
}

std::size_t BeginPacket(std::vector<uint8_t>& out, uint64_t ns) {
  const std::size_t start = Begin(out, kEnhancedPacket);
  Put(out, uint32_t{0});  // interface
  Put(out, static_cast<uint32_t>(ns >> 32));
  Put(out, static_cast<uint32_t>(ns));
  Put(out, uint32_t{0});  // captured length, set by EndPacket
  Put(out, uint32_t{0});  // original length
  return start;
}

void EndPacket(std::vector<uint8_t>& out, std::size_t start) {
  constexpr std::size_t kHead = 28;  // type, length, interface, time, two lengths
  const auto length = static_cast<uint32_t>(out.size() - start - kHead);
  Set(out, start + 20, length);
  Set(out, start + 24, length);
  Pad(out);
  End(out, start, false);
}

void AppendStatistics(std::vector<uint8_t>& out, const Statistics& s) {
  const std::size_t start = Begin(out, kStatistics);
  Put(out, uint32_t{0});  // interface
  Put(out, static_cast<uint32_t>(s.ns >> 32));
  Put(out, static_cast<uint32_t>(s.ns));
  Option(out, kComment, s.comment);
  TimeOption(out, kIsbStartTime, s.startNs);
  TimeOption(out, kIsbEndTime, s.endNs);
  Option(out, kIsbReceived, &s.received, sizeof s.received);
  Option(out, kIsbDropped, &s.dropped, sizeof s.dropped);
  End(out, start, true);
}

}  // namespace cxsim::pcapng
