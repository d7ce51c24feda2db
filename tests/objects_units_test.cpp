// The caller's unit settings and the conversions between the caller's
// conventions and the server's. Expected values are computed here from the
// defining formulas, in the order the conversions must apply them, and
// compared bit for bit where that order changes the result.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>

#include "cxplugin.h"
#include "objects/trig.h"
#include "objects/units.h"
#include "support/command_test.h"

namespace cxtest {
namespace {

// Checks the angle and handedness settings and the functions that turn a caller's angles and
// positions into the server's radians and axis order. Conversion, wrapping, reordering, sine and
// cosine are tested alone, and the composed functions are then compared with those steps applied
// in a fixed order. Tests leave the settings changed, so cases that do not set a unit first count
// on right-handed degrees when their test begins. Many comparisons are bit for bit, because
// another order of the same steps may show in the last bits alone.
constexpr double kPi = 3.141592653589793;
// Exactly twice kPi, as doubling a double loses nothing, so expected values may use 2 * kPi or
// kTwoPi and still match in their bits.
constexpr double kTwoPi = 6.283185307179586;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Read during static initialisation, before main: no test of this
// executable, whatever its order, can have changed the settings yet.
const int32_t degreesAtLoad = CxAreAnglesDegrees();
const int32_t rightHandedAtLoad = CxAreCoordinatesRightHanded();

::testing::AssertionResult SameBits(double actual, double expected) {
  // Bits tell 0.0 from -0.0, which == calls equal, and let a NaN match the same NaN, which ==
  // never does. Both cases occur below.
  if (std::bit_cast<uint64_t>(actual) == std::bit_cast<uint64_t>(expected)) return ::testing::AssertionSuccess();
  char text[128];
  std::snprintf(text, sizeof text, "got %.17g (%016llx), expected %.17g (%016llx)", actual,
                static_cast<unsigned long long>(std::bit_cast<uint64_t>(actual)), expected,
                static_cast<unsigned long long>(std::bit_cast<uint64_t>(expected)));
  return ::testing::AssertionFailure() << text;
}

void ExpectSameVec(const cx::Vec3& v, double x, double y, double z) {
  EXPECT_TRUE(SameBits(v.x, x)) << "x";
  EXPECT_TRUE(SameBits(v.y, y)) << "y";
  EXPECT_TRUE(SameBits(v.z, z)) << "z";
}

using Units = CommandTest;

TEST_F(Units, LoadTimeSettingsAreRightHandedAndDegrees) {
  EXPECT_EQ(degreesAtLoad, 1);
  EXPECT_EQ(rightHandedAtLoad, 1);
}

// A row starts from the state the row above left, so the order of the steps matters. Setting
// left-handed twice shows that the setter assigns and does not toggle.
TEST_F(Units, EachSetterChangesOnlyItsOwnSetting) {
  const struct {
    const char* name;
    void(CXAPI* set)();
    int32_t rightHanded;
    int32_t degrees;
  } steps[] = {
      {"left-handed", CxSetCoordinatesLeftHanded, 0, 1},
      {"left-handed again", CxSetCoordinatesLeftHanded, 0, 1},
      {"radians", CxSetAnglesRadians, 0, 0},
      {"right-handed", CxSetCoordinatesRightHanded, 1, 0},
      {"degrees", CxSetAnglesDegrees, 1, 1},
      {"radians while right-handed", CxSetAnglesRadians, 1, 0},
      {"degrees again", CxSetAnglesDegrees, 1, 1},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    s.set();
    EXPECT_EQ(CxAreCoordinatesRightHanded(), s.rightHanded);
    EXPECT_EQ(CxAreAnglesDegrees(), s.degrees);
  }
}

TEST_F(Units, RadiansInMultipliesByPiBeforeDividingBy180) {
  // 3 is a value where x·(π/180) rounds differently from x·π/180.
  ASSERT_NE(3.0 * kPi / 180.0, 3.0 * (kPi / 180.0));
  for (const double x : {0.0, 3.0, 45.0, 90.0, -190.0, 370.0, 1e-3}) {
    SCOPED_TRACE(x);
    EXPECT_TRUE(SameBits(cx::RadiansIn(x), x * kPi / 180.0));
  }
  EXPECT_TRUE(std::isnan(cx::RadiansIn(kNaN)));

  // In radians the value passes through with its bits intact and without a wrap, even at 1e300.
  CxSetAnglesRadians();
  for (const double x : {0.0, 3.0, 7.0, -370.0, 1e300}) {
    SCOPED_TRACE(x);
    EXPECT_TRUE(SameBits(cx::RadiansIn(x), x));
  }
}

// Whole turns are removed towards zero: 370 degrees, about 6.458 radians, becomes 0.175, and -370
// becomes -0.175. An angle past half a turn stays, so 190 degrees does not turn into -170. The
// 3e10 case subtracts the rounded product of turns and kTwoPi, leaving about 4.755.
TEST(WrapAngle, RemovesWholeTurnsKeepingTheSign) {
  const double r370 = 370 * kPi / 180;
  const double r190 = 190 * kPi / 180;
  const struct {
    const char* name;
    double in;
    double out;
  } cases[] = {
      {"370 degrees is 10 degrees", r370, 370 * kPi / 180 - 2 * kPi},
      {"-370 degrees is -10 degrees", -r370, -370 * kPi / 180 + 2 * kPi},
      {"360 degrees is 0", 360 * kPi / 180, 0.0},
      {"720 degrees is 0", 720 * kPi / 180, 0.0},
      {"190 degrees is not folded", r190, r190},
      {"-190 degrees is not folded", -r190, -r190},
      {"7 radians", 7.0, 7.0 - 2 * kPi},
      {"-7 radians", -7.0, -7.0 + 2 * kPi},
      {"just below a turn is unchanged", std::nextafter(kTwoPi, 0.0), std::nextafter(kTwoPi, 0.0)},
      {"negative zero keeps its sign", -0.0, -0.0},
      // 4774648292 turns: more than an int32 holds.
      {"3e10 radians", 3e10, 3e10 - 4774648292.0 * kTwoPi},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const double out = cx::WrapAngle(c.in);
    EXPECT_TRUE(SameBits(out, c.out));
    EXPECT_LT(std::fabs(out), kTwoPi);
  }
  EXPECT_NEAR(cx::WrapAngle(r370) * 180 / kPi, 10.0, 1e-12);
  EXPECT_TRUE(std::isnan(cx::WrapAngle(kNaN)));
}

// The order of angles is fixed, unlike that of coordinates in HandedXyz.
TEST_F(Units, AngleTripleSendsSecondFirstThirdInBothHandednesses) {
  for (const bool right : {true, false}) {
    SCOPED_TRACE(right ? "right-handed" : "left-handed");
    right ? CxSetCoordinatesRightHanded() : CxSetCoordinatesLeftHanded();
    ExpectSameVec(cx::AngleTriple(1.5, -2.5, 3.5), -2.5, 1.5, 3.5);
  }
}

// Going left-handed and back shows that the setting is read at the time of the call. The NaN must
// arrive with its bits unchanged in the other slot.
TEST_F(Units, HandedXyzExchangesYAndZOnlyWhenRightHanded) {
  ExpectSameVec(cx::HandedXyz(1, 2, 3), 1, 3, 2);
  CxSetCoordinatesLeftHanded();
  ExpectSameVec(cx::HandedXyz(1, 2, 3), 1, 2, 3);
  CxSetCoordinatesRightHanded();
  ExpectSameVec(cx::HandedXyz(-1, kNaN, 0.5), -1, 0.5, kNaN);
}

TEST(FrameConversions, SphericalAndAstroComponents) {
  // Azimuth 30°, elevation 60°, distance 2: each component has a distinct
  // value, so an exchanged component or sign shows.
  const double a = kPi / 6, e = kPi / 3;
  // With distance d, x = d·sin a·cos e = 2·0.5·0.5 = 0.5, y = d·sin e = √3 and z = d·cos a·cos e =
  // √3/2.
  const cx::Vec3 s = cx::SphericalToXyz(a, e, 2.0);
  EXPECT_NEAR(s.x, 0.5, 1e-15);
  EXPECT_NEAR(s.y, std::sqrt(3.0), 1e-15);
  EXPECT_NEAR(s.z, std::sqrt(3.0) / 2, 1e-15);
  // The same three products in other places: x is negated, y takes d·cos a·cos e, and z is -d·sin
  // e.
  const cx::Vec3 t = cx::AstroToXyz(a, e, 2.0);
  EXPECT_NEAR(t.x, -0.5, 1e-15);
  EXPECT_NEAR(t.y, std::sqrt(3.0) / 2, 1e-15);
  EXPECT_NEAR(t.z, -std::sqrt(3.0), 1e-15);
}

// The library's own sine and cosine give the same bits on every platform.
// Where the C library is accurate (glibc rounds correctly), they stay within
// one unit in the last place of it over the whole reducible range.
TEST(Trig, WithinOneUlpOfAnAccurateCLibrary) {
#if defined(_WIN32)
  GTEST_SKIP() << "this C library's sine and cosine reduce by a 66-bit pi";
#endif
  const auto ulps = [](double a, double b) {
    // Maps doubles to integers so that neighbours differ by 1, also across zero. The bits of
    // negative doubles grow away from zero, so they are subtracted from the minimum: -0.0 gives 0,
    // like 0.0, and the next double below gives -1.
    const auto key = [](double v) {
      const auto bits = std::bit_cast<int64_t>(v);
      return bits < 0 ? std::numeric_limits<int64_t>::min() - bits : bits;
    };
    return std::abs(key(a) - key(b));
  };
  std::mt19937_64 random(20261218);
  for (const double range : {1e-6, 0.7, 4.0, 100.0, 1e4, 1.6e6}) {
    SCOPED_TRACE(range);
    std::uniform_real_distribution<double> x(-range, range);
    for (int i = 0; i < 100000; ++i) {
      const double v = x(random);
      ASSERT_LE(ulps(cx::Sin(v), std::sin(v)), 1) << v;
      ASSERT_LE(ulps(cx::Cos(v), std::cos(v)), 1) << v;
    }
  }
}

TEST(Trig, SymmetriesExactValuesAndNonFiniteArguments) {
  for (const double v : {0.3, 1.0, 2.5, 7.0, 450 * kPi / 180, 1e5}) {
    SCOPED_TRACE(v);
    EXPECT_TRUE(SameBits(cx::Sin(-v), -cx::Sin(v)));
    EXPECT_TRUE(SameBits(cx::Cos(-v), cx::Cos(v)));
  }
  EXPECT_TRUE(SameBits(cx::Sin(0.0), 0.0));
  EXPECT_TRUE(SameBits(cx::Sin(-0.0), -0.0));
  EXPECT_TRUE(SameBits(cx::Cos(0.0), 1.0));
  EXPECT_TRUE(SameBits(cx::Sin(kPi / 2), 1.0));
  // kPi / 2 lies slightly below the true π/2, and the cosine is that gap. Reducing by a π of
  // double precision alone would give 0 here.
  EXPECT_TRUE(SameBits(cx::Cos(kPi / 2), 6.123233995736766e-17));
  EXPECT_TRUE(SameBits(cx::Sin(kPi), 1.2246467991473532e-16));
  EXPECT_TRUE(SameBits(cx::Cos(kPi), -1.0));
  for (const double v : {kNaN, std::numeric_limits<double>::infinity()}) {
    EXPECT_TRUE(std::isnan(cx::Sin(v)));
    EXPECT_TRUE(std::isnan(cx::Cos(v)));
  }
}

// 90 degrees is less than a turn, so neither the wrap flag nor the handedness may change the
// result. The astro z is the negated 10·sin 0, hence -0.0.
TEST_F(Units, Azimuth90Elevation0Distance10InBothHandednesses) {
  const double cosRightAngle = cx::Cos(90 * kPi / 180);  // about 6.1e-17, not 0
  for (const bool right : {true, false}) {
    SCOPED_TRACE(right ? "right-handed" : "left-handed");
    right ? CxSetCoordinatesRightHanded() : CxSetCoordinatesLeftHanded();
    for (const bool wrap : {true, false}) {
      SCOPED_TRACE(wrap ? "wrapped" : "not wrapped");
      const cx::Vec3 s = cx::SphericalIn(90, 0, 10, wrap);
      ExpectSameVec(s, 10.0, 0.0, 10 * cosRightAngle);
      // Bounds the value independently: the comparison above takes its expectation from cx::Cos
      // and would still match if that returned 0.
      EXPECT_NEAR(s.z, 6.1e-16, 0.05e-16);
      const cx::Vec3 t = cx::AstroIn(90, 0, 10, wrap);
      ExpectSameVec(t, -10.0, 10 * cosRightAngle, -0.0);
      EXPECT_TRUE(std::signbit(t.z)) << "astro z must be negative zero";
    }
  }
}

TEST_F(Units, ComposedAnglesConvertWrapThenReorder) {
  const double r370 = 370 * kPi / 180;
  // Angles are given in call order and expected in payload order, second first. Converting has to
  // come before wrapping: taking whole turns of 2π off the raw 370 would leave about 5.575, not
  // the 0.175 radians of 10 degrees.
  const struct {
    const char* name;
    bool degrees;
    bool wrap;
    double a1, a2, a3;
    double v1, v2, v3;  // payload order
  } cases[] = {
      {"attitude 30, 45, 370 degrees", true, true, 30, 45, 370, 45 * kPi / 180, 30 * kPi / 180, r370 - 2 * kPi},
      {"attitude -370, 360, 720 degrees", true, true, -370, 360, 720, 0.0, -r370 + 2 * kPi, 0.0},
      {"angular velocity 720 degrees is not wrapped", true, false, 720, 0, -370, 0.0, 4 * kPi, -r370},
      {"7 radians wrapped", false, true, 7.0, 1.0, -7.0, 1.0, 7.0 - 2 * kPi, -7.0 + 2 * kPi},
      {"7 radians not wrapped", false, false, 7.0, 1.0, -7.0, 1.0, 7.0, -7.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.degrees ? CxSetAnglesDegrees() : CxSetAnglesRadians();
    ExpectSameVec(cx::AnglesIn(c.a1, c.a2, c.a3, c.wrap), c.v1, c.v2, c.v3);
  }
}

TEST_F(Units, SphericalDistanceIsNeverConvertedAndAnglesWrapFirst) {
  // 370° wrapped is 10°: the sines of the wrapped and unwrapped radians differ
  // in their last bits, so the result tells whether the wrap came first.
  const double wrapped = 370 * kPi / 180 - 2 * kPi;
  // The distance 180 would become π if it were converted like an angle.
  const cx::Vec3 s = cx::SphericalIn(370, 0, 180, true);
  ExpectSameVec(s, 180 * cx::Sin(wrapped) * cx::Cos(0.0), 180 * cx::Sin(0.0), 180 * cx::Cos(wrapped) * 1.0);
  CxSetAnglesRadians();
  const cx::Vec3 r = cx::SphericalIn(7.0, 0, 180, false);
  ExpectSameVec(r, 180 * cx::Sin(7.0), 0.0, 180 * cx::Cos(7.0));
}

TEST(DegreesOut, TinyNegativeRadiansReadAsZero) {
  // 0.1 is a value where v·(180/π) rounds differently from v·180/π.
  ASSERT_NE(0.1 * 180.0 / kPi, 0.1 * (180.0 / kPi));
  // Negative radians above -0.00001 read as positive zero; the limit itself is still converted, to
  // about -0.00057 degrees.
  const struct {
    const char* name;
    double in;
    double out;
  } cases[] = {
      {"-1e-6 is 0", -1e-6, 0.0},
      {"just above the threshold is 0", std::nextafter(-0.00001, 0.0), 0.0},
      {"the threshold itself is converted", -0.00001, -0.00001 * 180.0 / kPi},
      {"pi is 180", kPi, 180.0},
      {"0.1", 0.1, 0.1 * 180.0 / kPi},
      {"-1", -1.0, -1.0 * 180.0 / kPi},
      {"0", 0.0, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(SameBits(cx::DegreesOut(c.in), c.out));
  }
  EXPECT_NEAR(cx::DegreesOut(-0.00001), -5.7e-4, 0.05e-4);
  EXPECT_TRUE(std::isnan(cx::DegreesOut(kNaN)));
}

}  // namespace
}  // namespace cxtest
