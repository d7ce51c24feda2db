// Appearance commands through the capture transport: payload bytes by frame
// offset (payload offset + 16), and which failures are announced.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "cxplugin.h"
#include "support/command_test.h"

namespace cxtest {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = 3.141592653589793;
constexpr int32_t kMinInt = std::numeric_limits<int32_t>::min();

// The 64-byte value layout: object at 32, value at 40, duration at 48; the
// 72-byte long form differs only in length.
std::vector<Field> ValueFields(int32_t object, double value, double duration) {
  return {I32Field(32, object), F64Field(40, value), F64Field(48, duration)};
}

// The 80-byte colour layout: object, three components, one duration.
std::vector<Field> ColorFields(int32_t object, double c1, double c2, double c3, double duration) {
  return {I32Field(32, object), F64Field(40, c1), F64Field(48, c2), F64Field(56, c3), F64Field(64, duration)};
}

// The 40-byte pair layout of the blink commands.
std::vector<Field> PairFields(int32_t object, int32_t state, double first, double second) {
  return {I32Field(32, object), I32Field(36, state), F64Field(40, first), F64Field(48, second)};
}

using ObjectAppearance = CommandTest;

TEST_F(ObjectAppearance, ValueCommandsSendValueAndClampedDuration) {
  ExpectSent({
      {"intensity 0 passes", [] { return CxObjectIntensity(12, 0.0, 2.5f); }, 17, 64, ValueFields(12, 0.0, 2.5)},
      {"intensity 100 passes", [] { return CxObjectIntensity(12, 100.0, 0.0f); }, 17, 64, ValueFields(12, 100, 0)},
      {"intensity NaN passes", [] { return CxObjectIntensity(12, kNaN, 1.0f); }, 17, 64, ValueFields(12, kNaN, 1)},
      {"negative duration is sent as 0.0", [] { return CxObjectIntensity(4999, 50.0, -0.5f); }, 17, 64,
       ValueFields(4999, 50.0, 0.0)},
      {"NaN duration passes", [] { return CxObjectIntensity(1, 50.0, std::nanf("")); }, 17, 64,
       ValueFields(1, 50.0, kNaN)},
      {"intensity reset", [] { return CxObjectIntensityReset(3); }, 17, 64, ValueFields(3, -1.0, 0.0)},
      {"depth cue", [] { return CxObjectDepthcue(5, 33.25, 1.5f); }, 21, 64, ValueFields(5, 33.25, 1.5)},
      {"dot scale", [] { return CxObjectDotscale(5, 100.0, 3.0f); }, 22, 64, ValueFields(5, 100.0, 3.0)},
      {"dot scale reset", [] { return CxObjectDotscaleReset(5); }, 22, 64, ValueFields(5, -1.0, 0.0)},
      {"flicker intensity", [] { return CxObjectFlickerIntensity(6, 0.5, 0.25f); }, 23, 64,
       ValueFields(6, 0.5, 0.25)},
      {"bump scale takes any value", [] { return CxObjectBumpscale(7, -1234.5, 2.0f); }, 26, 64,
       ValueFields(7, -1234.5, 2.0)},
      {"harshness", [] { return CxObjectHarshness(8, 100.0, -3.0f); }, 30, 64, ValueFields(8, 100.0, 0.0)},
      {"trail intensity", [] { return CxObjectTrailIntensity(9, 0.0, 4.0f); }, 49, 64, ValueFields(9, 0.0, 4.0)},
      {"trail frames 255, no duration", [] { return CxObjectTrailFrames(10, 255.0); }, 50, 64,
       ValueFields(10, 255.0, 0.0)},
      {"trail frames keep their fraction", [] { return CxObjectTrailFrames(10, 12.7); }, 50, 64,
       ValueFields(10, 12.7, 0.0)},
      {"trail frames 0", [] { return CxObjectTrailFrames(10, 0.0); }, 50, 64, ValueFields(10, 0.0, 0.0)},
      {"trail frames NaN passes", [] { return CxObjectTrailFrames(10, kNaN); }, 50, 64, ValueFields(10, kNaN, 0.0)},
  });
}

// Range and elevation share code 25; only the payload length tells them apart.
TEST_F(ObjectAppearance, FlickerRangeAndElevationShareCode25In72And64Bytes) {
  ExpectSent({
      {"range", [] { return CxObjectFlickerRange(2, 7.5, 1.0f); }, 25, 72, ValueFields(2, 7.5, 1.0)},
      {"negative range is sent as 0", [] { return CxObjectFlickerRange(2, -3.0, 1.0f); }, 25, 72,
       ValueFields(2, 0.0, 1.0)},
      {"range NaN passes", [] { return CxObjectFlickerRange(2, kNaN, -1.0f); }, 25, 72, ValueFields(2, kNaN, 0.0)},
      {"elevation 45 degrees", [] { return CxObjectFlickerElevation(2, 45.0, 2.0f); }, 25, 64,
       ValueFields(2, 45.0 * kPi / 180.0, 2.0)},
      {"elevation 120 degrees is clamped to pi/2", [] { return CxObjectFlickerElevation(2, 120.0, 0.0f); }, 25, 64,
       ValueFields(2, 1.5707963267948966, 0.0)},
      {"elevation 450 degrees is clamped, not wrapped", [] { return CxObjectFlickerElevation(2, 450.0, 0.0f); }, 25,
       64, ValueFields(2, 1.5707963267948966, 0.0)},
      {"elevation -10 degrees is sent as 0", [] { return CxObjectFlickerElevation(2, -10.0, 0.0f); }, 25, 64,
       ValueFields(2, 0.0, 0.0)},
      {"elevation NaN passes", [] { return CxObjectFlickerElevation(2, kNaN, 0.0f); }, 25, 64,
       ValueFields(2, kNaN, 0.0)},
      {"elevation in radians is not converted", [] { return CxObjectFlickerElevation(2, 1.0, 0.0f); }, 25, 64,
       ValueFields(2, 1.0, 0.0), kRadians},
      {"elevation of 2 radians is clamped to pi/2", [] { return CxObjectFlickerElevation(2, 2.0, 0.0f); }, 25, 64,
       ValueFields(2, 1.5707963267948966, 0.0), kRadians},
  });
}

TEST_F(ObjectAppearance, OtherShapesCarryTheirFieldsInOrder) {
  ExpectSent({
      {"colour components in the order given", [] { return CxObjectColor(4, 10.0, 20.0, 30.0, 1.5f); }, 16, 80,
       ColorFields(4, 10.0, 20.0, 30.0, 1.5)},
      {"colour 0, 100, NaN", [] { return CxObjectColor(4, 0.0, 100.0, kNaN, -2.0f); }, 16, 80,
       ColorFields(4, 0.0, 100.0, kNaN, 0.0)},
      {"colour -1, -1, -1 keeps the caller's duration", [] { return CxObjectColor(4, -1.0, -1.0, -1.0, 2.0f); }, 16,
       80, ColorFields(4, -1.0, -1.0, -1.0, 2.0)},
      {"colour reset", [] { return CxObjectColorReset(4); }, 16, 80, ColorFields(4, -1.0, -1.0, -1.0, 0.0)},
      {"trail colour", [] { return CxObjectTrailColor(4, 100.0, 0.0, 50.0, 0.5f); }, 48, 80,
       ColorFields(4, 100.0, 0.0, 50.0, 0.5)},
      {"blend codes written third, second, first", [] { return CxObjectAlphablend(7, 2, 3, 4); }, 32, 28,
       {I32Field(32, 7), I16Field(36, 4), I16Field(38, 3), I16Field(40, 2)}},
      {"highest blend codes", [] { return CxObjectAlphablend(7, 11, 11, 5); }, 32, 28,
       {I32Field(32, 7), I16Field(36, 5), I16Field(38, 11), I16Field(40, 11)}},
      {"lowest blend codes", [] { return CxObjectAlphablend(7, 0, 0, 0); }, 32, 28, {I32Field(32, 7)}},
      {"blink on sends its values unchanged", [] { return CxObjectBlinkOn(-7, 0.25, -3.5); }, 20, 40,
       PairFields(-7, 1, 0.25, -3.5)},
      {"blink off", [] { return CxObjectBlinkOff(5000); }, 20, 40, PairFields(5000, 0, 0.0, 0.0)},
      {"blink reset", [] { return CxObjectBlinkReset(0); }, 20, 40, PairFields(0, -1, 0.0, 0.0)},
      {"trail on", [] { return CxObjectTrailOn(11); }, 46, 20, {I32Field(32, 11)}},
      {"trail off", [] { return CxObjectTrailOff(11); }, 47, 20, {I32Field(32, 11)}},
  });
}

// Every command but blinking takes objects 1..4999, compared unsigned;
// blinking takes any number.
TEST_F(ObjectAppearance, ObjectNumberIsCheckedUnsignedExceptForBlinking) {
  const struct {
    const char* name;
    std::function<int32_t(int32_t)> call;
    bool anyObject;
  } commands[] = {
      {"colour", [](int32_t o) { return CxObjectColor(o, 1, 2, 3, 0); }, false},
      {"colour reset", [](int32_t o) { return CxObjectColorReset(o); }, false},
      {"intensity", [](int32_t o) { return CxObjectIntensity(o, 50, 0); }, false},
      {"intensity reset", [](int32_t o) { return CxObjectIntensityReset(o); }, false},
      {"depth cue", [](int32_t o) { return CxObjectDepthcue(o, 50, 0); }, false},
      {"dot scale", [](int32_t o) { return CxObjectDotscale(o, 50, 0); }, false},
      {"dot scale reset", [](int32_t o) { return CxObjectDotscaleReset(o); }, false},
      {"flicker intensity", [](int32_t o) { return CxObjectFlickerIntensity(o, 50, 0); }, false},
      {"flicker range", [](int32_t o) { return CxObjectFlickerRange(o, 1, 0); }, false},
      {"flicker elevation", [](int32_t o) { return CxObjectFlickerElevation(o, 10, 0); }, false},
      {"bump scale", [](int32_t o) { return CxObjectBumpscale(o, 1, 0); }, false},
      {"harshness", [](int32_t o) { return CxObjectHarshness(o, 50, 0); }, false},
      {"alpha blend", [](int32_t o) { return CxObjectAlphablend(o, 1, 1, 1); }, false},
      {"trail on", [](int32_t o) { return CxObjectTrailOn(o); }, false},
      {"trail off", [](int32_t o) { return CxObjectTrailOff(o); }, false},
      {"trail colour", [](int32_t o) { return CxObjectTrailColor(o, 1, 2, 3, 0); }, false},
      {"trail intensity", [](int32_t o) { return CxObjectTrailIntensity(o, 50, 0); }, false},
      {"trail frames", [](int32_t o) { return CxObjectTrailFrames(o, 10); }, false},
      {"blink on", [](int32_t o) { return CxObjectBlinkOn(o, 1, 2); }, true},
      {"blink off", [](int32_t o) { return CxObjectBlinkOff(o); }, true},
      {"blink reset", [](int32_t o) { return CxObjectBlinkReset(o); }, true},
  };
  for (const auto& c : commands) {
    ExpectObjectNumbers(
        c.name, c.call, {kMinInt, -1, 0, 1, 4999, 5000},
        [&](int32_t object) { return c.anyObject || (object >= 1 && object <= 4999); },
        [](const Bytes& f, int32_t object) { EXPECT_EQ(I32At(f, 32), object); });
  }
}

TEST_F(ObjectAppearance, RejectedValuesAreReportedOrOnlyReturnedAndNothingIsSent) {
  ExpectRefused({
      {"intensity 100.5", [] { return CxObjectIntensity(1, 100.5, 0); }, 7, true},
      {"intensity -0.001", [] { return CxObjectIntensity(1, -0.001, 0); }, 7, true},
      {"depth cue 101", [] { return CxObjectDepthcue(1, 101, 0); }, 7, true},
      {"dot scale -1 (reset only through its own command)", [] { return CxObjectDotscale(1, -1, 0); }, 7, true},
      {"flicker intensity 100.5", [] { return CxObjectFlickerIntensity(1, 100.5, 0); }, 7, true},
      {"harshness 100.5", [] { return CxObjectHarshness(1, 100.5, 0); }, 46, true},
      {"harshness -1", [] { return CxObjectHarshness(1, -1, 0); }, 46, true},
      {"trail intensity 101 is only returned", [] { return CxObjectTrailIntensity(1, 101, 0); }, 7, false},
      {"trail intensity -1 is only returned", [] { return CxObjectTrailIntensity(1, -1, 0); }, 7, false},
      {"trail intensity: a bad object is announced first", [] { return CxObjectTrailIntensity(0, 101, 0); }, 1,
       true},
      {"trail frames 255.5 is only returned", [] { return CxObjectTrailFrames(1, 255.5); }, 31, false},
      {"trail frames -1 is only returned", [] { return CxObjectTrailFrames(1, -1); }, 31, false},
      {"trail frames: a bad object is announced first", [] { return CxObjectTrailFrames(5000, -1); }, 1, true},
      {"colour -1, 50, 50", [] { return CxObjectColor(1, -1, 50, 50, 0); }, 10, true},
      {"colour 101, 0, 0", [] { return CxObjectColor(1, 101, 0, 0, 0); }, 10, true},
      {"trail colour 0, 0, -0.5", [] { return CxObjectTrailColor(1, 0, 0, -0.5, 0); }, 10, true},
      {"first blend code 12", [] { return CxObjectAlphablend(1, 12, 0, 0); }, 47, true},
      {"second blend code 12", [] { return CxObjectAlphablend(1, 0, 12, 0); }, 47, true},
      {"third blend code 6", [] { return CxObjectAlphablend(1, 0, 0, 6); }, 47, true},
      {"first blend code -1", [] { return CxObjectAlphablend(1, -1, 0, 0); }, 47, true},
      {"second blend code -1", [] { return CxObjectAlphablend(1, 0, -1, 0); }, 47, true},
      {"third blend code -1", [] { return CxObjectAlphablend(1, 0, 0, -1); }, 47, true},
      {"blend: the object is checked first", [] { return CxObjectAlphablend(0, 12, 12, 6); }, 1, true},
      {"intensity: the object is checked first", [] { return CxObjectIntensity(-1, 200, 0); }, 1, true},
  });
}

// The trail commands return their own range errors silently, but a refused
// frame is announced like any other.
TEST_F(ObjectAppearance, RefusedFrameIsReportedAs28Once) {
  ExpectSendFailureReported({
      {"intensity", [] { return CxObjectIntensity(1, 50, 0); }},
      {"flicker range", [] { return CxObjectFlickerRange(1, 5, 0); }},
      {"colour", [] { return CxObjectColor(1, 5, 5, 5, 0); }},
      {"alpha blend", [] { return CxObjectAlphablend(1, 1, 1, 1); }},
      {"blink on", [] { return CxObjectBlinkOn(-1, 1, 1); }},
      {"trail on", [] { return CxObjectTrailOn(1); }},
      {"trail intensity", [] { return CxObjectTrailIntensity(1, 50, 0); }},
      {"trail frames", [] { return CxObjectTrailFrames(1, 10); }},
  });
}

}  // namespace
}  // namespace cxtest
