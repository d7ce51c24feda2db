// The payload shape builders through the capture transport. Each case states
// its fields by frame offset (payload offset + 16), floats and doubles bit
// for bit; every payload byte a case does not name must be zero.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "objects/shapes.h"
#include "support/command_test.h"

namespace cxtest {
namespace {

// Drives the payload builders and the object-number check, and compares the results with tables of
// expected values. One list of valid calls serves two tests: the first matches the captured
// payloads byte by byte, the second makes the send fail and looks for a single report. A separate
// table holds calls whose arguments must be refused before anything is sent, with the error code
// of each. The object-number test covers the return value and the announcement and expects no
// frame. A new builder or field variant belongs in the valid list, and in the refusal table too if
// it checks its arguments.
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
// The expected NaN bits follow the type of the argument: a NaN duration is a float that gets
// widened, so its row expects static_cast<double>(kNaNf), while a NaN value or range bound is
// already a double.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One valid call per builder and per variant of its fields.
std::vector<Sent> SentCases() {
  using namespace cx;
  // A row holds the name, the call, the expected code, the payload size and the fields. Sizes
  // count from the payload, offsets from the frame: in the id row the field at 32 lies at payload
  // offset 16, so its 4 bytes end at size 20. Zero fields may be left out, since unnamed bytes are
  // checked as zero. Negative durations are expected as 0.0. In the second blend row 0x10006 keeps
  // its low 16 bits, 6, and lands first because the three codes are sent in reverse.
  return {
      {"code only", [] { return CodePayload(222); }, 222, 16, {}},
      {"id", [] { return IdPayload(7, 12); }, 7, 20, {I32Field(32, 12)}},
      {"id takes any number unchecked", [] { return IdPayload(9, -3); }, 9, 20, {I32Field(32, -3)}},
      {"id 5000 unchecked", [] { return IdPayload(9, 5000); }, 9, 20, {I32Field(32, 5000)}},
      {"sort on", [] { return IdSortPayload(5, 1); }, 103, 20, {I32Field(32, 5)}},
      {"sort with any non-zero flag is on", [] { return IdSortPayload(5, -7); }, 103, 20, {I32Field(32, 5)}},
      {"sort off", [] { return IdSortPayload(5, 0); }, 104, 20, {I32Field(32, 5)}},
      {"id and int", [] { return IdIntPayload(13, 5, -2); }, 13, 24, {I32Field(32, 5), I32Field(36, -2)}},
      {"rate keeps single precision", [] { return IdRatePayload(57, 3, 0.1f); }, 57, 24,
       {I32Field(32, 3), F32Bits(36, 0.1f)}},
      {"rate 0", [] { return IdRatePayload(57, 3, 0.0f); }, 57, 24, {I32Field(32, 3), F32Bits(36, 0.0f)}},
      {"rate NaN passes", [] { return IdRatePayload(84, 3, kNaNf); }, 84, 24, {I32Field(32, 3), F32Bits(36, kNaNf)}},
      {"seek", [] { return IdSeekPayload(70, 4, 2.5f); }, 70, 28,
       {I32Field(32, 4), F32Bits(36, 2.5f), I32Field(40, 1)}},
      {"seek 0", [] { return IdSeekPayload(58, 4, 0.0f); }, 58, 28,
       {I32Field(32, 4), F32Bits(36, 0.0f), I32Field(40, 1)}},
      {"seek NaN passes", [] { return IdSeekPayload(58, 4, kNaNf); }, 58, 28,
       {I32Field(32, 4), F32Bits(36, kNaNf), I32Field(40, 1)}},
      {"blend codes reversed", [] { return IdBlendPayload(32, 9, 2, 3, 4); }, 32, 28,
       {I32Field(32, 9), I16Field(36, 4), I16Field(38, 3), I16Field(40, 2)}},
      {"blend sends the low 16 bits", [] { return IdBlendPayload(32, 9, 0x12345, -1, 0x10006); }, 32, 28,
       {I32Field(32, 9), I16Field(36, 6), I16Field(38, -1), I16Field(40, 0x2345)}},
      {"pair", [] { return IdPairPayload(20, -7, -1, 0.25, -1.5); }, 20, 40,
       {I32Field(32, -7), I32Field(36, -1), F64Bits(40, 0.25), F64Bits(48, -1.5)}},
      {"value, duration 2.5 as a double", [] { return IdValuePayload(17, 8, 55.5, 2.5f); }, 17, 64,
       {I32Field(32, 8), F64Bits(40, 55.5), F64Bits(48, 2.5)}},
      {"value, duration -0.5 is 0.0", [] { return IdValuePayload(17, 8, -1.0, -0.5f); }, 17, 64,
       {I32Field(32, 8), F64Bits(40, -1.0), F64Bits(48, 0.0)}},
      {"value, duration NaN passes", [] { return IdValuePayload(17, 8, kNaN, kNaNf); }, 17, 64,
       {I32Field(32, 8), F64Bits(40, kNaN), F64Bits(48, static_cast<double>(kNaNf))}},
      {"value, duration 0.1f widened", [] { return IdValuePayload(26, 8, 3.0, 0.1f); }, 26, 64,
       {I32Field(32, 8), F64Bits(40, 3.0), F64Bits(48, static_cast<double>(0.1f))}},
      {"long value", [] { return IdValueLongPayload(25, 8, 3.0, 2.5f); }, 25, 72,
       {I32Field(32, 8), F64Bits(40, 3.0), F64Bits(48, 2.5)}},
      {"long value, duration -0.5", [] { return IdValueLongPayload(25, 8, 0.0, -0.5f); }, 25, 72,
       {I32Field(32, 8), F64Bits(48, 0.0)}},
      {"frame", [] { return IdFramePayload(72, 6, 10, 0, 2.5f); }, 72, 64,
       {I32Field(32, 6), I32Field(36, 10), I32Field(40, 0), F64Bits(48, 2.5)}},
      {"frame 0 flag 0", [] { return IdFramePayload(72, 6, 0, 0, -0.5f); }, 72, 64,
       {I32Field(32, 6), F64Bits(48, 0.0)}},
      {"frame -1 with flag 1", [] { return IdFramePayload(72, 6, -1, 1, 0.0f); }, 72, 64,
       {I32Field(32, 6), I32Field(36, -1), I32Field(40, 1)}},
      {"frame flag is the caller's value", [] { return IdFramePayload(72, 6, -5, 7, 1.0f); }, 72, 64,
       {I32Field(32, 6), I32Field(36, -5), I32Field(40, 7), F64Bits(48, 1.0)}},
      {"64-byte slots", [] { return Id64Payload(40, 3, {9, -2, 5, 1.5, -2.5, 3.5}); }, 40, 64,
       {I32Field(32, 3), I32Field(36, 9), I32Field(40, -2), I32Field(44, 5), F64Bits(48, 1.5), F64Bits(56, -2.5),
        F64Bits(64, 3.5)}},
      {"label position is code 42, mode 1", [] { return IdLabelPositionPayload(11, 2, {1.5, -2.0, 3.0}); }, 42, 64,
       {I32Field(32, 11), I32Field(40, 1), I32Field(44, 2), F64Bits(48, 1.5), F64Bits(56, -2.0), F64Bits(64, 3.0)}},
      {"label position plain", [] { return IdLabelPositionPayload(11, 0, {0.0, 0.0, 0.0}); }, 42, 64,
       {I32Field(32, 11), I32Field(40, 1)}},
      {"colour 0, 100, 100", [] { return IdColorPayload(16, 5, {0, 100, 100}, 2.5f); }, 16, 80,
       {I32Field(32, 5), F64Bits(40, 0.0), F64Bits(48, 100.0), F64Bits(56, 100.0), F64Bits(64, 2.5)}},
      {"colour reset triple", [] { return IdColorPayload(48, 5, {-1, -1, -1}, -0.5f); }, 48, 80,
       {I32Field(32, 5), F64Bits(40, -1.0), F64Bits(48, -1.0), F64Bits(56, -1.0), F64Bits(64, 0.0)}},
      {"colour NaN passes the percent test", [] { return IdColorPayload(16, 5, {kNaN, 50, 0.5}, 0.0f); }, 16, 80,
       {I32Field(32, 5), F64Bits(40, kNaN), F64Bits(48, 50.0), F64Bits(56, 0.5)}},
      {"angles in the order given, three durations",
       [] { return IdAnglesPayload(33, 0, 3, {0.5, -1.5, 2.5}, {1.0f, -0.5f, 2.5f}); }, 33, 80,
       {I32Field(36, 3), F64Bits(40, 0.5), F64Bits(48, -1.5), F64Bits(56, 2.5), F64Bits(64, 1.0), F64Bits(72, 0.0),
        F64Bits(80, 2.5)}},
      {"angles, one duration", [] { return IdAnglesPayload(34, 4999, 1, {1, 2, 3}, {2.5f}); }, 34, 80,
       {I32Field(32, 4999), I32Field(36, 1), F64Bits(40, 1.0), F64Bits(48, 2.0), F64Bits(56, 3.0), F64Bits(64, 2.5)}},
      {"audio range 1.0, 1.0", [] { return IdAudioRangePayload(68, 0, 1.0, 1.0, 2.5f); }, 68, 80,
       {F64Bits(40, 1.0), F64Bits(48, 1.0), F64Bits(64, 2.5)}},
      {"audio range NaN passes", [] { return IdAudioRangePayload(68, 3, kNaN, 7.5, -0.5f); }, 68, 80,
       {I32Field(32, 3), F64Bits(40, kNaN), F64Bits(48, 7.5)}},
      {"vector", [] { return IdVectorPayload(35, 12, 1, {1, 3, 2}, -9, {0.5f, 1.5f, -0.5f}); }, 35, 88,
       {I32Field(32, 12), I32Field(36, 1), F64Bits(40, 1.0), F64Bits(48, 3.0), F64Bits(56, 2.0), I32Field(64, -9),
        F64Bits(72, 0.5), F64Bits(80, 1.5), F64Bits(88, 0.0)}},
      {"vector, one duration", [] { return IdVectorPayload(36, 0, 3, {-1, 0, 1}, 0, {2.5f}); }, 36, 88,
       {I32Field(36, 3), F64Bits(40, -1.0), F64Bits(56, 1.0), F64Bits(72, 2.5)}},
      {"scale is code 15", [] { return IdScalePayload(4, {2, 3, 4}, 2.5f); }, 15, 88,
       {I32Field(32, 4), F64Bits(40, 2.0), F64Bits(48, 3.0), F64Bits(56, 4.0), F64Bits(72, 2.5)}},
      {"scale, duration -0.5", [] { return IdScalePayload(4, {1, 1, 1}, -0.5f); }, 15, 88,
       {I32Field(32, 4), F64Bits(40, 1.0), F64Bits(48, 1.0), F64Bits(56, 1.0)}},
  };
}

using Shapes = CommandTest;

// A stray byte in an unused slot fails a row just as a wrong field does: the audio range rows name
// nothing at 56, so it must stay zero.
TEST_F(Shapes, EachShapeSendsItsFieldsAndZeroElsewhere) { ExpectSent(SentCases()); }

// Reusing the valid list matters here: a call with bad arguments would stop at its own check with
// another code and never reach the send that has to fail.
TEST_F(Shapes, RefusedSendIsReportedOnceAs28) {
  std::vector<Named> calls;
  for (const Sent& c : SentCases()) calls.push_back({c.name, c.call});
  ExpectSendFailureReported(calls);
}

TEST_F(Shapes, FailedCheckIsReportedOnceAndNothingIsSent) {
  using namespace cx;
  // Colour parts must lie in 0 to 100 unless the triple is exactly -1, -1, -1. So -1, -1, -0.5 is
  // held to the percent test and fails because -1 is below 0. NaN passes that test but does not
  // equal -1, so -1, -1, NaN is no reset and is refused for its -1 parts. A negative frame needs a
  // non-zero flag, and either audio bound below 1.0 is enough to refuse the pair.
  ExpectRefusedBeforeSending({
      {"colour -1, 50, 50", [] { return IdColorPayload(16, 5, {-1, 50, 50}, 0.0f); }, 10},
      {"colour 101, 0, 0", [] { return IdColorPayload(16, 5, {101, 0, 0}, 0.0f); }, 10},
      {"colour just below 0", [] { return IdColorPayload(48, 5, {50, 50, -0.001}, 0.0f); }, 10},
      {"colour -1, -1, -0.5", [] { return IdColorPayload(16, 5, {-1, -1, -0.5}, 0.0f); }, 10},
      {"colour -1, -1, NaN is no reset", [] { return IdColorPayload(16, 5, {-1, -1, kNaN}, 0.0f); }, 10},
      {"rate -0.001", [] { return IdRatePayload(57, 3, -0.001f); }, 30},
      {"rate -infinity", [] { return IdRatePayload(69, 3, -std::numeric_limits<float>::infinity()); }, 30},
      {"seek -0.001", [] { return IdSeekPayload(70, 4, -0.001f); }, 32},
      {"frame -1 with flag 0", [] { return IdFramePayload(72, 6, -1, 0, 0.0f); }, 11},
      {"audio range 0.999, 5", [] { return IdAudioRangePayload(68, 3, 0.999, 5.0, 0.0f); }, 45},
      {"audio range 5, 0.999", [] { return IdAudioRangePayload(68, 3, 5.0, 0.999, 0.0f); }, 45},
  });
}

// The highest object number is 4999; the lowest is 1 for From1 and 0 for From0. Compared as
// unsigned, -1 reads as 4294967295 and INT32_MIN as 2147483648, so negative numbers fall above the
// upper limit.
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
    // CheckObject must agree with IsObject, so both ranges run against the same expected answers.
    for (const auto& [range, ok] : {std::pair{ObjectRange::From1, c.from1}, std::pair{ObjectRange::From0, c.from0}}) {
      // Drops the report of the round before. Object 0 needs this: it is refused for From1 and
      // accepted for From0 directly after, where nothing may be on record.
      ClearRecorders();
      // A refusal returns 1 and announces that same code once; acceptance returns 0 silently.
      EXPECT_EQ(cx::CheckObject(c.object, range), ok ? 0 : 1);
      ok ? ExpectNothingAnnounced() : ExpectAnnouncedOnce(1);
    }
  }
  EXPECT_EQ(capture.Count(), 0u);
}

}  // namespace
}  // namespace cxtest
