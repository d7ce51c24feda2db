// A whole outbound command frame checked against a list of named fields at
// frame offsets: the head, the length, each field, and zero in every byte
// no field names. Table-driven tests list only the fields that matter.
// Fields made with F32Bits or F64Bits compare bit for bit.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "support/expect_frames.h"
#include "support/frames.h"

namespace cxtest {

struct Field {
  enum Type { I16, I32, F32, F64, F32Bits, F64Bits };
  std::size_t offset;
  Type type;
  double value;  // wide enough for every int16, int32 and float
};

inline Field I16Field(std::size_t offset, int16_t v) { return {offset, Field::I16, static_cast<double>(v)}; }
inline Field I32Field(std::size_t offset, int32_t v) { return {offset, Field::I32, static_cast<double>(v)}; }
inline Field F32Field(std::size_t offset, float v) { return {offset, Field::F32, static_cast<double>(v)}; }
inline Field F64Field(std::size_t offset, double v) { return {offset, Field::F64, v}; }
// Bit for bit: the sign of a zero counts, a NaN must carry the same bits.
inline Field F32Bits(std::size_t offset, float v) { return {offset, Field::F32Bits, static_cast<double>(v)}; }
inline Field F64Bits(std::size_t offset, double v) { return {offset, Field::F64Bits, v}; }

// A UTF-16 text from offset, one 16-bit field per unit; its terminator, like
// every unnamed byte, must be zero.
inline std::vector<Field> TextFields(std::size_t offset, TextView text) {
  std::vector<Field> fields;
  for (std::size_t i = 0; i < text.size(); ++i)
    fields.push_back(I16Field(offset + 2 * i, static_cast<int16_t>(text[i])));
  return fields;
}

// payloadBytes excludes the 16-byte frame head. Doubles compare exactly,
// NaN matching NaN.
inline void ExpectPayload(const Bytes& f, int32_t code, std::size_t payloadBytes, const std::vector<Field>& fields) {
  ASSERT_EQ(f.size(), 16 + payloadBytes);
  ExpectHead(f, code);
  std::vector<bool> named(f.size(), false);
  for (std::size_t i = 0; i < out::kArgs; ++i) named[i] = true;
  for (const Field& x : fields) {
    static constexpr std::size_t kWidth[] = {2, 4, 4, 8, 4, 8};
    const std::size_t width = kWidth[x.type];
    ASSERT_LE(x.offset + width, f.size()) << "field at " << x.offset;
    for (std::size_t i = 0; i < width; ++i) named[x.offset + i] = true;
    switch (x.type) {
      case Field::I16:
        EXPECT_EQ(static_cast<int16_t>(U16At(f, x.offset)), x.value) << "int16 at " << x.offset;
        break;
      case Field::I32:
        EXPECT_EQ(I32At(f, x.offset), x.value) << "int32 at " << x.offset;
        break;
      case Field::F32:
        EXPECT_EQ(F32At(f, x.offset), static_cast<float>(x.value)) << "float at " << x.offset;
        break;
      case Field::F64:
        if (std::isnan(x.value)) {
          EXPECT_TRUE(std::isnan(F64At(f, x.offset))) << "NaN expected at " << x.offset;
        } else {
          EXPECT_EQ(F64At(f, x.offset), x.value) << "double at " << x.offset;
        }
        break;
      case Field::F32Bits:
        EXPECT_EQ(F32BitsAt(f, x.offset), std::bit_cast<uint32_t>(static_cast<float>(x.value)))
            << "float at " << x.offset << " is " << F32At(f, x.offset) << ", expected " << x.value;
        break;
      case Field::F64Bits:
        EXPECT_EQ(std::bit_cast<uint64_t>(F64At(f, x.offset)), std::bit_cast<uint64_t>(x.value))
            << "double at " << x.offset << " is " << F64At(f, x.offset) << ", expected " << x.value;
        break;
    }
  }
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (!named[i]) {
      EXPECT_EQ(f[i], 0) << "unnamed byte " << i << " of a " << f.size() << "-byte frame";
    }
  }
}

}  // namespace cxtest
