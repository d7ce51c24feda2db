// State and information queries through the capture transport: the request
// bytes by frame offset, replies handed back by a responder before the
// request returns, the conversions back into the caller's units, and
// outputs pre-filled with sentinels so a write on a failure shows.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "cxplugin.h"
#include "support/command_test.h"

namespace cxtest {
namespace {

constexpr int32_t kMinInt = std::numeric_limits<int32_t>::min();
constexpr int32_t kSentinel = 0x5EE5EE5E;
// The value has an exact binary form, so comparing with == reliably tells whether an output was
// written.
constexpr double kSentinelF64 = -777.25;
constexpr uint8_t kSentinelByte = 0xEE;
constexpr double kPi = 3.141592653589793;

// Room for the largest record and a margin behind it.
constexpr std::size_t kRecordRoom = 600;

// Every output a query can write, pre-filled with sentinels.
struct Outputs {
  double a = kSentinelF64;
  double b = kSentinelF64;
  double c = kSentinelF64;
  int32_t word = kSentinel;
  // The array has no initialiser of its own; the constructor fills it. Without that the bytes
  // behind a record would be indeterminate and the margin checks meaningless.
  std::array<uint8_t, kRecordRoom> record;
  Outputs() { record.fill(kSentinelByte); }
  // One changed byte or value is enough to make this false. The failure test calls it on all
  // outputs at once, so a query that writes to an output it should not touch is caught too.
  bool Untouched() const {
    for (const uint8_t byte : record)
      if (byte != kSentinelByte) return false;
    return a == kSentinelF64 && b == kSentinelF64 && c == kSentinelF64 && word == kSentinel;
  }
};

using Query = std::function<int32_t(Outputs&)>;

// Reply data from frame offset 28: a marker at 28 (read by no state
// query), the state word at 32 and the three values at 36, 44 and 52.
Bytes StateData(int32_t word, double v1, double v2, double v3) {
  // An index here is the frame offset minus 28: the word goes to 4 (frame 32) and the values to 8,
  // 16 and 24 (frame 36, 44 and 52), which makes 32 bytes.
  Bytes data(32, 0);
  PutU32(data, 0, 0x0BADF00Du);
  PutU32(data, 4, static_cast<uint32_t>(word));
  PutF64(data, 8, v1);
  PutF64(data, 16, v2);
  PutF64(data, 24, v3);
  return data;
}

// Answers every request with data under the request's sequence moved by
// shift.
CaptureTransport::Responder ReplyWith(Bytes data, uint32_t shift = 0, int32_t code = 231) {
  // The data is captured by value, so the responder can outlive the caller's buffer and answer
  // several requests. With shift 0 the reply matches its request; with shift 1 it belongs to
  // another sequence and must be ignored.
  return [=](const Bytes& request) {
    return std::vector<Bytes>{Inbound(code, OutSequence(request) + shift, data)};
  };
}

class StateQueries : public CommandTest {
 protected:
  // Runs a query against data and returns what it wrote; it must succeed.
  Outputs Answered(const Query& query, const Bytes& data) {
    // The reset makes the count below apply to this one query. The captured request is left in
    // place on return, so a test can still inspect it after Answered.
    capture.Reset();
    capture.SetResponder(ReplyWith(data));
    Outputs out;
    // The function returns a value, so the fatal ASSERT forms cannot be used here. After a failure
    // the caller still receives the outputs, with sentinels where nothing was written.
    EXPECT_EQ(query(out), 0);
    EXPECT_EQ(capture.Count(), 1u);
    return out;
  }
};

struct Member {
  const char* name;
  Query call;
  // The scene queries send -3 here, except those for video and audio intensity, which send 0. The
  // object queries pass the caller's number through unchecked, even INT32_MIN.
  int32_t object;  // as sent
  // The selector names the data wanted, not the function: attitude, attitude mode and scene
  // attitude all send 4 and differ in which parts of the reply they hand out or which object they
  // name.
  int32_t selector;
};

// Object numbers differ per row and include ones no command would accept.
const Member kMembers[] = {
    {"is", [](Outputs& o) { return CxObjectGetIs(7, &o.word); }, 7, 1},
    {"attitude", [](Outputs& o) { return CxObjectGetAttitude(-7, &o.a, &o.b, &o.c, &o.word); }, -7, 4},
    {"attitude cartesian", [](Outputs& o) { return CxObjectGetAttitudeCartesian(5000, &o.a, &o.b, &o.c, &o.word); },
     5000, 5},
    {"attitude astro", [](Outputs& o) { return CxObjectGetAttitudeAstro(kMinInt, &o.a, &o.b, &o.c, &o.word); },
     kMinInt, 6},
    {"attitude mode", [](Outputs& o) { return CxObjectGetAttitudeMode(12, &o.word); }, 12, 4},
    {"scene attitude", [](Outputs& o) { return CxSceneGetAttitude(&o.a, &o.b, &o.c); }, -3, 4},
    {"position", [](Outputs& o) { return CxObjectGetPosition(0, &o.a, &o.b, &o.c); }, 0, 10},
    {"scene position", [](Outputs& o) { return CxSceneGetPosition(&o.a, &o.b, &o.c); }, -3, 10},
    {"world position", [](Outputs& o) { return CxObjectGetWorldPosition(4999, &o.a, &o.b, &o.c); }, 4999, 14},
    {"position astro", [](Outputs& o) { return CxObjectGetPositionAstro(13, &o.a, &o.b, &o.c); }, 13, 11},
    {"position spherical", [](Outputs& o) { return CxObjectGetPositionSpherical(14, &o.a, &o.b, &o.c); }, 14, 12},
    {"scale", [](Outputs& o) { return CxObjectGetScale(15, &o.a); }, 15, 15},
    {"dot scale", [](Outputs& o) { return CxObjectGetDotscale(-1, &o.a); }, -1, 18},
    {"colour", [](Outputs& o) { return CxObjectGetColor(-7, &o.a, &o.b, &o.c); }, -7, 21},
    {"scene colour", [](Outputs& o) { return CxSceneGetColor(&o.a, &o.b, &o.c); }, -3, 21},
    {"scene ambient", [](Outputs& o) { return CxSceneGetAmbient(&o.a, &o.b, &o.c); }, -3, 44},
    {"intensity", [](Outputs& o) { return CxObjectGetIntensity(5000, &o.a); }, 5000, 22},
    {"scene intensity", [](Outputs& o) { return CxSceneGetIntensity(&o.a); }, -3, 22},
    {"scene date", [](Outputs& o) { return CxSceneGetDate(&o.a); }, -3, 42},
    {"scene video intensity", [](Outputs& o) { return CxSceneVideoGetIntensity(&o.a); }, 0, 54},
    {"scene audio intensity", [](Outputs& o) { return CxSceneAudioGetIntensity(&o.a); }, 0, 55},
};

TEST_F(StateQueries, RequestCarriesObjectNumberAndSelector) {
  for (const Member& m : kMembers) {
    SCOPED_TRACE(m.name);
    capture.Reset();
    // A reply of zeros is enough because only the request is examined here. Without a reply the
    // query would fail with 28.
    capture.SetResponder(ReplyWith(StateData(0, 0, 0, 0)));
    Outputs out;
    EXPECT_EQ(m.call(out), 0);
    const auto frames = capture.Frames();
    ASSERT_EQ(frames.size(), 1u);
    // A state request is 16 + 32 = 48 bytes, with the object number at 32 and the selector at 36.
    ExpectPayload(frames[0], 231, 32, {I32Field(32, m.object), I32Field(36, m.selector)});
  }
  ExpectNothingAnnounced();
}

// Members without a conversion copy their fields; outputs a member does not
// have stay as they were.
TEST_F(StateQueries, UnconvertedMembersCopyTheirFields) {
  // The four values differ, so a swapped or misread field shows. They are exact in binary and no
  // conversion applies, which is why the test can compare them with plain equality.
  const Bytes data = StateData(-123456, 1.5, -2.25, 3.125);
  const struct {
    const char* name;
    Query call;
    // A sentinel in one of these columns means the query must leave that output alone.
    double a, b, c;
    int32_t word;
  } cases[] = {
      {"is: the word at 32", [](Outputs& o) { return CxObjectGetIs(1, &o.word); }, kSentinelF64, kSentinelF64,
       kSentinelF64, -123456},
      {"attitude mode: the word at 32, no angles",
       [](Outputs& o) { return CxObjectGetAttitudeMode(1, &o.word); }, kSentinelF64, kSentinelF64, kSentinelF64,
       -123456},
      {"scale", [](Outputs& o) { return CxObjectGetScale(1, &o.a); }, 1.5, kSentinelF64, kSentinelF64, kSentinel},
      {"dot scale", [](Outputs& o) { return CxObjectGetDotscale(1, &o.a); }, 1.5, kSentinelF64, kSentinelF64,
       kSentinel},
      {"colour in order", [](Outputs& o) { return CxObjectGetColor(1, &o.a, &o.b, &o.c); }, 1.5, -2.25, 3.125,
       kSentinel},
      {"scene colour", [](Outputs& o) { return CxSceneGetColor(&o.a, &o.b, &o.c); }, 1.5, -2.25, 3.125, kSentinel},
      {"scene ambient", [](Outputs& o) { return CxSceneGetAmbient(&o.a, &o.b, &o.c); }, 1.5, -2.25, 3.125,
       kSentinel},
      {"intensity", [](Outputs& o) { return CxObjectGetIntensity(1, &o.a); }, 1.5, kSentinelF64, kSentinelF64,
       kSentinel},
      {"scene intensity", [](Outputs& o) { return CxSceneGetIntensity(&o.a); }, 1.5, kSentinelF64, kSentinelF64,
       kSentinel},
      {"scene date", [](Outputs& o) { return CxSceneGetDate(&o.a); }, 1.5, kSentinelF64, kSentinelF64, kSentinel},
      {"video intensity", [](Outputs& o) { return CxSceneVideoGetIntensity(&o.a); }, 1.5, kSentinelF64,
       kSentinelF64, kSentinel},
      {"audio intensity", [](Outputs& o) { return CxSceneAudioGetIntensity(&o.a); }, 1.5, kSentinelF64,
       kSentinelF64, kSentinel},
  };
  // Neither unit setting touches these values.
  for (const bool degrees : {true, false}) {
    // The two settings are switched together, so two of the four combinations run. That is enough
    // to show that neither unit leaks into these members.
    SCOPED_TRACE(degrees ? "degrees, right-handed" : "radians, left-handed");
    if (degrees) {
      CxSetAnglesDegrees();
      CxSetCoordinatesRightHanded();
    } else {
      CxSetAnglesRadians();
      CxSetCoordinatesLeftHanded();
    }
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const Outputs out = Answered(c.call, data);
      EXPECT_EQ(out.a, c.a);
      EXPECT_EQ(out.b, c.b);
      EXPECT_EQ(out.c, c.c);
      EXPECT_EQ(out.word, c.word);
    }
  }
  ExpectNothingAnnounced();
}

// All three must obey the same handedness rule, so the test below runs each of them against each
// setting.
const std::pair<const char*, Query> kPositions[] = {
    {"position", [](Outputs& o) { return CxObjectGetPosition(1, &o.a, &o.b, &o.c); }},
    {"scene position", [](Outputs& o) { return CxSceneGetPosition(&o.a, &o.b, &o.c); }},
    {"world position", [](Outputs& o) { return CxObjectGetWorldPosition(1, &o.a, &o.b, &o.c); }},
};

TEST_F(StateQueries, PositionsFollowHandednessOnly) {
  const struct {
    const char* name;
    bool rightHanded;
    bool degrees;
    // From the server's (1, 2, 3) a right-handed caller gets (1, 3, 2): x stays and the other two
    // change places.
    double x, y, z;
  } cases[] = {
      {"right-handed exchanges y and z", true, true, 1, 3, 2},
      {"left-handed keeps the server order", false, true, 1, 2, 3},
      {"the angle unit plays no part", true, false, 1, 3, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both settings are made for each case because they persist between calls; a case that set
    // only one would inherit the other from the case before it.
    c.rightHanded ? CxSetCoordinatesRightHanded() : CxSetCoordinatesLeftHanded();
    c.degrees ? CxSetAnglesDegrees() : CxSetAnglesRadians();
    for (const auto& [name, query] : kPositions) {
      SCOPED_TRACE(name);
      const Outputs out = Answered(query, StateData(9, 1, 2, 3));
      EXPECT_EQ(out.a, c.x);
      EXPECT_EQ(out.b, c.y);
      EXPECT_EQ(out.c, c.z);
      // The reply carries 9 as its state word, but a position has no output for it, so the
      // sentinel must survive.
      EXPECT_EQ(out.word, kSentinel);
    }
  }
  ExpectNothingAnnounced();
}

const std::pair<const char*, Query> kAttitudes[] = {
    {"attitude", [](Outputs& o) { return CxObjectGetAttitude(1, &o.a, &o.b, &o.c, &o.word); }},
    {"attitude cartesian", [](Outputs& o) { return CxObjectGetAttitudeCartesian(1, &o.a, &o.b, &o.c, &o.word); }},
    {"attitude astro", [](Outputs& o) { return CxObjectGetAttitudeAstro(1, &o.a, &o.b, &o.c, &o.word); }},
    {"scene attitude", [](Outputs& o) { return CxSceneGetAttitude(&o.a, &o.b, &o.c); }},
};

// The outputs are the values at 36, 52 and 44, in degrees or radians; the
// mode is never converted and the scene has none.
TEST_F(StateQueries, AttitudesReadFirstThirdSecondInTheAngleUnit) {
  const struct {
    const char* name;
    bool degrees;
    bool rightHanded;
    // The inputs are named by their frame offset and the outputs by their place in the call. In
    // the first row pi/2 at 36 becomes 90 as first, pi at 52 becomes 180 as second, and 0 at 44 is
    // third.
    double at36, at44, at52;
    double first, second, third;
  } cases[] = {
      {"degrees", true, true, kPi / 2, 0, kPi, 90, 180, 0},
      {"degrees, left-handed alike", true, false, kPi / 2, 0, kPi, 90, 180, 0},
      {"radians", false, true, kPi / 2, 0, kPi, kPi / 2, kPi, 0},
      {"radians, left-handed alike", false, false, kPi / 2, 0, kPi, kPi / 2, kPi, 0},
      // Small negative values read as 0 in degrees only; -0.00001 itself converts.
      {"degrees: -1e-6 reads as 0", true, true, -1e-6, -0.00001, -1.0, 0, -180 / kPi, -0.00001 * 180 / kPi},
      {"radians: no threshold", false, true, -1e-6, -0.00001, -1.0, -1e-6, -1.0, -0.00001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.degrees ? CxSetAnglesDegrees() : CxSetAnglesRadians();
    c.rightHanded ? CxSetCoordinatesRightHanded() : CxSetCoordinatesLeftHanded();
    for (const auto& [name, query] : kAttitudes) {
      SCOPED_TRACE(name);
      const Outputs out = Answered(query, StateData(-42, c.at36, c.at44, c.at52));
      // The conversion to degrees can round in the last bits, so the comparison allows a few units
      // in the last place instead of asking for equality.
      EXPECT_DOUBLE_EQ(out.a, c.first);
      EXPECT_DOUBLE_EQ(out.b, c.second);
      EXPECT_DOUBLE_EQ(out.c, c.third);
      // The name is wrapped in std::string because == on two const char pointers would compare
      // addresses. Scene attitude has no mode parameter, so the word keeps its sentinel there,
      // while the other three return -42 unconverted.
      EXPECT_EQ(out.word, std::string(name) == "scene attitude" ? kSentinel : -42);
    }
  }
  ExpectNothingAnnounced();
}

// Azimuth, elevation and distance from the server vector at 36, 44, 52,
// never exchanged by handedness. Expected angles are in degrees; in radian
// mode the test expects the same angles in radians.
TEST_F(StateQueries, AstroAndSphericalPositionsInvertTheServerVector) {
  // The table below holds references to these two functions, so they must be declared before it
  // and live as long as it does.
  const Query astro = [](Outputs& o) { return CxObjectGetPositionAstro(1, &o.a, &o.b, &o.c); };
  const Query spherical = [](Outputs& o) { return CxObjectGetPositionSpherical(1, &o.a, &o.b, &o.c); };
  const struct {
    const char* name;
    const Query& query;
    double x, y, z;
    // The two frames use different axes. For astro, (3, -4, 0) gives atan2(-3, -4), about -143.13
    // degrees, and a distance of 5, and negative z counts as up. For spherical, positive y is up
    // and negative z lies at azimuth 180.
    double azimuth, elevation, distance;
  } cases[] = {
      {"astro (-10, 0, 0)", astro, -10, 0, 0, 90, 0, 10},
      {"astro (0, 0, -5)", astro, 0, 0, -5, 0, 90, 5},
      {"astro (0, 10, 0)", astro, 0, 10, 0, 0, 0, 10},
      {"astro (3, -4, 0): a negative azimuth", astro, 3, -4, 0, std::atan2(-3.0, -4.0) * 180 / kPi, 0, 5},
      {"spherical (10, 0, 0)", spherical, 10, 0, 0, 90, 0, 10},
      {"spherical (0, 5, 0)", spherical, 0, 5, 0, 0, 90, 5},
      {"spherical (0, -5, 0)", spherical, 0, -5, 0, 0, -90, 5},
      {"spherical (0, 0, -2)", spherical, 0, 0, -2, 180, 0, 2},
  };
  for (const bool degrees : {true, false}) {
    degrees ? CxSetAnglesDegrees() : CxSetAnglesRadians();
    // The expected angles are scaled and the distance is not: 90 stays 90 in degree mode and
    // becomes about 1.5708 in radian mode.
    const double unit = degrees ? 1.0 : kPi / 180;
    for (const bool right : {true, false}) {
      right ? CxSetCoordinatesRightHanded() : CxSetCoordinatesLeftHanded();
      for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (degrees ? ", degrees" : ", radians") +
                     (right ? ", right-handed" : ", left-handed"));
        const Outputs out = Answered(c.query, StateData(0, c.x, c.y, c.z));
        EXPECT_NEAR(out.a, c.azimuth * unit, 1e-12);
        EXPECT_NEAR(out.b, c.elevation * unit, 1e-12);
        // Equality holds because each vector has a whole-number length, such as 3, 4 and 0 giving
        // exactly 5. The angles pass through trigonometry and need a tolerance.
        EXPECT_EQ(out.c, c.distance);
        EXPECT_EQ(out.word, kSentinel);
      }
    }
  }
  ExpectNothingAnnounced();
}

// The zero vector has no direction: elevation +0.0, not NaN or -0.0.
TEST_F(StateQueries, ZeroVectorGivesPositiveZeroElevation) {
  const std::pair<const char*, Query> cases[] = {
      {"astro", [](Outputs& o) { return CxObjectGetPositionAstro(1, &o.a, &o.b, &o.c); }},
      {"spherical", [](Outputs& o) { return CxObjectGetPositionSpherical(1, &o.a, &o.b, &o.c); }},
  };
  for (const bool degrees : {true, false}) {
    degrees ? CxSetAnglesDegrees() : CxSetAnglesRadians();
    for (const auto& [name, query] : cases) {
      SCOPED_TRACE(std::string(name) + (degrees ? ", degrees" : ", radians"));
      // Negative zeros are sent as well because a sign could carry through the calculation into
      // the elevation.
      for (const double zero : {0.0, -0.0}) {
        const Outputs out = Answered(query, StateData(0, zero, zero, zero));
        EXPECT_EQ(out.b, 0.0);
        // -0.0 == 0.0 is true, so the comparison above cannot tell them apart; only the sign bit
        // can.
        EXPECT_FALSE(std::signbit(out.b));
        EXPECT_EQ(out.c, 0.0);
        // The azimuth of a zero vector is not pinned to a value. It only has to be a number.
        EXPECT_FALSE(std::isnan(out.a));
      }
    }
  }
}

// What the astro and spherical commands send comes back as the same
// direction and distance.
TEST_F(StateQueries, AstroAndSphericalRoundTripThroughTheCommands) {
  using Command = int32_t(CXAPI*)(int32_t, double, double, double, int32_t, float, float, float);
  const struct {
    const char* name;
    Command command;
    Query query;
  } frames[] = {
      {"astro", CxObjectPositionAstro,
       [](Outputs& o) { return CxObjectGetPositionAstro(1, &o.a, &o.b, &o.c); }},
      {"spherical", CxObjectPositionSpherical,
       [](Outputs& o) { return CxObjectGetPositionSpherical(1, &o.a, &o.b, &o.c); }},
  };
  const struct {
    // The angles stay within 180 degrees either way for azimuth and 90 for elevation. Outside
    // those ranges the same direction would come back under different numbers and the comparison
    // would fail.
    double azimuth, elevation, distance;
  } directions[] = {{30, 20, 4}, {-135, -60, 2.5}, {170, 89, 1e6}, {-10, 0, 7}};
  for (const auto& f : frames) {
    for (const auto& d : directions) {
      SCOPED_TRACE(std::string(f.name) + " at azimuth " + std::to_string(d.azimuth) + ", elevation " +
                   std::to_string(d.elevation));
      // No angle unit is chosen in this test, so the expected values rely on degrees being in
      // force when a test starts.
      const Bytes sent = SentBy([&] { return f.command(1, d.azimuth, d.elevation, d.distance, 0, 0, 0, 0); });
      ASSERT_EQ(sent.size(), 16u + 88);
      // The command carries its vector at 40, 48 and 56, whereas a state reply has it at 36, 44
      // and 52. Reading the values out and rebuilding the reply bridges that difference.
      const Outputs out = Answered(f.query, StateData(0, F64At(sent, 40), F64At(sent, 48), F64At(sent, 56)));
      EXPECT_NEAR(out.a, d.azimuth, 1e-9);
      EXPECT_NEAR(out.b, d.elevation, 1e-9);
      // The tolerance grows with the distance: 1e-8 for 1e6, but only 2.5e-14 for 2.5. A fixed
      // bound would be too strict for one or too loose for the other.
      EXPECT_NEAR(out.c, d.distance, d.distance * 1e-14);
    }
  }
}

// The settings in force when the reply is in are the ones applied: here
// the host changes them while it answers.
TEST_F(StateQueries, SettingsAreReadAfterTheReplyArrives) {
  const Bytes data = StateData(3, 1, kPi, 2);
  // The settings change while the query is still waiting, after the request was sent and before
  // the reply is converted. The responder stays installed, so it does the same for the second
  // query.
  capture.SetResponder([data](const Bytes& request) {
    CxSetAnglesRadians();
    CxSetCoordinatesLeftHanded();
    return ReplyWith(data)(request);
  });
  Outputs position;
  EXPECT_EQ(CxObjectGetPosition(1, &position.a, &position.b, &position.c), 0);
  // The values arrive as 1, pi, 2 and stay in that order under the left-handed setting. A
  // right-handed conversion would put 2 here and pi last.
  EXPECT_EQ(position.b, kPi);
  EXPECT_EQ(position.c, 2);

  // Degrees are put back before the call, and the responder switches to radians again during it.
  // If the earlier setting were used, the first angle would be about 57.3 instead of 1.
  CxSetAnglesDegrees();
  Outputs attitude;
  EXPECT_EQ(CxObjectGetAttitude(1, &attitude.a, &attitude.b, &attitude.c, &attitude.word), 0);
  EXPECT_EQ(attitude.a, 1);
  EXPECT_EQ(attitude.b, 2);
  EXPECT_EQ(attitude.c, kPi);
}

// Any reply under the request's sequence counts, whatever its code; fields
// past its end read as zero.
TEST_F(StateQueries, ShortReplyOfAnyCodeReadsZeroPastItsEnd) {
  // In radians the values come through unconverted, so the check is about the missing fields
  // alone.
  CxSetAnglesRadians();
  Bytes data = StateData(77, 1.5, 2.5, 3.5);
  // The 16 bytes left hold the marker, the word and the value at 36. The second and third outputs
  // read 52 and 44, both past the end.
  data.resize(44 - 28);  // ends after the first value
  capture.SetResponder(ReplyWith(data, 0, 999));
  Outputs out;
  EXPECT_EQ(CxObjectGetAttitude(1, &out.a, &out.b, &out.c, &out.word), 0);
  EXPECT_EQ(out.a, 1.5);
  EXPECT_EQ(out.b, 0.0);
  EXPECT_EQ(out.c, 0.0);
  EXPECT_EQ(out.word, 77);

  capture.SetResponder(ReplyWith({}, 0, 999));  // the inbound head alone
  // The word held 77 from the query before. It becomes 0, so a field missing from an accepted
  // reply overwrites the output, unlike a failed exchange, which leaves it alone.
  EXPECT_EQ(CxObjectGetIs(1, &out.word), 0);
  EXPECT_EQ(out.word, 0);
  ExpectNothingAnnounced();
}

TEST_F(StateQueries, NullOutputsAreSkipped) {
  // One responder serves four different requests, including the name look-up and the audio record,
  // because a reply is matched by sequence and not by code.
  capture.SetResponder(ReplyWith(StateData(5, 1, 2, 3)));
  Outputs out;
  EXPECT_EQ(CxObjectGetAttitude(1, nullptr, &out.b, nullptr, nullptr), 0);
  // The second angle comes from offset 52: 3 radians are about 171.89 degrees. The null pointers
  // around it must not shift which value goes where.
  EXPECT_DOUBLE_EQ(out.b, 3 * 180 / kPi);
  EXPECT_EQ(CxObjectGetPosition(1, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(CxObjectGetNumber(CX_TEXT("Mars"), nullptr), 0);
  EXPECT_EQ(CxSceneAudioGetInfo(nullptr), 0);
  // A query whose outputs are all null still sends its request and waits for the reply, so there
  // is one frame per call.
  EXPECT_EQ(capture.Count(), 4u);
  ExpectNothingAnnounced();
}

// ---- the object number by name

using ObjectNumberLookup = StateQueries;

TEST_F(ObjectNumberLookup, SendsFormZeroAndTheNameAndReturnsTheAnsweredNumber) {
  const Text longest = Repeat(CX_TEXT('n'), 51);
  const struct {
    const char* name;
    Text text;
    // The answer is handed on as it stands, even -1, while the return value stays 0. A caller has
    // to look at the number itself to learn that a name was not found. The 28 shows that a number
    // equal to an error code is not taken for one.
    int32_t answer;
  } cases[] = {
      {"a name", CX_TEXT("Mars"), 4242},
      {"an empty name: the field all zeros", CX_TEXT(""), 17},
      {"51 characters fill the field", longest, 28},
      {"an answer that is no object number", CX_TEXT("Nowhere"), -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    capture.Reset();
    // The number is the first item of the reply data, at frame offset 28, where state replies have
    // their marker. Four bytes are therefore a complete answer.
    Bytes data(4);
    PutU32(data, 0, static_cast<uint32_t>(c.answer));
    capture.SetResponder(ReplyWith(data, 0, 244));
    int32_t number = kSentinel;
    EXPECT_EQ(CxObjectGetNumber(c.text.c_str(), &number), 0);
    EXPECT_EQ(number, c.answer);
    const auto frames = capture.Frames();
    ASSERT_EQ(frames.size(), 1u);
    const Bytes& f = frames[0];
    ASSERT_EQ(f.size(), 16u + 124);
    ExpectHead(f, 244);
    EXPECT_EQ(I32At(f, 32), 0) << "query form";
    EXPECT_EQ(TextAt(f, 36), c.text);
    // The check starts right behind the last character, so it covers the terminator and the
    // padding. For 51 characters that is 138 to 139, for the empty name 36 to 139.
    EXPECT_TRUE(ZeroFrom(f, 36 + 2 * c.text.size(), f.size()));
  }
  ExpectNothingAnnounced();
}

TEST_F(ObjectNumberLookup, NameOverFiftyOneCharactersIsRefusedUnsent) {
  // An answer is ready on purpose: if the request were sent after all, the number would become
  // 0x01010101 and the sentinel check would fail.
  capture.SetResponder(ReplyWith(Bytes(4, 1), 0, 244));
  int32_t number = kSentinel;
  EXPECT_EQ(CxObjectGetNumber(Repeat(CX_TEXT('n'), 52).c_str(), &number), 28);
  EXPECT_EQ(capture.Count(), 0u);
  EXPECT_EQ(number, kSentinel);
  ExpectAnnouncedOnce(28);
}

// ---- information records

using InformationQueries = StateQueries;

struct Record {
  const char* name;
  // The queries for records share this signature and take no buffer size, so the caller must
  // provide at least as many bytes as the record has.
  int32_t(CXAPI* call)(void*);
  int32_t code;
  std::size_t bytes;
};

// The largest record is 560 bytes, which leaves at least 40 sentinel bytes behind it in a buffer
// of kRecordRoom.
const Record kRecords[] = {
    {"version", CxSystemGetVersion, 246, 8},     {"system information", CxSystemGetInfo, 247, 8},
    {"system statistics", CxSystemGetStats, 248, 96}, {"show information", CxShowGetInfo, 250, 544},
    {"video information", CxSceneVideoGetInfo, 251, 560}, {"audio information", CxSceneAudioGetInfo, 252, 560},
};

// Reply data longer than any record, no byte zero or the sentinel.
Bytes PatternData() {
  Bytes data(kRecordRoom);
  // The values run from 1 to 200, below the sentinel 238 (0xEE), so a copied byte can be mistaken
  // neither for padding nor for an unwritten one.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(1 + i % 200);
  return data;
}

TEST_F(InformationQueries, BareRequestCopiesExactlyTheRecordSize) {
  const Bytes data = PatternData();
  for (const Record& r : kRecords) {
    SCOPED_TRACE(r.name);
    const Outputs out = Answered([&](Outputs& o) { return r.call(o.record.data()); }, data);
    const auto frames = capture.Frames();
    ASSERT_EQ(frames.size(), 1u);
    // The request has no fields of its own: a payload of 16 bytes, 32 with the head, and only the
    // code tells the records apart.
    ExpectPayload(frames[0], r.code, 16, {});
    for (std::size_t i = 0; i < out.record.size(); ++i)
      ASSERT_EQ(out.record[i], i < r.bytes ? data[i] : kSentinelByte) << "byte " << i;
  }
  ExpectNothingAnnounced();
}

TEST_F(InformationQueries, VersionAndSystemWordsInOrder) {
  // The two words differ in each case, so an exchange shows. 0x01020304 has four different bytes,
  // so a wrong byte order would show as well.
  const struct {
    const char* name;
    int32_t(CXAPI* call)(void*);
    int32_t first, second;
  } cases[] = {
      {"version 7, edition 0", CxSystemGetVersion, 7, 0},
      {"version 9, edition 1", CxSystemGetVersion, 9, 1},
      {"system information", CxSystemGetInfo, -5, 0x01020304},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes data(8);
    PutU32(data, 0, static_cast<uint32_t>(c.first));
    PutU32(data, 4, static_cast<uint32_t>(c.second));
    const Outputs out = Answered([&](Outputs& o) { return c.call(o.record.data()); }, data);
    // I32At reads from a Bytes value, so the first eight bytes of the fixed array are copied into
    // one.
    const Bytes words(out.record.begin(), out.record.begin() + 8);
    EXPECT_EQ(I32At(words, 0), c.first);
    EXPECT_EQ(I32At(words, 4), c.second);
    EXPECT_EQ(out.record[8], kSentinelByte);
  }
  ExpectNothingAnnounced();
}

// A reply shorter than the record still fills all of it, with zeros.
TEST_F(InformationQueries, ShortReplyFillsTheRestWithZeros) {
  const Bytes data(10, 0x5A);
  const Outputs out = Answered([](Outputs& o) { return CxShowGetInfo(o.record.data()); }, data);
  // Three zones are expected: 0 to 9 from the reply, 10 to 543 zeros, and from 544 on the
  // sentinel. The short reply counts as a success, so the caller gets no sign that data was
  // missing.
  for (std::size_t i = 0; i < out.record.size(); ++i)
    ASSERT_EQ(out.record[i], i < 10 ? 0x5A : i < 544 ? 0 : kSentinelByte) << "byte " << i;
}

// ---- every query on a failed exchange

const std::pair<const char*, Query> kEveryQuery[] = {
    {"is", [](Outputs& o) { return CxObjectGetIs(1, &o.word); }},
    {"attitude", [](Outputs& o) { return CxObjectGetAttitude(1, &o.a, &o.b, &o.c, &o.word); }},
    {"attitude cartesian", [](Outputs& o) { return CxObjectGetAttitudeCartesian(1, &o.a, &o.b, &o.c, &o.word); }},
    {"attitude astro", [](Outputs& o) { return CxObjectGetAttitudeAstro(1, &o.a, &o.b, &o.c, &o.word); }},
    {"attitude mode", [](Outputs& o) { return CxObjectGetAttitudeMode(1, &o.word); }},
    {"scene attitude", [](Outputs& o) { return CxSceneGetAttitude(&o.a, &o.b, &o.c); }},
    {"position", [](Outputs& o) { return CxObjectGetPosition(1, &o.a, &o.b, &o.c); }},
    {"scene position", [](Outputs& o) { return CxSceneGetPosition(&o.a, &o.b, &o.c); }},
    {"world position", [](Outputs& o) { return CxObjectGetWorldPosition(1, &o.a, &o.b, &o.c); }},
    {"position astro", [](Outputs& o) { return CxObjectGetPositionAstro(1, &o.a, &o.b, &o.c); }},
    {"position spherical", [](Outputs& o) { return CxObjectGetPositionSpherical(1, &o.a, &o.b, &o.c); }},
    {"scale", [](Outputs& o) { return CxObjectGetScale(1, &o.a); }},
    {"dot scale", [](Outputs& o) { return CxObjectGetDotscale(1, &o.a); }},
    {"colour", [](Outputs& o) { return CxObjectGetColor(1, &o.a, &o.b, &o.c); }},
    {"scene colour", [](Outputs& o) { return CxSceneGetColor(&o.a, &o.b, &o.c); }},
    {"scene ambient", [](Outputs& o) { return CxSceneGetAmbient(&o.a, &o.b, &o.c); }},
    {"intensity", [](Outputs& o) { return CxObjectGetIntensity(1, &o.a); }},
    {"scene intensity", [](Outputs& o) { return CxSceneGetIntensity(&o.a); }},
    {"scene date", [](Outputs& o) { return CxSceneGetDate(&o.a); }},
    {"video intensity", [](Outputs& o) { return CxSceneVideoGetIntensity(&o.a); }},
    {"audio intensity", [](Outputs& o) { return CxSceneAudioGetIntensity(&o.a); }},
    {"number by name", [](Outputs& o) { return CxObjectGetNumber(CX_TEXT("Mars"), &o.word); }},
    {"version", [](Outputs& o) { return CxSystemGetVersion(o.record.data()); }},
    {"system information", [](Outputs& o) { return CxSystemGetInfo(o.record.data()); }},
    {"system statistics", [](Outputs& o) { return CxSystemGetStats(o.record.data()); }},
    {"show information", [](Outputs& o) { return CxShowGetInfo(o.record.data()); }},
    {"video information", [](Outputs& o) { return CxSceneVideoGetInfo(o.record.data()); }},
    {"audio information", [](Outputs& o) { return CxSceneAudioGetInfo(o.record.data()); }},
};

using QueryFailures = StateQueries;

TEST_F(QueryFailures, EveryQueryReports28OnceAndLeavesItsOutputsAlone) {
  // The last two cases offer a full pattern of non-zero bytes, so a query that accepted the wrong
  // reply, or went on after a refused send, would visibly change its outputs.
  const struct {
    const char* name;
    bool refuse;
    CaptureTransport::Responder responder;
  } failures[] = {
      {"no reply", false, nullptr},
      {"reply under another sequence", false, ReplyWith(PatternData(), 1)},
      {"send refused", true, ReplyWith(PatternData())},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.name);
    for (const auto& [name, query] : kEveryQuery) {
      SCOPED_TRACE(name);
      capture.Reset();
      // The refusal is set explicitly for each query, to false as well, so no query depends on
      // what an earlier case left behind.
      capture.Refuse(f.refuse);
      capture.SetResponder(f.responder);
      // The recorders are emptied for each query because the check for a single announcement below
      // counts from here.
      ClearRecorders();
      Outputs out;
      EXPECT_EQ(query(out), 28);
      // The attempt is counted even when the send is refused, and the count of 1 also shows that a
      // query does not retry on its own.
      EXPECT_EQ(capture.Count(), 1u);
      EXPECT_TRUE(out.Untouched());
      ExpectAnnouncedOnce(28);
    }
  }
}

}  // namespace
}  // namespace cxtest
