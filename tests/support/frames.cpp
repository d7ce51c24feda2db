/*
 * Reads and builds frame bytes in little-endian order by shifting, so the integer code does not
 * depend on the host's byte order. Fixed-size readers check their range through Need and throw,
 * while writers extend the buffer with zeros through Grow, so fields can be written in any order.
 * The frame builders all end in Inbound, which fills in the head.
 */
#include "support/frames.h"

#include <cstring>
#include <stdexcept>

namespace cxtest {

namespace {
// Testing off first keeps the subtraction from wrapping, and off + n is never formed, so it cannot
// overflow. Reading 4 bytes at 30 of 32 throws, as 4 > 2.
void Need(const Bytes& b, std::size_t off, std::size_t n) {
  if (off > b.size() || n > b.size() - off)
    throw std::out_of_range("read of " + std::to_string(n) + " bytes at " + std::to_string(off) + " in a " +
                            std::to_string(b.size()) + "-byte frame");
}
void Grow(Bytes& b, std::size_t end) {
  if (b.size() < end) b.resize(end, 0);
}
}  // namespace

uint16_t U16At(const Bytes& b, std::size_t off) {
  Need(b, off, 2);
  return static_cast<uint16_t>(b[off] | (b[off + 1] << 8));
}

uint32_t U32At(const Bytes& b, std::size_t off) {
  Need(b, off, 4);
  uint32_t v = 0;
  // Goes from the highest byte down: A5 A5 55 AA gives 0xAA55A5A5.
  for (int i = 3; i >= 0; --i) v = (v << 8) | b[off + static_cast<std::size_t>(i)];
  return v;
}

int32_t I32At(const Bytes& b, std::size_t off) { return static_cast<int32_t>(U32At(b, off)); }
uint32_t F32BitsAt(const Bytes& b, std::size_t off) { return U32At(b, off); }

float F32At(const Bytes& b, std::size_t off) {
  const uint32_t bits = U32At(b, off);
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

double F64At(const Bytes& b, std::size_t off) {
  const uint64_t bits = static_cast<uint64_t>(U32At(b, off)) | (static_cast<uint64_t>(U32At(b, off + 4)) << 32);
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// Unlike the number readers this does not throw: a start past the end gives an empty text, and an
// odd last byte is ignored.
Text TextAt(const Bytes& b, std::size_t off) {
  Text s;
  for (std::size_t i = off; i + 1 < b.size(); i += 2) {
    const CxChar u = static_cast<CxChar>(U16At(b, i));
    if (u == 0) break;
    s.push_back(u);
  }
  return s;
}

bool ZeroFrom(const Bytes& b, std::size_t from, std::size_t to) {
  // An empty range inside the frame passes; a reversed one throws, because to - from wraps to a
  // huge count.
  Need(b, from, to - from);
  for (std::size_t i = from; i < to; ++i)
    if (b[i]) return false;
  return true;
}

void PutU32(Bytes& b, std::size_t off, uint32_t v) {
  Grow(b, off + 4);
  for (std::size_t i = 0; i < 4; ++i) b[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutF64(Bytes& b, std::size_t off, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  PutU32(b, off, static_cast<uint32_t>(bits));
  PutU32(b, off + 4, static_cast<uint32_t>(bits >> 32));
}

void PutText(Bytes& b, std::size_t off, TextView text) {
  Grow(b, off + 2 * text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    b[off + 2 * i] = static_cast<uint8_t>(text[i]);
    b[off + 2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
  }
}

Bytes Inbound(int32_t code, uint32_t sequence, const Bytes& data) {
  Bytes f(in::kData, 0);
  f.insert(f.end(), data.begin(), data.end());
  PutU32(f, 0, kSync);
  // Written after the data is appended so that it covers the whole frame: 4 data bytes give 28 + 4
  // = 32.
  PutU32(f, in::kLength, static_cast<uint32_t>(f.size()));
  PutU32(f, in::kSequence, sequence);
  PutU32(f, in::kCode, static_cast<uint32_t>(code));
  return f;
}

Bytes InboundText(int32_t code, TextView text, bool terminated) {
  Bytes data;
  PutText(data, 0, text);
  if (terminated) data.insert(data.end(), {0, 0});
  return Inbound(code, 0, data);
}

Bytes InboundF64(int32_t code, double value) {
  Bytes data;
  PutF64(data, 0, value);
  return Inbound(code, 0, data);
}

Bytes ReplyU32(int32_t code, uint32_t sequence, uint32_t value) {
  Bytes data;
  PutU32(data, 0, value);
  return Inbound(code, sequence, data);
}

// Throws when the request is shorter than 20 bytes, since its code cannot be read.
Bytes AnswerU32(const Bytes& request, uint32_t value) {
  return ReplyU32(OutCode(request), OutSequence(request), value);
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

Text Repeat(CxChar unit, std::size_t count) { return Text(count, unit); }

}  // namespace cxtest
