// The observer commands through the capture transport: the Earth look-up,
// the location payload and its checks, the location and daily read-backs,
// and the eye's switches.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "cxplugin.h"
#include "support/command_test.h"

namespace cxtest {
namespace {

constexpr int32_t kLookUpCode = 244;
constexpr int32_t kLocationCode = 37;
constexpr int32_t kStateQueryCode = 231;
constexpr int32_t kDailyCode = 44;
constexpr int32_t kPrecessionCode = 45;

// The server's Earth is numbered 28, the very number a failed look-up
// yields: a kept 28 shows that an answer was told apart from a failure.
constexpr int32_t kEarth = 28;

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kTwoPi = 2 * kPi;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kSentinel = -777.25;
constexpr int32_t kSentinelState = -777;

// The caller's degrees as the server's radians, product first.
double Rad(double degrees) { return degrees * kPi / 180.0; }
double Deg(double radians) { return radians * 180.0 / kPi; }

// Location frame offsets.
namespace at {
constexpr std::size_t kEarth = 32;
constexpr std::size_t kLatitude = 40;
constexpr std::size_t kLongitude = 48;
constexpr std::size_t kThird = 56;
constexpr std::size_t kFourth = 64;
constexpr std::size_t kTimeZone = 72;
constexpr std::size_t kHere = 80;
constexpr std::size_t kTimeZoneFlag = 88;
constexpr std::size_t kDuration = 96;
}  // namespace at

// The request for the number of "Earth": form 1, the name as UTF-16 units
// with its terminator (unnamed, so checked zero).
void ExpectEarthLookUp(const Bytes& f) {
  std::vector<Field> fields{I32Field(32, 1)};
  const CxChar name[] = CX_TEXT("Earth");
  for (std::size_t i = 0; i < 5; ++i) fields.push_back(I16Field(36 + 2 * i, static_cast<int16_t>(name[i])));
  ExpectPayload(f, kLookUpCode, 124, fields);
}

void ExpectStateQuery(const Bytes& f, int32_t selector) {
  ExpectPayload(f, kStateQueryCode, 32, {I32Field(32, 0), I32Field(36, selector)});
}

// Reply data from frame offset 28: the daily state at 28, the five location
// values at 36..68, the on-Earth flag at 76.
Bytes EyeReply(const double (&values)[5], int32_t onEarth, int32_t daily = 0) {
  Bytes data;
  PutU32(data, 0, static_cast<uint32_t>(daily));
  for (std::size_t i = 0; i < 5; ++i) PutF64(data, 8 + 8 * i, values[i]);
  PutU32(data, 48, static_cast<uint32_t>(onEarth));
  return data;
}

class EyeTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    Serve();
  }

  // Answers the Earth look-up with kEarth and every state query with reply.
  void Serve() {
    capture.SetResponder([this](const Bytes& r) -> std::vector<Bytes> {
      if (OutCode(r) == kLookUpCode) return {AnswerU32(r, kEarth)};
      if (OutCode(r) == kStateQueryCode) return {Inbound(kStateQueryCode, OutSequence(r), reply)};
      return {};
    });
  }

  // Runs a call that must succeed; returns the one frame it sends besides
  // an Earth look-up, which only the first location command of a process
  // sends.
  Bytes Sent(const Call& call) {
    capture.Reset();
    Serve();
    ClearRecorders();
    EXPECT_EQ(call(), 0);
    std::vector<Bytes> sent;
    for (const Bytes& f : capture.Frames())
      if (OutCode(f) != kLookUpCode) sent.push_back(f);
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_TRUE(errorCalls.Values().empty());
    return sent.empty() ? Bytes{} : sent.front();
  }

  void ExpectReportedOnce(int32_t code) {
    EXPECT_EQ(errorCalls.Values(), std::vector<int32_t>{code});
    EXPECT_EQ(errorWindow.Next(), (WindowRecord{kErrorMessage, 0, 0, code}));
    EXPECT_FALSE(errorWindow.Next());
  }

  Bytes reply;
};

// The Earth number is kept for the whole process and nothing resets it, so
// this suite is defined first and walks its states in order: not known and
// not answered (nothing kept, the next command asks again), then answered,
// then kept (no more look-ups). CTest runs it in a process of its own; run
// as one executable, it still comes before every other location command
// (not with --gtest_shuffle).
using EarthLookUp = EyeTest;

TEST_F(EarthLookUp, FailedLookUpIsNotKeptAndAnAnswerIsAskedForOnce) {
  const struct {
    const char* name;
    Call call;
  } first[] = {
      {"location", [] { return CxEyeLocation(10, 20, 0, 0, 0, 0); }},
      {"location here", [] { return CxEyeLocationHere(0); }},
  };
  // No answer: the look-up fails, 28 is reported once, no location is sent;
  // the second command asks again.
  for (const auto& c : first) {
    SCOPED_TRACE(c.name);
    capture.Reset();
    ClearRecorders();
    EXPECT_EQ(c.call(), 28);
    const auto frames = capture.Frames();
    ASSERT_EQ(frames.size(), 1u);
    ExpectEarthLookUp(frames[0]);
    ExpectReportedOnce(28);
  }

  // Answered: the look-up goes first, the location carries its number.
  capture.Reset();
  Serve();
  ClearRecorders();
  EXPECT_EQ(CxEyeLocation(10, 20, 0, 0, 0, 0), 0);
  auto frames = capture.Frames();
  ASSERT_EQ(frames.size(), 2u);
  ExpectEarthLookUp(frames[0]);
  EXPECT_EQ(OutCode(frames[1]), kLocationCode);
  EXPECT_EQ(I32At(frames[1], at::kEarth), kEarth);
  EXPECT_TRUE(errorCalls.Values().empty());

  // Kept: with nobody answering a look-up, both commands send only their
  // location, with the same number.
  for (const auto& c : first) {
    SCOPED_TRACE(c.name);
    capture.Reset();
    EXPECT_EQ(c.call(), 0);
    frames = capture.Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(OutCode(frames[0]), kLocationCode);
    EXPECT_EQ(I32At(frames[0], at::kEarth), kEarth);
  }
  EXPECT_TRUE(errorCalls.Values().empty());
}

using EyeLocation = EyeTest;

TEST_F(EyeLocation, SendsTheCallersPlaceInRadiansWithTheTimeZoneFlag) {
  const struct {
    const char* name;
    bool degrees;
    double latitude, longitude, third, fourth, timeZone;
    float t1;
    double sentLatitude, sentLongitude, sentFourth;
    double sentTimeZone;
    int32_t timeZoneFlag;
    double sentT1;
  } cases[] = {
      {"90 degrees is exactly the upper limit", true, 90, 0, 0, 0, 0, 0, kHalfPi, 0, 0, 0, 0, 0},
      {"-90 degrees is exactly the lower limit", true, -90, 0, 0, 0, 0, 0, -kHalfPi, 0, 0, 0, 0, 0},
      {"latitude is not reduced, longitude and fourth angle are", true, 80, 370, 1000, 725, 0, 1.5f, Rad(80),
       Rad(370) - kTwoPi, Rad(725) - 2 * kTwoPi, 0, 0, 1.5},
      {"reduction keeps the sign and does not fold", true, -45, -370, 0, 190, 0, 0, Rad(-45), Rad(-370) + kTwoPi,
       Rad(190), 0, 0, 0},
      {"time zone -5 is sent with its flag", true, 0, 0, 0, 0, -5, 0, 0, 0, 0, -5.0, 1, 0},
      {"time zone limits are included", true, 0, 0, 0, 0, 12, 0, 0, 0, 0, 12.0, 1, 0},
      {"negative time zone limit", true, 0, 0, 0, 0, -12, 0, 0, 0, 0, -12.0, 1, 0},
      {"a negative duration is sent as 0", true, 0, 0, 0, 0, 0, -2.0f, 0, 0, 0, 0, 0, 0},
      {"radians pass unchanged; the third value is never converted", false, 1.5, 7.0, 1000, -0.25, 3.5, 0, 1.5,
       7.0 - kTwoPi, -0.25, 3.5, 1, 0},
      {"pi/2 radians is the limit", false, -kHalfPi, 0, 0, 0, 0, 0, -kHalfPi, 0, 0, 0, 0, 0},
      {"NaN passes both checks and counts as a time zone", true, kNaN, 0, 0, 0, kNaN, 0, kNaN, 0, 0, kNaN, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.degrees ? CxSetAnglesDegrees() : CxSetAnglesRadians();
    const Bytes f = Sent([&] { return CxEyeLocation(c.latitude, c.longitude, c.third, c.fourth, c.timeZone, c.t1); });
    ExpectPayload(f, kLocationCode, 112,
                  {I32Field(at::kEarth, kEarth), F64Field(at::kLatitude, c.sentLatitude),
                   F64Field(at::kLongitude, c.sentLongitude), F64Field(at::kThird, c.third),
                   F64Field(at::kFourth, c.sentFourth), F64Field(at::kTimeZone, c.sentTimeZone),
                   I32Field(at::kHere, 0), I32Field(at::kTimeZoneFlag, c.timeZoneFlag),
                   F64Field(at::kDuration, c.sentT1)});
  }
}

TEST_F(EyeLocation, HereSendsTheHereFlagAndZeroValues) {
  const struct {
    float t1;
    double sent;
  } cases[] = {{2.0f, 2.0}, {-1.0f, 0.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t1);
    const Bytes f = Sent([&] { return CxEyeLocationHere(c.t1); });
    ExpectPayload(f, kLocationCode, 112,
                  {I32Field(at::kEarth, kEarth), I32Field(at::kHere, 1), F64Field(at::kDuration, c.sent)});
  }
}

TEST_F(EyeLocation, LatitudeThenTimeZoneOutOfRangeIsReportedAndNothingSent) {
  ExpectRefused({
      {"latitude 90.0001 degrees", [] { return CxEyeLocation(90.0001, 0, 0, 0, 0, 0); }, 42},
      {"latitude -90.0001 degrees", [] { return CxEyeLocation(-90.0001, 0, 0, 0, 0, 0); }, 42},
      {"time zone 12.5", [] { return CxEyeLocation(0, 0, 0, 0, 12.5, 0); }, 43},
      {"time zone -12.5", [] { return CxEyeLocation(0, 0, 0, 0, -12.5, 0); }, 43},
      {"both out of range: latitude first", [] { return CxEyeLocation(95, 0, 0, 0, 20, 0); }, 42},
  });
  CxSetAnglesRadians();
  ExpectRefused({
      {"latitude 1.5708 radians", [] { return CxEyeLocation(1.5708, 0, 0, 0, 0, 0); }, 42},
      {"latitude -1.5708 radians", [] { return CxEyeLocation(-1.5708, 0, 0, 0, 0, 0); }, 42},
  });
}

// Every observer function reports a refused frame once. The Earth number is
// made known first, so the location commands offer only their own frame.
TEST_F(EyeLocation, RefusedFrameIsReportedOnce) {
  Sent([] { return CxEyeLocationHere(0); });
  double d = 0;
  int32_t i = 0;
  ExpectSendFailureReported({
      {"location", [] { return CxEyeLocation(1, 2, 3, 4, 5, 6); }},
      {"location here", [] { return CxEyeLocationHere(0); }},
      {"get location", [&] { return CxEyeGetLocation(&d, &d, &d, &d, &d); }},
      {"get daily", [&] { return CxEyeGetDaily(&i); }},
      {"daily on", [] { return CxEyeDailyOn(); }},
      {"daily off", [] { return CxEyeDailyOff(); }},
      {"precession on", [] { return CxEyePrecessionOn(); }},
      {"precession off", [] { return CxEyePrecessionOff(); }},
  });
}

using EyeReadBack = EyeTest;

TEST_F(EyeReadBack, LocationTakesFiveValuesAndConvertsOnlyTheAngles) {
  const struct {
    const char* name;
    bool degrees;
    double received[5];
    int32_t onEarth;
    double returned[5];
  } cases[] = {
      {"degrees on the latitude, longitude and fourth angle", true, {0.5, -1.25, 1000, 2.0, -5.0}, 1,
       {Deg(0.5), Deg(-1.25), 1000, Deg(2.0), -5.0}},
      {"just below zero an angle is 0, -0.00001 itself is converted", true, {-1e-6, -0.00001, -1e-6, -2e-5, -1e-6},
       1, {0.0, Deg(-0.00001), -1e-6, Deg(-2e-5), -1e-6}},
      {"radians as received, no threshold; any non-zero flag is on Earth", false, {-1e-6, 4.0, 1000, -2e-5, 3.5}, -7,
       {-1e-6, 4.0, 1000, -2e-5, 3.5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.degrees ? CxSetAnglesDegrees() : CxSetAnglesRadians();
    reply = EyeReply(c.received, c.onEarth);
    double out[5] = {kSentinel, kSentinel, kSentinel, kSentinel, kSentinel};
    const Bytes f = Sent([&] { return CxEyeGetLocation(&out[0], &out[1], &out[2], &out[3], &out[4]); });
    ExpectStateQuery(f, 8);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(out[i], c.returned[i]) << "output " << i;
  }
}

TEST_F(EyeReadBack, DailyTakesTheWordAt28) {
  reply = EyeReply({1, 2, 3, 4, 5}, 1, -2);
  int32_t state = kSentinelState;
  ExpectStateQuery(Sent([&] { return CxEyeGetDaily(&state); }), 37);
  EXPECT_EQ(state, -2);
}

// Not on Earth (flag 0, or a reply too short to hold the flag, which reads
// as 0) is 44; no reply is 28. Either way every output keeps its sentinel.
TEST_F(EyeReadBack, FailuresLeaveTheOutputsUntouched) {
  Bytes shortReply = EyeReply({1, 2, 3, 4, 5}, 1);
  shortReply.resize(48);
  const struct {
    const char* name;
    bool answered;
    Bytes data;
    int32_t code;
  } cases[] = {
      {"on-Earth flag 0", true, EyeReply({1, 2, 3, 4, 5}, 0), 44},
      {"reply ends before the flag", true, shortReply, 44},
      {"no reply", false, {}, 28},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    capture.Reset();
    if (c.answered) Serve();
    reply = c.data;
    ClearRecorders();
    double out[5] = {kSentinel, kSentinel, kSentinel, kSentinel, kSentinel};
    EXPECT_EQ(CxEyeGetLocation(&out[0], &out[1], &out[2], &out[3], &out[4]), c.code);
    ASSERT_EQ(capture.Count(), 1u);
    ExpectStateQuery(capture.Frames()[0], 8);
    for (double v : out) EXPECT_EQ(v, kSentinel);
    ExpectReportedOnce(c.code);
  }

  capture.Reset();
  ClearRecorders();
  int32_t state = kSentinelState;
  EXPECT_EQ(CxEyeGetDaily(&state), 28);
  EXPECT_EQ(state, kSentinelState);
  ExpectReportedOnce(28);
}

using EyeSwitch = CommandTest;

TEST_F(EyeSwitch, SendsItsCodeWithTheStateInTheObjectSlot) {
  const struct {
    const char* name;
    Call call;
    int32_t code;
    int32_t state;
  } cases[] = {
      {"daily on", [] { return CxEyeDailyOn(); }, kDailyCode, 1},
      {"daily off", [] { return CxEyeDailyOff(); }, kDailyCode, 0},
      {"precession on", [] { return CxEyePrecessionOn(); }, kPrecessionCode, 1},
      {"precession off", [] { return CxEyePrecessionOff(); }, kPrecessionCode, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectPayload(SentBy(c.call), c.code, 20, {I32Field(32, c.state)});
  }
}

}  // namespace
}  // namespace cxtest
