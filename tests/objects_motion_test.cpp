// Object lifecycle, placement and motion commands through the capture
// transport. Offsets are frame offsets: the 16-byte frame head, then the
// payload with its 16-byte command header, so arguments start at 32.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "objects/trig.h"
#include "support/command_test.h"

namespace cxtest {
namespace {

// Checks object lifecycle, placement and motion commands by reading back the frames they send.
// Tables pair a call with its command code and field offsets, and loops run them under different
// handedness, angle units, object numbers and durations. Cartesian triples follow the handedness
// setting, while spherical and astro directions are converted to server coordinates and ignore it.
// Positions and attitudes lose whole turns; velocities and angular velocities keep them. Tests
// that change the units or handedness do so before the call, since the setting is read when the
// command builds its frame; the others rely on the fixture starting in degrees and right-handed.
constexpr double kPi = 3.141592653589793;
// Exactly twice kPi as a double, so subtracting it from an angle in radians takes off one turn
// with no more error than the subtraction itself.
constexpr double kTwoPi = 6.283185307179586;
// 10·cos(π/2) in doubles: what "zero" comes out as at azimuth 90°.
constexpr double kTenCosHalfPi = 6.123233995736766e-16;

// Multiplies before dividing. Some expectations compare the result exactly with the sent value, so
// writing it as degrees * (kPi / 180.0) could change the last bit and fail them.
double Deg(double degrees) { return degrees * kPi / 180.0; }

using ObjectMotion = CommandTest;

// ---- object numbers

enum class Range { From1, From0, None };

// Gives the expected verdict for an object number. Zero is the only number on which From1 and
// From0 disagree; None accepts negative numbers too.
bool InRange(int32_t n, Range r) {
  switch (r) {
    case Range::From1:
      return n >= 1 && n <= 4999;
    case Range::From0:
      return n >= 0 && n <= 4999;
    case Range::None:
      return true;
  }
  // Reached only by a value outside the enumerators. It gives the function a return on every path,
  // and a bad range then refuses everything instead of passing unnoticed.
  return false;
}

// Commands that take two object numbers have a row for each, with the other number held at 7.
// Since 7 is not among the numbers tried, FaceObject is never asked to face itself, which would be
// refused for a different reason. The target of GotoObject and the object of Label and LabelStop
// are not checked, so even the lowest int must be sent.
TEST_F(ObjectMotion, EachCommandChecksItsObjectNumberAgainstItsRange) {
  const struct {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing.
    int32_t (*call)(int32_t n);
    Range range;
    std::size_t at;  // where n lands in the frame
  } cases[] = {
      {"Add body", [](int32_t n) { return CxObjectAdd(n, 7); }, Range::From1, 32},
      {"Add object", [](int32_t n) { return CxObjectAdd(7, n); }, Range::From1, 36},
      {"RemoveAll", [](int32_t n) { return CxObjectRemoveAll(n); }, Range::From1, 32},
      {"Delete", [](int32_t n) { return CxObjectDelete(n); }, Range::From1, 32},
      {"Init", [](int32_t n) { return CxObjectInit(n); }, Range::From1, 32},
      {"Reset", [](int32_t n) { return CxObjectReset(n); }, Range::From1, 32},
      {"Position", [](int32_t n) { return CxObjectPosition(n, 1, 2, 3, 0, 0, 0, 0); }, Range::From0, 32},
      {"PositionRelative", [](int32_t n) { return CxObjectPositionRelative(n, 1, 2, 3, 0, 0, 0, 0); }, Range::From0,
       32},
      {"PositionSpherical", [](int32_t n) { return CxObjectPositionSpherical(n, 1, 2, 3, 0, 0, 0, 0); },
       Range::From0, 32},
      {"PositionAstro", [](int32_t n) { return CxObjectPositionAstro(n, 1, 2, 3, 0, 0, 0, 0); }, Range::From0, 32},
      {"Velocity", [](int32_t n) { return CxObjectVelocity(n, 1, 2, 3, 0); }, Range::From0, 32},
      {"VelocityRelative", [](int32_t n) { return CxObjectVelocityRelative(n, 1, 2, 3, 0); }, Range::From0, 32},
      {"VelocitySpherical", [](int32_t n) { return CxObjectVelocitySpherical(n, 1, 2, 3, 0); }, Range::From0, 32},
      {"VelocityAstro", [](int32_t n) { return CxObjectVelocityAstro(n, 1, 2, 3, 0); }, Range::From0, 32},
      {"Attitude", [](int32_t n) { return CxObjectAttitude(n, 1, 2, 3, 0, 0, 0); }, Range::From0, 32},
      {"AttitudeRelative", [](int32_t n) { return CxObjectAttitudeRelative(n, 1, 2, 3, 0); }, Range::From0, 32},
      {"AttitudeAstro", [](int32_t n) { return CxObjectAttitudeAstro(n, 1, 2, 3, 0, 0, 0); }, Range::From0, 32},
      {"AttitudePrecess", [](int32_t n) { return CxObjectAttitudePrecess(n, 1, 2, 3, 0, 0, 0); }, Range::From0, 32},
      {"Rvelocity", [](int32_t n) { return CxObjectRvelocity(n, 1, 2, 3, 0); }, Range::From0, 32},
      {"RvelocityRelative", [](int32_t n) { return CxObjectRvelocityRelative(n, 1, 2, 3, 0); }, Range::From0, 32},
      {"RvelocityAstro", [](int32_t n) { return CxObjectRvelocityAstro(n, 1, 2, 3, 0); }, Range::From0, 32},
      {"RvelocityPrecess", [](int32_t n) { return CxObjectRvelocityPrecess(n, 1, 2, 3, 0); }, Range::From0, 32},
      {"Scale", [](int32_t n) { return CxObjectScale(n, 2, 0); }, Range::From1, 32},
      {"ScaleXYZ", [](int32_t n) { return CxObjectScaleXYZ(n, 1, 2, 3, 0); }, Range::From1, 32},
      {"Morph", [](int32_t n) { return CxObjectMorph(n, 50, 0); }, Range::From1, 32},
      {"MorphReset", [](int32_t n) { return CxObjectMorphReset(n); }, Range::From1, 32},
      {"FaceObject object", [](int32_t n) { return CxObjectFaceObject(n, 7, 0, 0, 0, 0, 0, 0); }, Range::From0, 32},
      {"FaceObject target", [](int32_t n) { return CxObjectFaceObject(7, n, 0, 0, 0, 0, 0, 0); }, Range::From0, 36},
      {"FacePosition", [](int32_t n) { return CxObjectFacePosition(n, 1, 2, 3, 0, 0, 0, 0, 0, 0); }, Range::From0,
       32},
      {"FacePositionSpherical",
       [](int32_t n) { return CxObjectFacePositionSpherical(n, 1, 2, 3, 0, 0, 0, 0, 0, 0); }, Range::From0, 32},
      {"FacePositionAstro", [](int32_t n) { return CxObjectFacePositionAstro(n, 1, 2, 3, 0, 0, 0, 0, 0, 0); },
       Range::From0, 32},
      {"FaceStop", [](int32_t n) { return CxObjectFaceStop(n); }, Range::From0, 32},
      {"GotoObject object", [](int32_t n) { return CxObjectGotoObject(n, 7, 0, 0, 0, 0); }, Range::From1, 32},
      {"GotoObject target", [](int32_t n) { return CxObjectGotoObject(7, n, 0, 0, 0, 0); }, Range::None, 36},
      {"GotoStop", [](int32_t n) { return CxObjectGotoStop(n); }, Range::From1, 32},
      {"Label", [](int32_t n) { return CxObjectLabel(n, 3); }, Range::None, 32},
      {"LabelStop", [](int32_t n) { return CxObjectLabelStop(n); }, Range::None, 32},
      {"LabelPosition", [](int32_t n) { return CxObjectLabelPosition(n, 1, 2, 3); }, Range::From1, 32},
      {"LabelPositionSpherical", [](int32_t n) { return CxObjectLabelPositionSpherical(n, 1, 2, 3); }, Range::From1,
       32},
      {"LabelPositionAstro", [](int32_t n) { return CxObjectLabelPositionAstro(n, 1, 2, 3); }, Range::From1, 32},
  };
  for (const auto& c : cases) {
    // Tries both edges of the range and the numbers just outside it. For 0, Add refuses and
    // Position sends; 5000 is refused by both but goes out as a GotoObject target. The frame check
    // uses the row's own offset, so the second number of a pair is looked for at 36 and the first
    // at 32.
    ExpectObjectNumbers(
        c.name, c.call, {0, 1, 4999, 5000, -1, std::numeric_limits<int32_t>::min()},
        [&](int32_t n) { return InRange(n, c.range); },
        [&](const Bytes& f, int32_t n) { EXPECT_EQ(I32At(f, c.at), n); });
  }
}

// One number in 1..4999 is enough, and the other is then sent exactly as given: Remove(-3, 5) puts
// -3 at offset 32. Remove(5, -2) therefore has the same code and fields as the layout row for
// RemoveAll(5) would have, while Remove(-2, -2) is refused because neither number is an object.
TEST_F(ObjectMotion, RemoveIsRefusedOnlyWhenNeitherNumberIsAnObject) {
  const struct {
    int32_t body;
    int32_t object;
    bool sent;
  } cases[] = {
      {-3, 5, true},  {5, -2, true},     {0, 4999, true},  {4999, 5000, true},
      {0, 0, false},  {5000, -1, false}, {-2, -2, false},  {-3, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "Remove(" << c.body << ", " << c.object << ")");
    // Captures the row by reference, so it must be run within this pass of the loop, as both
    // branches below do.
    const Call remove = [&] { return CxObjectRemove(c.body, c.object); };
    if (c.sent) {
      // The code is the one RemoveAll uses; only the object field tells the two commands apart.
      ExpectPayload(SentBy(remove), 14, 24, {I32Field(32, c.body), I32Field(36, c.object)});
    } else {
      ExpectRefused({{"neither is an object", remove, 1}});
    }
  }
}

TEST_F(ObjectMotion, FaceObjectRefusesFacingItself) {
  // Both numbers are inside the accepted range, as 0 is allowed on either side. The refusal comes
  // from their being equal, and it uses the same code 1 as a number out of range.
  ExpectRefused({
      {"4 facing 4", [] { return CxObjectFaceObject(4, 4, 0, 0, 0, 0, 0, 0); }, 1},
      {"0 facing 0", [] { return CxObjectFaceObject(0, 0, 0, 0, 0, 0, 0, 0); }, 1},
  });
  // The counterpart to the refusals: 0 may face another object. The returned bytes are not read
  // here because the layout test covers this pair field by field.
  SentBy([] { return CxObjectFaceObject(0, 4, 0, 0, 0, 0, 0, 0); });
}

// ---- layouts

TEST_F(ObjectMotion, PayloadLayoutsByOffset) {
  // Serves only as the expected value. The lambda in the NaN row spells the constant out again
  // because reading this local variable would need a capture.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // With the fixture's right-handed default, Position(1, 2, 3) goes out as 1, 3, 2. FaceObject and
  // FacePosition share code 38, and Label and LabelPosition share 42; the integer at offset 40 is
  // 0 for an object and 1 for a position. Morph is limited to -100..100, so 250 is sent as 100,
  // yet NaN passes through. MorphReset is an ordinary morph frame with -1.0. The Attitude row runs
  // in radians so that its angles can be compared without conversion.
  ExpectSent({
      {"Add", [] { return CxObjectAdd(5, 9); }, 13, 24, {I32Field(32, 5), I32Field(36, 9)}},
      {"RemoveAll sends every object", [] { return CxObjectRemoveAll(7); }, 14, 24,
       {I32Field(32, 7), I32Field(36, -2)}},
      {"Delete", [] { return CxObjectDelete(12); }, 7, 20, {I32Field(32, 12)}},
      {"Init", [] { return CxObjectInit(12); }, 8, 20, {I32Field(32, 12)}},
      {"Reset", [] { return CxObjectReset(12); }, 9, 20, {I32Field(32, 12)}},
      {"Position carries extra and three durations", [] { return CxObjectPosition(3, 1, 2, 3, 77, 1.5f, 2.5f, 0.75f); },
       35, 88,
       {I32Field(32, 3), I32Field(36, 0), I32Field(64, 77), I32Field(96, 0), F64Bits(40, 1), F64Bits(48, 3),
        F64Bits(56, 2), F64Bits(72, 1.5), F64Bits(80, 2.5), F64Bits(88, 0.75)}},
      {"Velocity sends extra 0 and one duration", [] { return CxObjectVelocity(4, 1, 2, 3, 1.5f); }, 36, 88,
       {I32Field(32, 4), I32Field(36, 0), I32Field(64, 0), I32Field(96, 0), F64Bits(40, 1), F64Bits(48, 3),
        F64Bits(56, 2), F64Bits(72, 1.5), F64Bits(80, 0.0), F64Bits(88, 0.0)}},
      {"Attitude in radians", [] { return CxObjectAttitude(6, 0.5, 1.5, 2.5, 1.5f, 2.5f, 0.75f); }, 33, 80,
       {I32Field(32, 6), I32Field(36, 0), I32Field(88, 0), F64Bits(40, 1.5), F64Bits(48, 0.5), F64Bits(56, 2.5),
        F64Bits(64, 1.5), F64Bits(72, 2.5), F64Bits(80, 0.75)}, kRadians},
      {"Scale sends its factor three times", [] { return CxObjectScale(3, 2.5, 1.5f); }, 15, 88,
       {I32Field(32, 3), I32Field(36, 0), I32Field(64, 0), I32Field(96, 0), F64Bits(40, 2.5), F64Bits(48, 2.5),
        F64Bits(56, 2.5), F64Bits(72, 1.5), F64Bits(80, 0.0), F64Bits(88, 0.0)}},
      {"Morph", [] { return CxObjectMorph(3, 42.5, 1.5f); }, 18, 64,
       {I32Field(32, 3), I32Field(72, 0), F64Bits(40, 42.5), F64Bits(48, 1.5), F64Bits(56, 0.0), F64Bits(64, 0.0)}},
      {"Morph above 100 sends 100", [] { return CxObjectMorph(3, 250, 0); }, 18, 64,
       {I32Field(32, 3), F64Bits(40, 100.0)}},
      {"Morph below -100 sends -100", [] { return CxObjectMorph(3, -250, 0); }, 18, 64,
       {I32Field(32, 3), F64Bits(40, -100.0)}},
      {"Morph NaN passes", [] { return CxObjectMorph(3, std::numeric_limits<double>::quiet_NaN(), 0); }, 18, 64,
       {I32Field(32, 3), F64Bits(40, nan)}},
      {"MorphReset", [] { return CxObjectMorphReset(3); }, 18, 64,
       {I32Field(32, 3), F64Bits(40, -1.0), F64Bits(48, 0.0)}},
      {"FaceObject", [] { return CxObjectFaceObject(0, 4, 11, 22, 33.5, 1.5f, 2.5f, 0.75f); }, 38, 112,
       {I32Field(32, 0), I32Field(36, 4), I32Field(40, 0), I32Field(44, 0), I32Field(72, 0), I32Field(76, 11),
        I32Field(80, 22), I32Field(120, 0), F64Bits(48, 0.0), F64Bits(56, 0.0), F64Bits(64, 0.0), F64Bits(88, 33.5),
        F64Bits(96, 1.5), F64Bits(104, 2.5), F64Bits(112, 0.75)}},
      {"FacePosition", [] { return CxObjectFacePosition(5, 1, 2, 3, 11, 22, 33.5, 1.5f, 2.5f, 0.75f); }, 38, 112,
       {I32Field(32, 5), I32Field(36, 0), I32Field(40, 1), I32Field(44, 0), I32Field(72, 0), I32Field(76, 11),
        I32Field(80, 22), I32Field(120, 0), F64Bits(48, 1), F64Bits(56, 3), F64Bits(64, 2), F64Bits(88, 33.5),
        F64Bits(96, 1.5), F64Bits(104, 2.5), F64Bits(112, 0.75)}},
      {"FaceStop", [] { return CxObjectFaceStop(7); }, 39, 112, {I32Field(32, 7)}},
      {"GotoObject", [] { return CxObjectGotoObject(5, -9, 77, 1.5f, 2.5f, 0.75f); }, 40, 64,
       {I32Field(32, 5), I32Field(36, -9), I32Field(40, 77), I32Field(44, 0), I32Field(72, 0), F64Bits(48, 1.5),
        F64Bits(56, 2.5), F64Bits(64, 0.75)}},
      {"GotoStop", [] { return CxObjectGotoStop(5); }, 41, 64, {I32Field(32, 5)}},
      {"Label", [] { return CxObjectLabel(-5, 12); }, 42, 64, {I32Field(32, -5), I32Field(36, 12), I32Field(40, 0)}},
      {"LabelStop", [] { return CxObjectLabelStop(5000); }, 43, 64, {I32Field(32, 5000)}},
      {"LabelPosition", [] { return CxObjectLabelPosition(3, 1, 2, 3); }, 42, 64,
       {I32Field(32, 3), I32Field(36, 0), I32Field(40, 1), I32Field(44, 0), I32Field(72, 0), F64Bits(48, 1),
        F64Bits(56, 3), F64Bits(64, 2)}},
  });
}

// ---- handedness and frames

TEST_F(ObjectMotion, CartesianArgumentsExchangeYAndZOnlyWhenRightHanded) {
  const struct {
    const char* name;
    int32_t (*call)(double x, double y, double z);
    int32_t code;
    // Size of the whole frame, the payload plus the 16-byte head: Position has an 88-byte payload
    // and so 104 here.
    std::size_t length;
    // Offset of the sub-code that selects the coordinate frame. It comes just before x, at 36 for
    // placement, velocity and scale, and at 44 for facing and labels, whose payloads carry more
    // integers first.
    std::size_t subAt;
    int32_t sub;
    std::size_t xAt;
  } cases[] = {
      {"Position", [](double x, double y, double z) { return CxObjectPosition(1, x, y, z, 0, 0, 0, 0); }, 35, 104,
       36, 0, 40},
      {"PositionRelative",
       [](double x, double y, double z) { return CxObjectPositionRelative(1, x, y, z, 0, 0, 0, 0); }, 35, 104, 36,
       3, 40},
      {"Velocity", [](double x, double y, double z) { return CxObjectVelocity(1, x, y, z, 0); }, 36, 104, 36, 0, 40},
      {"VelocityRelative", [](double x, double y, double z) { return CxObjectVelocityRelative(1, x, y, z, 0); }, 36,
       104, 36, 3, 40},
      {"ScaleXYZ", [](double x, double y, double z) { return CxObjectScaleXYZ(1, x, y, z, 0); }, 15, 104, 36, 0, 40},
      {"FacePosition",
       [](double x, double y, double z) { return CxObjectFacePosition(1, x, y, z, 0, 0, 0, 0, 0, 0); }, 38, 128, 44,
       0, 48},
      {"LabelPosition", [](double x, double y, double z) { return CxObjectLabelPosition(1, x, y, z); }, 42, 80, 44,
       0, 48},
  };
  for (const bool rightHanded : {true, false}) {
    rightHanded ? CxSetCoordinatesRightHanded() : CxSetCoordinatesLeftHanded();
    // The call below always passes (1, 2, 3), and these are the values expected in the second and
    // third slots. Right-handed input gives 1, 3, 2 on the wire; left-handed input stays 1, 2, 3.
    // Three different numbers are needed, or an exchange could go unseen.
    const double y = rightHanded ? 3 : 2;
    const double z = rightHanded ? 2 : 3;
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (rightHanded ? " right-handed" : " left-handed"));
      const Bytes f = SentBy([&] { return c.call(1, 2, 3); });
      // Stops the test on a wrong size, before the offsets below are read from a frame that may be
      // too short for them.
      ASSERT_EQ(f.size(), c.length);
      ExpectHead(f, c.code);
      // Relative variants of position and velocity send 3 here and the absolute ones 0, with the
      // exchange of y and z applied to both.
      EXPECT_EQ(I32At(f, c.subAt), c.sub);
      EXPECT_EQ(F64At(f, c.xAt), 1);
      EXPECT_EQ(F64At(f, c.xAt + 8), y);
      EXPECT_EQ(F64At(f, c.xAt + 16), z);
    }
  }
}

enum class Frame { Spherical, Astro };

// One command that takes a direction and a distance, with the places where its result appears.
// Keeping the rows in a shared table lets the conversion test and the whole-turn test cover the
// same commands.
struct DirectionCase {
  const char* name;
  int32_t (*call)(double azimuth, double elevation, double distance);
  int32_t code;
  std::size_t subAt;
  std::size_t xAt;
  Frame frame;
  // True when the command takes whole turns off the azimuth before converting it. Only the
  // whole-turn test reads it; the other test uses 90°, which has no turn to lose.
  bool wraps;
};

// Object 1 and zero for the trailing arguments are fixed, so only the direction varies. The two
// velocity commands are the ones that do not reduce the angle; positions, facing and labels do.
const DirectionCase kDirectionCases[] = {
    {"PositionSpherical",
     [](double a, double e, double r) { return CxObjectPositionSpherical(1, a, e, r, 0, 0, 0, 0); }, 35, 36, 40,
     Frame::Spherical, true},
    {"PositionAstro", [](double a, double e, double r) { return CxObjectPositionAstro(1, a, e, r, 0, 0, 0, 0); }, 35,
     36, 40, Frame::Astro, true},
    {"VelocitySpherical", [](double a, double e, double r) { return CxObjectVelocitySpherical(1, a, e, r, 0); }, 36,
     36, 40, Frame::Spherical, false},
    {"VelocityAstro", [](double a, double e, double r) { return CxObjectVelocityAstro(1, a, e, r, 0); }, 36, 36, 40,
     Frame::Astro, false},
    {"FacePositionSpherical",
     [](double a, double e, double r) { return CxObjectFacePositionSpherical(1, a, e, r, 0, 0, 0, 0, 0, 0); }, 38, 44,
     48, Frame::Spherical, true},
    {"FacePositionAstro",
     [](double a, double e, double r) { return CxObjectFacePositionAstro(1, a, e, r, 0, 0, 0, 0, 0, 0); }, 38, 44, 48,
     Frame::Astro, true},
    {"LabelPositionSpherical", [](double a, double e, double r) { return CxObjectLabelPositionSpherical(1, a, e, r); },
     42, 44, 48, Frame::Spherical, true},
    {"LabelPositionAstro", [](double a, double e, double r) { return CxObjectLabelPositionAstro(1, a, e, r); }, 42,
     44, 48, Frame::Astro, true},
};

// Azimuth 90°, elevation 0, distance 10, in either angle unit and either
// handedness: spherical (10, 0, ≈6.1e-16), astro (-10, ≈6.1e-16, -0.0).
TEST_F(ObjectMotion, SphericalAndAstroGiveServerCoordinatesWithoutExchange) {
  // The same direction in both units. A command that ignored the unit setting would treat 90 as
  // radians, or π/2 as degrees, and miss the expected x by far.
  const struct {
    bool degrees;
    double azimuth;
  } units[] = {{true, 90.0}, {false, kPi / 2}};
  for (const auto& u : units) {
    u.degrees ? CxSetAnglesDegrees() : CxSetAnglesRadians();
    for (const bool rightHanded : {true, false}) {
      rightHanded ? CxSetCoordinatesRightHanded() : CxSetCoordinatesLeftHanded();
      for (const auto& c : kDirectionCases) {
        SCOPED_TRACE(testing::Message() << c.name << (u.degrees ? " degrees" : " radians")
                                        << (rightHanded ? " right-handed" : " left-handed"));
        // Handedness was set just before and must make no difference. If y and z were exchanged
        // for right-handed input, the spherical case would have about 6.1e-16 in the second slot,
        // where exactly 0.0 is expected.
        const Bytes f = SentBy([&] { return c.call(u.azimuth, 0.0, 10.0); });
        ExpectHead(f, c.code);
        const double x = F64At(f, c.xAt), y = F64At(f, c.xAt + 8), z = F64At(f, c.xAt + 16);
        if (c.frame == Frame::Spherical) {
          EXPECT_EQ(I32At(f, c.subAt), 1);
          EXPECT_EQ(x, 10.0);
          EXPECT_EQ(y, 0.0);
          // Allows a few units in the last place. The tolerance scales with the value, so a plain
          // 0.0 would still fail here.
          EXPECT_DOUBLE_EQ(z, kTenCosHalfPi);
        } else {
          EXPECT_EQ(I32At(f, c.subAt), 2);
          EXPECT_EQ(x, -10.0);
          EXPECT_DOUBLE_EQ(y, kTenCosHalfPi);
          EXPECT_EQ(z, 0.0);
          // The comparison above cannot see the sign, because -0.0 equals 0.0, so the sign bit is
          // tested separately.
          EXPECT_TRUE(std::signbit(z)) << "astro z is -0.0";
        }
      }
    }
  }
}

// 450° reduced by one turn is exactly π/2, so positions come out as for
// 90°; velocities keep 450° and its larger rounding of cos.
TEST_F(ObjectMotion, PositionDirectionsAreReducedByWholeTurnsVelocitiesAreNot) {
  for (const auto& c : kDirectionCases) {
    SCOPED_TRACE(c.name);
    // One turn more than 90°, in the fixture's default degrees. The direction is the same, but cos
    // of the larger double lands further from zero, which leaves a trace of whether the turn was
    // removed.
    const Bytes f = SentBy([&] { return c.call(450.0, 0.0, 10.0); });
    // Picks the component that holds the cosine of the azimuth: the third for spherical, the
    // second for astro.
    const double nearZero = F64At(f, c.xAt + (c.frame == Frame::Spherical ? 16 : 8));
    // A reduced angle gives about 6.1e-16 and an unreduced one about 3.1e-15. The comparison is
    // exact, so the unreduced value is computed with cx::Cos; another cosine could round
    // differently.
    EXPECT_EQ(nearZero, c.wraps ? kTenCosHalfPi : 10.0 * cx::Cos(Deg(450.0)));
    // Guards the test itself. If both values were ever the same, the check above would pass
    // whether or not the angle was reduced.
    EXPECT_NE(kTenCosHalfPi, 10.0 * cx::Cos(Deg(450.0))) << "the case must tell the two apart";
  }
}

// ---- angles

struct AngleCase {
  const char* name;
  int32_t (*call)(double a1, double a2, double a3, float t1, float t2, float t3);
  int32_t code;
  int32_t sub;
  bool wraps;
  bool threeDurations;
};

// Code 33 sets an attitude and 34 an angular velocity, and both number their variants from 0 to 3
// in the same order. Relative is 1 here, unlike the 3 that relative positions and velocities send.
// AttitudeRelative is the one attitude with a single duration, so the two flags at the end of a
// row cannot be merged into one.
const AngleCase kAngleCases[] = {
    {"Attitude",
     [](double a1, double a2, double a3, float t1, float t2, float t3) {
       return CxObjectAttitude(2, a1, a2, a3, t1, t2, t3);
     },
     33, 0, true, true},
    {"AttitudeRelative",
     [](double a1, double a2, double a3, float t1, float, float) {
       return CxObjectAttitudeRelative(2, a1, a2, a3, t1);
     },
     33, 1, true, false},
    {"AttitudeAstro",
     [](double a1, double a2, double a3, float t1, float t2, float t3) {
       return CxObjectAttitudeAstro(2, a1, a2, a3, t1, t2, t3);
     },
     33, 2, true, true},
    {"AttitudePrecess",
     [](double a1, double a2, double a3, float t1, float t2, float t3) {
       return CxObjectAttitudePrecess(2, a1, a2, a3, t1, t2, t3);
     },
     33, 3, true, true},
    {"Rvelocity",
     [](double a1, double a2, double a3, float t1, float, float) { return CxObjectRvelocity(2, a1, a2, a3, t1); }, 34,
     0, false, false},
    {"RvelocityRelative",
     [](double a1, double a2, double a3, float t1, float, float) {
       return CxObjectRvelocityRelative(2, a1, a2, a3, t1);
     },
     34, 1, false, false},
    {"RvelocityAstro",
     [](double a1, double a2, double a3, float t1, float, float) { return CxObjectRvelocityAstro(2, a1, a2, a3, t1); },
     34, 2, false, false},
    {"RvelocityPrecess",
     [](double a1, double a2, double a3, float t1, float, float) {
       return CxObjectRvelocityPrecess(2, a1, a2, a3, t1);
     },
     34, 3, false, false},
};

// The first angle goes second, the second first, the third stays; the
// durations go in order, or t1 alone with 0.0 after it.
TEST_F(ObjectMotion, AnglesGoOutSecondFirstThirdWithTheVariantsSubCode) {
  for (const bool rightHanded : {true, false}) {
    rightHanded ? CxSetCoordinatesRightHanded() : CxSetCoordinatesLeftHanded();
    for (const auto& c : kAngleCases) {
      SCOPED_TRACE(testing::Message() << c.name << (rightHanded ? " right-handed" : " left-handed"));
      // Different values in every place, so a swapped pair shows. The angles are below one turn,
      // which keeps the reduction of attitudes out of this test.
      const Bytes f = SentBy([&] { return c.call(10, 20, 30, 1.5f, 2.5f, 0.75f); });
      // For angles 10, 20, 30 the slots at 40, 48 and 56 hold 20, 10 and 30 degrees in radians,
      // under both handedness settings. A single-duration command must send 0.0 at 72 and 80
      // although 2.5 and 0.75 were passed to the wrapper.
      ExpectPayload(f, c.code, 80,
                    {I32Field(32, 2), I32Field(36, c.sub), I32Field(88, 0), F64Bits(40, Deg(20)), F64Bits(48, Deg(10)),
                     F64Bits(56, Deg(30)), F64Bits(64, 1.5), F64Bits(72, c.threeDurations ? 2.5 : 0.0),
                     F64Bits(80, c.threeDurations ? 0.75 : 0.0)});
    }
  }
}

// Reduction removes whole turns and nothing more. 370° becomes 10° and -370° becomes -10°, not
// 350°; 360° and 720° become 0; 190° stays as it is and does not turn into -170°. Angular
// velocities must keep whole turns, since 370° and 10° are different rates.
TEST_F(ObjectMotion, AttitudesAreReducedByWholeTurnsKeepingTheirSignAngularVelocitiesAreNot) {
  const struct {
    const char* name;
    bool degrees;
    double angle;
    // Expected from the attitude commands, in radians whatever the input unit; the next field is
    // what the angular velocities send.
    double reduced;
    double unreduced;
  } angles[] = {
      {"370°", true, 370, Deg(370) - kTwoPi, Deg(370)},
      {"-370°", true, -370, -(Deg(370) - kTwoPi), -Deg(370)},
      {"360°", true, 360, 0.0, Deg(360)},
      {"720°", true, 720, 0.0, 4 * kPi},
      {"190° is not folded", true, 190, Deg(190), Deg(190)},
      {"-190° is not folded", true, -190, -Deg(190), -Deg(190)},
      {"7 radians", false, 7.0, 7.0 - kTwoPi, 7.0},
      {"-7 radians", false, -7.0, -7.0 + kTwoPi, -7.0},
  };
  for (const auto& a : angles) {
    a.degrees ? CxSetAnglesDegrees() : CxSetAnglesRadians();
    for (const auto& c : kAngleCases) {
      SCOPED_TRACE(testing::Message() << c.name << " " << a.name);
      // The same angle goes in three times, so the exchange of the first two has no influence and
      // every slot has the same expected value.
      const Bytes f = SentBy([&] { return c.call(a.angle, a.angle, a.angle, 0, 0, 0); });
      const double expected = c.wraps ? a.reduced : a.unreduced;
      for (const std::size_t at : {40u, 48u, 56u}) {
        // A tolerance is needed because the table works out the remainder by its own subtraction,
        // which may round differently from the command's reduction.
        EXPECT_NEAR(F64At(f, at), expected, 1e-12) << "at " << at;
        // A result of zero has no sign worth fixing. For the others the sign shows that a negative
        // angle was reduced toward zero and not moved into the positive range.
        if (expected != 0.0) {
          EXPECT_EQ(std::signbit(F64At(f, at)), std::signbit(expected)) << "at " << at;
        }
      }
    }
  }
}

// ---- durations

TEST_F(ObjectMotion, NegativeDurationsGoOutAsZeroInEveryDurationSlot) {
  using Call = int32_t (*)(float t1, float t2, float t3);
  const struct {
    const char* name;
    // The alias declared in this test hides the Call type used elsewhere in the file; here it is a
    // function pointer taking three floats.
    Call call;
    // Frame offsets of the three duration slots. Commands with one duration still have all three,
    // so their unused slots can be checked for zero.
    std::size_t at[3];
    bool three;
  } cases[] = {
      {"Position", [](float a, float b, float c) { return CxObjectPosition(1, 1, 2, 3, 0, a, b, c); }, {72, 80, 88},
       true},
      {"PositionRelative", [](float a, float b, float c) { return CxObjectPositionRelative(1, 1, 2, 3, 0, a, b, c); },
       {72, 80, 88}, true},
      {"PositionSpherical",
       [](float a, float b, float c) { return CxObjectPositionSpherical(1, 1, 2, 3, 0, a, b, c); }, {72, 80, 88},
       true},
      {"PositionAstro", [](float a, float b, float c) { return CxObjectPositionAstro(1, 1, 2, 3, 0, a, b, c); },
       {72, 80, 88}, true},
      {"Velocity", [](float a, float, float) { return CxObjectVelocity(1, 1, 2, 3, a); }, {72, 80, 88}, false},
      {"VelocityRelative", [](float a, float, float) { return CxObjectVelocityRelative(1, 1, 2, 3, a); },
       {72, 80, 88}, false},
      {"VelocitySpherical", [](float a, float, float) { return CxObjectVelocitySpherical(1, 1, 2, 3, a); },
       {72, 80, 88}, false},
      {"VelocityAstro", [](float a, float, float) { return CxObjectVelocityAstro(1, 1, 2, 3, a); }, {72, 80, 88},
       false},
      {"Attitude", [](float a, float b, float c) { return CxObjectAttitude(1, 1, 2, 3, a, b, c); }, {64, 72, 80},
       true},
      {"AttitudeRelative", [](float a, float, float) { return CxObjectAttitudeRelative(1, 1, 2, 3, a); },
       {64, 72, 80}, false},
      {"AttitudeAstro", [](float a, float b, float c) { return CxObjectAttitudeAstro(1, 1, 2, 3, a, b, c); },
       {64, 72, 80}, true},
      {"AttitudePrecess", [](float a, float b, float c) { return CxObjectAttitudePrecess(1, 1, 2, 3, a, b, c); },
       {64, 72, 80}, true},
      {"Rvelocity", [](float a, float, float) { return CxObjectRvelocity(1, 1, 2, 3, a); }, {64, 72, 80}, false},
      {"RvelocityRelative", [](float a, float, float) { return CxObjectRvelocityRelative(1, 1, 2, 3, a); },
       {64, 72, 80}, false},
      {"RvelocityAstro", [](float a, float, float) { return CxObjectRvelocityAstro(1, 1, 2, 3, a); }, {64, 72, 80},
       false},
      {"RvelocityPrecess", [](float a, float, float) { return CxObjectRvelocityPrecess(1, 1, 2, 3, a); },
       {64, 72, 80}, false},
      {"Scale", [](float a, float, float) { return CxObjectScale(1, 2, a); }, {72, 80, 88}, false},
      {"ScaleXYZ", [](float a, float, float) { return CxObjectScaleXYZ(1, 1, 2, 3, a); }, {72, 80, 88}, false},
      {"Morph", [](float a, float, float) { return CxObjectMorph(1, 50, a); }, {48, 56, 64}, false},
      {"FaceObject", [](float a, float b, float c) { return CxObjectFaceObject(1, 2, 0, 0, 0, a, b, c); },
       {96, 104, 112}, true},
      {"FacePosition", [](float a, float b, float c) { return CxObjectFacePosition(1, 1, 2, 3, 0, 0, 0, a, b, c); },
       {96, 104, 112}, true},
      {"FacePositionSpherical",
       [](float a, float b, float c) { return CxObjectFacePositionSpherical(1, 1, 2, 3, 0, 0, 0, a, b, c); },
       {96, 104, 112}, true},
      {"FacePositionAstro",
       [](float a, float b, float c) { return CxObjectFacePositionAstro(1, 1, 2, 3, 0, 0, 0, a, b, c); },
       {96, 104, 112}, true},
      {"GotoObject", [](float a, float b, float c) { return CxObjectGotoObject(1, 2, 0, a, b, c); }, {48, 56, 64},
       true},
  };
  // Each triple: what is passed, and what a three-duration command sends.
  const struct {
    // Between them the two triples put a negative number in each position: the first in slots 0
    // and 2, the second in slot 1. The positive neighbours show that one negative duration does
    // not clear the others.
    float t[3];
    double sent[3];
  } triples[] = {
      {{-0.5f, 2.5f, -1e30f}, {0.0, 2.5, 0.0}},
      {{2.5f, -0.5f, 0.75f}, {2.5, 0.0, 0.75}},
  };
  for (const auto& c : cases) {
    for (const auto& t : triples) {
      SCOPED_TRACE(testing::Message() << c.name << " (" << t.t[0] << ", " << t.t[1] << ", " << t.t[2] << ")");
      const Bytes f = SentBy([&] { return c.call(t.t[0], t.t[1], t.t[2]); });
      for (int i = 0; i < 3; ++i) {
        const double got = F64At(f, c.at[i]);
        // The first duration is always sent, the later ones only by three-duration commands. With
        // (2.5, -0.5, 0.75), Position sends 2.5, 0.0, 0.75 and Velocity sends 2.5, 0.0, 0.0.
        const double expected = (i == 0 || c.three) ? t.sent[i] : 0.0;
        EXPECT_EQ(got, expected) << "slot " << i;
        // The equality above accepts -0.0 as 0.0, so this catches a negative duration that lost
        // its size but kept its sign.
        EXPECT_FALSE(std::signbit(got)) << "slot " << i << " is -0.0";
      }
    }
  }
}

// ---- send failure

TEST_F(ObjectMotion, RefusedFrameIsReportedOnceAs28) {
  // The arguments pass the commands' own checks, so the send is the step that fails. Rows are
  // picked to cover the payload families, including a converted direction and the stop of a facing
  // motion, and not every variant.
  ExpectSendFailureReported({
      {"Add", [] { return CxObjectAdd(1, 2); }},
      {"Delete", [] { return CxObjectDelete(1); }},
      {"Position", [] { return CxObjectPosition(1, 1, 2, 3, 0, 0, 0, 0); }},
      {"Attitude", [] { return CxObjectAttitude(1, 1, 2, 3, 0, 0, 0); }},
      {"Scale", [] { return CxObjectScale(1, 2, 0); }},
      {"Morph", [] { return CxObjectMorph(1, 50, 0); }},
      {"FaceObject", [] { return CxObjectFaceObject(1, 2, 0, 0, 0, 0, 0, 0); }},
      {"FacePositionAstro", [] { return CxObjectFacePositionAstro(1, 1, 2, 3, 0, 0, 0, 0, 0, 0); }},
      {"FaceStop", [] { return CxObjectFaceStop(1); }},
      {"GotoObject", [] { return CxObjectGotoObject(1, 2, 0, 0, 0, 0); }},
      {"Label", [] { return CxObjectLabel(1, 2); }},
      {"LabelPosition", [] { return CxObjectLabelPosition(1, 1, 2, 3); }},
  });
}

}  // namespace
}  // namespace cxtest
