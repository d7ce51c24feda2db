// Object appearance: colour, intensity, depth cue, dot and bump scale,
// harshness, alpha blending, blinking, flicker and trails.
#include <algorithm>
#include <cstdint>

#include "cxplugin.h"
#include "link/errors.h"
#include "objects/shapes.h"
#include "objects/units.h"

namespace cx {
namespace {

constexpr int32_t kColorCode = 16;
constexpr int32_t kIntensityCode = 17;
constexpr int32_t kBlinkCode = 20;
constexpr int32_t kDepthcueCode = 21;
constexpr int32_t kDotscaleCode = 22;
constexpr int32_t kFlickerIntensityCode = 23;
constexpr int32_t kFlickerCode = 25;  // range in 72 bytes, elevation in 64
constexpr int32_t kBumpscaleCode = 26;
constexpr int32_t kHarshnessCode = 30;
constexpr int32_t kAlphablendCode = 32;
constexpr int32_t kTrailOnCode = 46;
constexpr int32_t kTrailOffCode = 47;
constexpr int32_t kTrailColorCode = 48;
constexpr int32_t kTrailIntensityCode = 49;
constexpr int32_t kTrailFramesCode = 50;

constexpr int32_t kFrameNumberInvalid = 31;
constexpr int32_t kHarshnessNotPercent = 46;
constexpr int32_t kAlphablendNotValid = 47;

constexpr int32_t kBlinkOn = 1;
constexpr int32_t kBlinkOff = 0;
constexpr int32_t kBlinkReset = -1;

constexpr uint32_t kHighestBlend = 11;
constexpr uint32_t kHighestThirdBlend = 5;

// The reset commands send this value (all three components for colours)
// with no transition time.
constexpr double kResetValue = -1.0;
constexpr float kNoDuration = 0.0f;

// How a value command bounds its value, and whether a value out of bounds is
// announced or only returned: the trail commands return theirs silently.
struct Bounds {
  double highest;
  int32_t error;
  bool announce;
};
constexpr Bounds kPercent{100.0, kRangeNotPercent, true};
constexpr Bounds kHarshness{100.0, kHarshnessNotPercent, true};
constexpr Bounds kTrailPercent{100.0, kRangeNotPercent, false};
constexpr Bounds kTrailFrames{255.0, kFrameNumberInvalid, false};

// Object 1..4999, then the value in 0..highest (two comparisons, so NaN
// passes), then the value layout.
int32_t BoundedValue(int32_t code, int32_t object, double value, float duration, const Bounds& b) {
  if (const int32_t e = CheckObject(object)) return e;
  if (value < 0.0 || value > b.highest) return b.announce ? ReportError(b.error) : b.error;
  return IdValuePayload(code, object, value, duration);
}

int32_t Value(int32_t code, int32_t object, double value, float duration) {
  if (const int32_t e = CheckObject(object)) return e;
  return IdValuePayload(code, object, value, duration);
}

int32_t Color(int32_t code, int32_t object, Vec3 color, float duration) {
  if (const int32_t e = CheckObject(object)) return e;
  return IdColorPayload(code, object, color, duration);
}

}  // namespace
}  // namespace cx

using namespace cx;

int32_t CXAPI CxObjectColor(int32_t object, double color1, double color2, double color3, float duration) {
  return Color(kColorCode, object, {color1, color2, color3}, duration);
}

int32_t CXAPI CxObjectColorReset(int32_t object) {
  return Color(kColorCode, object, {kResetValue, kResetValue, kResetValue}, kNoDuration);
}

int32_t CXAPI CxObjectIntensity(int32_t object, double percent, float duration) {
  return BoundedValue(kIntensityCode, object, percent, duration, kPercent);
}

int32_t CXAPI CxObjectIntensityReset(int32_t object) {
  return Value(kIntensityCode, object, kResetValue, kNoDuration);
}

int32_t CXAPI CxObjectDepthcue(int32_t object, double percent, float duration) {
  return BoundedValue(kDepthcueCode, object, percent, duration, kPercent);
}

int32_t CXAPI CxObjectDotscale(int32_t object, double percent, float duration) {
  return BoundedValue(kDotscaleCode, object, percent, duration, kPercent);
}

int32_t CXAPI CxObjectDotscaleReset(int32_t object) { return Value(kDotscaleCode, object, kResetValue, kNoDuration); }

int32_t CXAPI CxObjectFlickerIntensity(int32_t object, double percent, float duration) {
  return BoundedValue(kFlickerIntensityCode, object, percent, duration, kPercent);
}

int32_t CXAPI CxObjectFlickerRange(int32_t object, double range, float duration) {
  if (const int32_t e = CheckObject(object)) return e;
  return IdValueLongPayload(kFlickerCode, object, range < 0.0 ? 0.0 : range, duration);
}

// Clamped, not wrapped: the elevation lies between the horizon and the
// zenith. std::clamp lets NaN through.
int32_t CXAPI CxObjectFlickerElevation(int32_t object, double elevation, float duration) {
  if (const int32_t e = CheckObject(object)) return e;
  return IdValuePayload(kFlickerCode, object, std::clamp(RadiansIn(elevation), 0.0, kHalfPi), duration);
}

int32_t CXAPI CxObjectBumpscale(int32_t object, double value, float duration) {
  return Value(kBumpscaleCode, object, value, duration);
}

int32_t CXAPI CxObjectHarshness(int32_t object, double percent, float duration) {
  return BoundedValue(kHarshnessCode, object, percent, duration, kHarshness);
}

// The codes are compared unsigned, so a negative code fails too.
int32_t CXAPI CxObjectAlphablend(int32_t object, int32_t blend1, int32_t blend2, int32_t blend3) {
  if (const int32_t e = CheckObject(object)) return e;
  if (static_cast<uint32_t>(blend1) > kHighestBlend || static_cast<uint32_t>(blend2) > kHighestBlend ||
      static_cast<uint32_t>(blend3) > kHighestThirdBlend)
    return ReportError(kAlphablendNotValid);
  return IdBlendPayload(kAlphablendCode, object, blend1, blend2, blend3);
}

// Blinking takes any object number: the server decides what it applies to.
int32_t CXAPI CxObjectBlinkOn(int32_t object, double value1, double value2) {
  return IdPairPayload(kBlinkCode, object, kBlinkOn, value1, value2);
}

int32_t CXAPI CxObjectBlinkOff(int32_t object) { return IdPairPayload(kBlinkCode, object, kBlinkOff, 0.0, 0.0); }

int32_t CXAPI CxObjectBlinkReset(int32_t object) { return IdPairPayload(kBlinkCode, object, kBlinkReset, 0.0, 0.0); }

int32_t CXAPI CxObjectTrailOn(int32_t object) {
  if (const int32_t e = CheckObject(object)) return e;
  return IdPayload(kTrailOnCode, object);
}

int32_t CXAPI CxObjectTrailOff(int32_t object) {
  if (const int32_t e = CheckObject(object)) return e;
  return IdPayload(kTrailOffCode, object);
}

int32_t CXAPI CxObjectTrailColor(int32_t object, double color1, double color2, double color3, float duration) {
  return Color(kTrailColorCode, object, {color1, color2, color3}, duration);
}

int32_t CXAPI CxObjectTrailIntensity(int32_t object, double percent, float duration) {
  return BoundedValue(kTrailIntensityCode, object, percent, duration, kTrailPercent);
}

// The length travels as the caller's double, fractions included.
int32_t CXAPI CxObjectTrailFrames(int32_t object, double frames) {
  return BoundedValue(kTrailFramesCode, object, frames, kNoDuration, kTrailFrames);
}
