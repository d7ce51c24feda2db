// Little-endian field access for frames: a writer into fixed, zeroed buffers
// and a bounded reader for peer data. Nothing here knows about sockets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace cx {

// A UTF-16 code unit as it travels on the link (independent of CxChar's
// platform type, which has the same size).
using Unit16 = char16_t;

constexpr uint32_t kSyncWord = 0xAA55A5A5u;
constexpr std::size_t kFrameHeaderBytes = 16;
constexpr std::size_t kCommandHeaderBytes = 16;
constexpr std::size_t kMaxFrameBytes = 8192;
constexpr std::size_t kMaxPayloadBytes = kMaxFrameBytes - kFrameHeaderBytes;
// Inbound frames carry a 12-byte head, then the rest of a command header;
// their data start here.
constexpr std::size_t kInboundDataOffset = 28;
constexpr std::size_t kInboundCodeOffset = 12;
constexpr std::size_t kInboundSequenceOffset = 8;

inline void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutU64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint16_t GetU16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t GetU64(const uint8_t* p) {
  return static_cast<uint64_t>(GetU32(p)) | (static_cast<uint64_t>(GetU32(p + 4)) << 32);
}

// Number of units before the terminator; a null text counts as empty.
template <typename Ch>
std::size_t TextLength(const Ch* text) {
  std::size_t n = 0;
  if (text)
    while (text[n]) ++n;
  return n;
}

// Writes fields into a caller-owned buffer that starts zeroed, so every byte a
// layout does not name stays zero. Offsets come from fixed layouts: writing
// outside the buffer is a bug of ours and is dropped rather than performed.
class ByteWriter {
 public:
  ByteWriter(uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}

  void I16(std::size_t off, int16_t v) { if (Fits(off, 2)) PutU16(bytes_ + off, static_cast<uint16_t>(v)); }
  void U32(std::size_t off, uint32_t v) { if (Fits(off, 4)) PutU32(bytes_ + off, v); }
  void I32(std::size_t off, int32_t v) { U32(off, static_cast<uint32_t>(v)); }
  void F32(std::size_t off, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    U32(off, bits);
  }
  void F64(std::size_t off, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    if (Fits(off, 8)) PutU64(bytes_ + off, bits);
  }
  // A UTF-16 text with its terminating zero unit in a field of fieldBytes.
  // Returns false, writing nothing, when text and terminator do not fit.
  template <typename Ch>
  bool Text(std::size_t off, const Ch* text, std::size_t fieldBytes) {
    static_assert(sizeof(Ch) == 2, "link texts are UTF-16");
    const std::size_t n = TextLength(text);
    if ((n + 1) * 2 > fieldBytes || !Fits(off, fieldBytes)) return false;
    for (std::size_t i = 0; i < n; ++i) PutU16(bytes_ + off + 2 * i, static_cast<uint16_t>(text[i]));
    PutU16(bytes_ + off + 2 * n, 0);
    return true;
  }
  // Narrow text with terminator, cut to fit the field.
  void Narrow(std::size_t off, const char* text, std::size_t fieldBytes) {
    if (!Fits(off, fieldBytes) || fieldBytes == 0) return;
    std::size_t n = 0;
    while (text && text[n] && n + 1 < fieldBytes) {
      bytes_[off + n] = static_cast<uint8_t>(text[n]);
      ++n;
    }
    bytes_[off + n] = 0;
  }

  uint8_t* data() const { return bytes_; }
  std::size_t size() const { return size_; }

 private:
  bool Fits(std::size_t off, std::size_t n) const { return off <= size_ && n <= size_ - off; }
  uint8_t* bytes_;
  std::size_t size_;
};

// Reads fields of a frame received from a peer. Everything past the end reads
// as zero, so a short frame can never be read outside its bytes.
class ByteReader {
 public:
  ByteReader(const uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}

  uint32_t U32(std::size_t off) const {
    uint8_t b[4] = {};
    Copy(off, b, 4);
    return GetU32(b);
  }
  int32_t I32(std::size_t off) const { return static_cast<int32_t>(U32(off)); }
  uint16_t U16(std::size_t off) const {
    uint8_t b[2] = {};
    Copy(off, b, 2);
    return GetU16(b);
  }
  float F32(std::size_t off) const {
    const uint32_t bits = U32(off);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
  }
  double F64(std::size_t off) const {
    uint8_t b[8] = {};
    Copy(off, b, 8);
    const uint64_t bits = GetU64(b);
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
  }
  // Copies n bytes from off into out, zero-filling what lies past the end.
  void Copy(std::size_t off, void* out, std::size_t n) const {
    auto* o = static_cast<uint8_t*>(out);
    std::size_t have = off < size_ ? size_ - off : 0;
    if (have > n) have = n;
    if (have) std::memcpy(o, bytes_ + off, have);
    if (have < n) std::memset(o + have, 0, n - have);
  }
  // Copies the UTF-16 text at off into out (capacity units, terminator
  // included): up to its terminator or the end of the bytes, cut to fit.
  // Returns the number of units copied before the terminator written.
  template <typename Ch>
  std::size_t Text(std::size_t off, Ch* out, std::size_t capacity) const {
    static_assert(sizeof(Ch) == 2, "link texts are UTF-16");
    std::size_t n = 0;
    if (capacity == 0) return 0;
    while (n + 1 < capacity && off + 2 * n + 2 <= size_) {
      const uint16_t u = GetU16(bytes_ + off + 2 * n);
      if (u == 0) break;
      out[n++] = static_cast<Ch>(u);
    }
    out[n] = 0;
    return n;
  }

  // The number of UTF-16 units of the text at off before its terminator,
  // the end of the bytes or maxUnits, whichever comes first. Eight units
  // are compared at a time; a unit is zero when both its bytes are,
  // whatever the machine's byte order.
  std::size_t TextUnits(std::size_t off, std::size_t maxUnits) const {
    if (off >= size_) return 0;
    std::size_t limit = (size_ - off) / 2;
    if (limit > maxUnits) limit = maxUnits;
    const uint8_t* const p = bytes_ + off;
    std::size_t n = 0;
    using Units = uint16_t __attribute__((vector_size(16)));
    for (; n + 8 <= limit; n += 8) {
      Units u;
      std::memcpy(&u, p + 2 * n, sizeof u);
      const auto zero = u == 0;
      uint64_t lanes[2];
      std::memcpy(lanes, &zero, sizeof lanes);
      if (lanes[0] | lanes[1]) break;
    }
    while (n < limit && GetU16(p + 2 * n) != 0) ++n;
    return n;
  }

  const uint8_t* data() const { return bytes_; }
  std::size_t size() const { return size_; }

 private:
  const uint8_t* bytes_;
  std::size_t size_;
};

}  // namespace cx
