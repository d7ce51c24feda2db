// The payload shape builders through the capture transport. Each case states
// its fields by payload offset (the frame adds its 16-byte head) as
// little-endian bit patterns; every payload byte a case does not name must be
// zero.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "objects/shapes.h"
#include "support/capture_transport.h"
#include "support/expect_frames.h"
#include "support/recorders.h"
#include "support/window.h"

namespace cxtest {
namespace {

constexpr uint32_t kErrorMessage = 0x8101;
constexpr std::size_t kHead = 16;
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Field {
  std::size_t offset;  // payload offset
  std::size_t width;
  uint64_t bits;
};
Field I16(std::size_t off, int16_t v) { return {off, 2, static_cast<uint16_t>(v)}; }
Field I32(std::size_t off, int32_t v) { return {off, 4, static_cast<uint32_t>(v)}; }
Field F32(std::size_t off, float v) { return {off, 4, std::bit_cast<uint32_t>(v)}; }
Field F64(std::size_t off, double v) { return {off, 8, std::bit_cast<uint64_t>(v)}; }

uint64_t LittleEndianAt(const Bytes& f, std::size_t off, std::size_t width) {
  uint64_t v = 0;
  for (std::size_t i = 0; i < width; ++i) v |= static_cast<uint64_t>(f.at(off + i)) << (8 * i);
  return v;
}

struct SentCase {
  const char* name;
  int32_t code;
  std::size_t payload;
  std::vector<Field> fields;
  std::function<int32_t()> send;
};

// One valid call per builder and per variant of its fields.
std::vector<SentCase> SentCases() {
  using namespace cx;
  return {
      {"code only", 222, 16, {}, [] { return CodePayload(222); }},
      {"id", 7, 20, {I32(16, 12)}, [] { return IdPayload(7, 12); }},
      {"id takes any number unchecked", 9, 20, {I32(16, -3)}, [] { return IdPayload(9, -3); }},
      {"id 5000 unchecked", 9, 20, {I32(16, 5000)}, [] { return IdPayload(9, 5000); }},
      {"sort on", 103, 20, {I32(16, 5)}, [] { return IdSortPayload(5, 1); }},
      {"sort with any non-zero flag is on", 103, 20, {I32(16, 5)}, [] { return IdSortPayload(5, -7); }},
      {"sort off", 104, 20, {I32(16, 5)}, [] { return IdSortPayload(5, 0); }},
      {"id and int", 13, 24, {I32(16, 5), I32(20, -2)}, [] { return IdIntPayload(13, 5, -2); }},
      {"rate keeps single precision", 57, 24, {I32(16, 3), F32(20, 0.1f)}, [] { return IdRatePayload(57, 3, 0.1f); }},
      {"rate 0", 57, 24, {I32(16, 3), F32(20, 0.0f)}, [] { return IdRatePayload(57, 3, 0.0f); }},
      {"rate NaN passes", 84, 24, {I32(16, 3), F32(20, kNaNf)}, [] { return IdRatePayload(84, 3, kNaNf); }},
      {"seek", 70, 28, {I32(16, 4), F32(20, 2.5f), I32(24, 1)}, [] { return IdSeekPayload(70, 4, 2.5f); }},
      {"seek 0", 58, 28, {I32(16, 4), F32(20, 0.0f), I32(24, 1)}, [] { return IdSeekPayload(58, 4, 0.0f); }},
      {"seek NaN passes", 58, 28, {I32(16, 4), F32(20, kNaNf), I32(24, 1)},
       [] { return IdSeekPayload(58, 4, kNaNf); }},
      {"blend codes reversed", 32, 28, {I32(16, 9), I16(20, 4), I16(22, 3), I16(24, 2)},
       [] { return IdBlendPayload(32, 9, 2, 3, 4); }},
      {"blend sends the low 16 bits", 32, 28, {I32(16, 9), I16(20, 6), I16(22, -1), I16(24, 0x2345)},
       [] { return IdBlendPayload(32, 9, 0x12345, -1, 0x10006); }},
      {"pair", 20, 40, {I32(16, -7), I32(20, -1), F64(24, 0.25), F64(32, -1.5)},
       [] { return IdPairPayload(20, -7, -1, 0.25, -1.5); }},
      {"value, duration 2.5 as a double", 17, 64, {I32(16, 8), F64(24, 55.5), F64(32, 2.5)},
       [] { return IdValuePayload(17, 8, 55.5, 2.5f); }},
      {"value, duration -0.5 is 0.0", 17, 64, {I32(16, 8), F64(24, -1.0), F64(32, 0.0)},
       [] { return IdValuePayload(17, 8, -1.0, -0.5f); }},
      {"value, duration NaN passes", 17, 64, {I32(16, 8), F64(24, kNaN), F64(32, static_cast<double>(kNaNf))},
       [] { return IdValuePayload(17, 8, kNaN, kNaNf); }},
      {"value, duration 0.1f widened", 26, 64, {I32(16, 8), F64(24, 3.0), F64(32, static_cast<double>(0.1f))},
       [] { return IdValuePayload(26, 8, 3.0, 0.1f); }},
      {"long value", 25, 72, {I32(16, 8), F64(24, 3.0), F64(32, 2.5)},
       [] { return IdValueLongPayload(25, 8, 3.0, 2.5f); }},
      {"long value, duration -0.5", 25, 72, {I32(16, 8), F64(32, 0.0)},
       [] { return IdValueLongPayload(25, 8, 0.0, -0.5f); }},
      {"frame", 72, 64, {I32(16, 6), I32(20, 10), I32(24, 0), F64(32, 2.5)},
       [] { return IdFramePayload(72, 6, 10, 0, 2.5f); }},
      {"frame 0 flag 0", 72, 64, {I32(16, 6), F64(32, 0.0)}, [] { return IdFramePayload(72, 6, 0, 0, -0.5f); }},
      {"frame -1 with flag 1", 72, 64, {I32(16, 6), I32(20, -1), I32(24, 1)},
       [] { return IdFramePayload(72, 6, -1, 1, 0.0f); }},
      {"frame flag is the caller's value", 72, 64, {I32(16, 6), I32(20, -5), I32(24, 7), F64(32, 1.0)},
       [] { return IdFramePayload(72, 6, -5, 7, 1.0f); }},
      {"64-byte slots", 40, 64,
       {I32(16, 3), I32(20, 9), I32(24, -2), I32(28, 5), F64(32, 1.5), F64(40, -2.5), F64(48, 3.5)},
       [] { return Id64Payload(40, 3, {9, -2, 5, 1.5, -2.5, 3.5}); }},
      {"label position is code 42, mode 1", 42, 64,
       {I32(16, 11), I32(24, 1), I32(28, 2), F64(32, 1.5), F64(40, -2.0), F64(48, 3.0)},
       [] { return IdLabelPositionPayload(11, 2, {1.5, -2.0, 3.0}); }},
      {"label position plain", 42, 64, {I32(16, 11), I32(24, 1)},
       [] { return IdLabelPositionPayload(11, 0, {0.0, 0.0, 0.0}); }},
      {"colour 0, 100, 100", 16, 80, {I32(16, 5), F64(24, 0.0), F64(32, 100.0), F64(40, 100.0), F64(48, 2.5)},
       [] { return IdColorPayload(16, 5, {0, 100, 100}, 2.5f); }},
      {"colour reset triple", 48, 80, {I32(16, 5), F64(24, -1.0), F64(32, -1.0), F64(40, -1.0), F64(48, 0.0)},
       [] { return IdColorPayload(48, 5, {-1, -1, -1}, -0.5f); }},
      {"colour NaN passes the percent test", 16, 80, {I32(16, 5), F64(24, kNaN), F64(32, 50.0), F64(40, 0.5)},
       [] { return IdColorPayload(16, 5, {kNaN, 50, 0.5}, 0.0f); }},
      {"angles in the order given, three durations", 33, 80,
       {I32(20, 3), F64(24, 0.5), F64(32, -1.5), F64(40, 2.5), F64(48, 1.0), F64(56, 0.0), F64(64, 2.5)},
       [] { return IdAnglesPayload(33, 0, 3, {0.5, -1.5, 2.5}, {1.0f, -0.5f, 2.5f}); }},
      {"angles, one duration", 34, 80,
       {I32(16, 4999), I32(20, 1), F64(24, 1.0), F64(32, 2.0), F64(40, 3.0), F64(48, 2.5)},
       [] { return IdAnglesPayload(34, 4999, 1, {1, 2, 3}, {2.5f}); }},
      {"audio range 1.0, 1.0", 68, 80, {F64(24, 1.0), F64(32, 1.0), F64(48, 2.5)},
       [] { return IdAudioRangePayload(68, 0, 1.0, 1.0, 2.5f); }},
      {"audio range NaN passes", 68, 80, {I32(16, 3), F64(24, kNaN), F64(32, 7.5)},
       [] { return IdAudioRangePayload(68, 3, kNaN, 7.5, -0.5f); }},
      {"vector", 35, 88,
       {I32(16, 12), I32(20, 1), F64(24, 1.0), F64(32, 3.0), F64(40, 2.0), I32(48, -9), F64(56, 0.5),
        F64(64, 1.5), F64(72, 0.0)},
       [] { return IdVectorPayload(35, 12, 1, {1, 3, 2}, -9, {0.5f, 1.5f, -0.5f}); }},
      {"vector, one duration", 36, 88, {I32(20, 3), F64(24, -1.0), F64(40, 1.0), F64(56, 2.5)},
       [] { return IdVectorPayload(36, 0, 3, {-1, 0, 1}, 0, {2.5f}); }},
      {"scale is code 15", 15, 88, {I32(16, 4), F64(24, 2.0), F64(32, 3.0), F64(40, 4.0), F64(56, 2.5)},
       [] { return IdScalePayload(4, {2, 3, 4}, 2.5f); }},
      {"scale, duration -0.5", 15, 88, {I32(16, 4), F64(24, 1.0), F64(32, 1.0), F64(40, 1.0)},
       [] { return IdScalePayload(4, {1, 1, 1}, -0.5f); }},
  };
}

class Shapes : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLink();
    capture.Reset();
    CxNotifyOnError(errorWindow.handle(), kErrorMessage);
    CxCallbackOnError(RecordError);
  }
  void TearDown() override {
    ResetLink();
    capture.Reset();
  }
  void Fresh() {
    capture.Reset();
    errorCalls.Clear();
    while (errorWindow.Next()) {
    }
  }
  // Exactly one announcement of code: one post, one callback call.
  void ExpectReportedOnce(int32_t code) {
    EXPECT_EQ(errorCalls.Values(), std::vector<int32_t>{code});
    EXPECT_EQ(errorWindow.Next(), (WindowRecord{kErrorMessage, 0, 0, code}));
    EXPECT_FALSE(errorWindow.Next());
  }

  CaptureTransport& capture = CaptureTransport::Instance();
  NotifyWindow errorWindow;
};

TEST_F(Shapes, EachShapeSendsItsFieldsAndZeroElsewhere) {
  for (const auto& c : SentCases()) {
    SCOPED_TRACE(c.name);
    Fresh();
    ASSERT_EQ(c.send(), 0);
    EXPECT_EQ(errorCalls.Count(), 0u);
    ASSERT_EQ(capture.Count(), 1u);
    const Bytes f = capture.Frames()[0];
    ASSERT_EQ(f.size(), kHead + c.payload);
    ExpectHead(f, c.code);
    std::vector<bool> named(f.size(), false);
    for (const auto& field : c.fields) {
      const std::size_t at = kHead + field.offset;
      EXPECT_EQ(LittleEndianAt(f, at, field.width), field.bits) << "payload offset " << field.offset;
      for (std::size_t i = 0; i < field.width; ++i) named.at(at + i) = true;
    }
    for (std::size_t i = kHead + 16; i < f.size(); ++i) {
      if (!named[i]) {
        EXPECT_EQ(f[i], 0) << "reserved payload byte " << i - kHead;
      }
    }
  }
}

TEST_F(Shapes, RefusedSendIsReportedOnceAs28) {
  for (const auto& c : SentCases()) {
    SCOPED_TRACE(c.name);
    Fresh();
    capture.Refuse(true);
    EXPECT_EQ(c.send(), 28);
    capture.Refuse(false);
    EXPECT_EQ(capture.Count(), 1u) << "offered once";
    ExpectReportedOnce(28);
  }
}

TEST_F(Shapes, FailedCheckIsReportedOnceAndNothingIsSent) {
  using namespace cx;
  const struct {
    const char* name;
    int32_t error;
    std::function<int32_t()> send;
  } cases[] = {
      {"colour -1, 50, 50", 10, [] { return IdColorPayload(16, 5, {-1, 50, 50}, 0.0f); }},
      {"colour 101, 0, 0", 10, [] { return IdColorPayload(16, 5, {101, 0, 0}, 0.0f); }},
      {"colour just below 0", 10, [] { return IdColorPayload(48, 5, {50, 50, -0.001}, 0.0f); }},
      {"colour -1, -1, -0.5", 10, [] { return IdColorPayload(16, 5, {-1, -1, -0.5}, 0.0f); }},
      {"colour -1, -1, NaN is no reset", 10, [] { return IdColorPayload(16, 5, {-1, -1, kNaN}, 0.0f); }},
      {"rate -0.001", 30, [] { return IdRatePayload(57, 3, -0.001f); }},
      {"rate -infinity", 30, [] { return IdRatePayload(69, 3, -std::numeric_limits<float>::infinity()); }},
      {"seek -0.001", 32, [] { return IdSeekPayload(70, 4, -0.001f); }},
      {"frame -1 with flag 0", 11, [] { return IdFramePayload(72, 6, -1, 0, 0.0f); }},
      {"audio range 0.999, 5", 45, [] { return IdAudioRangePayload(68, 3, 0.999, 5.0, 0.0f); }},
      {"audio range 5, 0.999", 45, [] { return IdAudioRangePayload(68, 3, 5.0, 0.999, 0.0f); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    // A refusing transport would turn a send into 28: the check must come first.
    capture.Refuse(true);
    EXPECT_EQ(c.send(), c.error);
    capture.Refuse(false);
    EXPECT_EQ(capture.Count(), 0u) << "nothing may be offered";
    ExpectReportedOnce(c.error);
  }
}

TEST_F(Shapes, ObjectRangesCompareUnsigned) {
  using cx::ObjectRange;
  const struct {
    int32_t object;
    bool from1;
    bool from0;
  } cases[] = {
      {1, true, true},    {4999, true, true}, {0, false, true},          {5000, false, false},
      {-1, false, false}, {-2, false, false}, {INT32_MIN, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.object);
    EXPECT_EQ(cx::IsObject(c.object, ObjectRange::From1), c.from1);
    EXPECT_EQ(cx::IsObject(c.object, ObjectRange::From0), c.from0);
    for (const auto& [range, ok] : {std::pair{ObjectRange::From1, c.from1}, std::pair{ObjectRange::From0, c.from0}}) {
      Fresh();
      EXPECT_EQ(cx::CheckObject(c.object, range), ok ? 0 : 1);
      if (ok) {
        EXPECT_EQ(errorCalls.Count(), 0u);
        EXPECT_FALSE(errorWindow.Next());
      } else {
        ExpectReportedOnce(1);
      }
    }
  }
  EXPECT_EQ(capture.Count(), 0u);
}

}  // namespace
}  // namespace cxtest
