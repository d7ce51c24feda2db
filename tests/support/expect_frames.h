// Expectations on outbound frames, by offset.
#pragma once

#include <gtest/gtest.h>

#include "support/frames.h"

namespace cxtest {

// Sync bytes A5 A5 55 AA, the length field equal to the frame's size, the
// head's plug-in number, and the command header {code, 0.0, plug-in + 2, 0}.
inline void ExpectHead(const Bytes& f, int32_t code, int32_t plugin = 0) {
  ASSERT_GE(f.size(), 32u);
  EXPECT_EQ(Bytes(f.begin(), f.begin() + 4), (Bytes{0xA5, 0xA5, 0x55, 0xAA}));
  EXPECT_EQ(U32At(f, out::kLength), f.size());
  EXPECT_EQ(I32At(f, out::kPlugin), plugin);
  EXPECT_EQ(I32At(f, out::kCode), code);
  EXPECT_EQ(F32BitsAt(f, out::kFloat), 0u);
  EXPECT_EQ(I32At(f, out::kSender), plugin + 2);
  EXPECT_EQ(I32At(f, out::kReserved), 0);
}

}  // namespace cxtest
