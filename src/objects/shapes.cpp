/*
 * Writes command arguments into payloads at fixed offsets and sends them. An exported command
 * checks its object number, then calls a builder, which tests the values its layout restricts,
 * fills the fields and returns the result of SendCommand. Send80, Send88, SendValue and
 * Id64Payload hold layouts that several builders share, so moving a field there moves it for each
 * command using them. No state is kept between calls, and a refused value returns before a payload
 * is built.
 */
#include "objects/shapes.h"

#include "link/errors.h"
#include "link/frame.h"

namespace cx {

namespace {
constexpr uint32_t kHighestObject = 4999;
constexpr int32_t kSortOnCode = 103;
constexpr int32_t kSortOffCode = 104;
constexpr int32_t kLabelCode = 42;
constexpr int32_t kScaleCode = 15;
constexpr int32_t kLabelPositionMode = 1;
// Compared with ==, which is exact here because -1.0 has an exact double representation.
constexpr double kResetValue = -1.0;

// The 80-byte layout of angles, colours and audio ranges.
int32_t Send80(int32_t code, int32_t object, int32_t subCode, Vec3 v, Durations t) {
  Payload<80> p(code);
  p.put.I32(16, object);
  p.put.I32(20, subCode);
  p.put.F64(24, v.x);
  p.put.F64(32, v.y);
  p.put.F64(40, v.z);
  p.put.F64(48, ClampDuration(t.t1));
  p.put.F64(56, ClampDuration(t.t2));
  p.put.F64(64, ClampDuration(t.t3));
  return SendCommand(p);
}

// The 88-byte layout of vectors and scales.
int32_t Send88(int32_t code, int32_t object, int32_t subCode, Vec3 v, int32_t extra, Durations t) {
  Payload<88> p(code);
  p.put.I32(16, object);
  p.put.I32(20, subCode);
  p.put.F64(24, v.x);
  p.put.F64(32, v.y);
  p.put.F64(40, v.z);
  // This slot pushes the times to 56, 64 and 72, eight bytes later than in Send80, so the two
  // layouts cannot stand in for each other. Bytes 52 to 55 stay zero.
  p.put.I32(48, extra);
  p.put.F64(56, ClampDuration(t.t1));
  p.put.F64(64, ClampDuration(t.t2));
  p.put.F64(72, ClampDuration(t.t3));
  return SendCommand(p);
}

// The 64-byte value layout; the long form adds eight zero bytes.
template <std::size_t N>
int32_t SendValue(int32_t code, int32_t object, double value, float duration) {
  Payload<N> p(code);
  p.put.I32(16, object);
  // Bytes 20 to 23 are skipped, which keeps the value at offset 24.
  p.put.F64(24, value);
  p.put.F64(32, ClampDuration(duration));
  return SendCommand(p);
}
}  // namespace

double ClampDuration(float t) { return t < 0.0f ? 0.0 : static_cast<double>(t); }

bool IsObject(int32_t object, ObjectRange range) {
  // The cast turns negatives into huge numbers, so one upper bound refuses both ends: -1 becomes
  // 4294967295, well above 4999.
  const auto n = static_cast<uint32_t>(object);
  return n <= kHighestObject && (range == ObjectRange::From0 || n != 0);
}

// Reports on failure, which IsObject does not; commands that combine several tests use IsObject
// and report once themselves.
int32_t CheckObject(int32_t object, ObjectRange range) {
  return IsObject(object, range) ? kOk : ReportError(kObjectNotValid);
}

bool IsPercent(double v) { return !(v < 0.0 || v > 100.0); }

int32_t CodePayload(int32_t code) {
  Payload<16> p(code);
  return SendCommand(p);
}

int32_t IdPayload(int32_t code, int32_t object) {
  Payload<20> p(code);
  p.put.I32(16, object);
  return SendCommand(p);
}

// The flag selects the command code and is not itself sent.
int32_t IdSortPayload(int32_t object, int32_t flag) { return IdPayload(flag ? kSortOnCode : kSortOffCode, object); }

int32_t IdIntPayload(int32_t code, int32_t object, int32_t value) {
  Payload<24> p(code);
  p.put.I32(16, object);
  p.put.I32(20, value);
  return SendCommand(p);
}

int32_t IdRatePayload(int32_t code, int32_t object, float rate) {
  // Zero is accepted, and NaN too, since it does not compare below zero.
  if (rate < 0.0f) return ReportError(kRateNegative);
  Payload<24> p(code);
  p.put.I32(16, object);
  p.put.F32(20, rate);
  return SendCommand(p);
}

int32_t IdSeekPayload(int32_t code, int32_t object, float time) {
  if (time < 0.0f) return ReportError(kSeekNegative);
  Payload<28> p(code);
  p.put.I32(16, object);
  p.put.F32(20, time);
  // A fixed 1 that goes out with each seek; callers have no argument for it.
  p.put.I32(24, 1);
  return SendCommand(p);
}

int32_t IdBlendPayload(int32_t code, int32_t object, int32_t first, int32_t second, int32_t third) {
  Payload<28> p(code);
  p.put.I32(16, object);
  // The arguments land in reverse order: 1, 2, 3 put 3 at offset 20, 2 at 22 and 1 at 24. The
  // casts keep the low 16 bits, so 70000 travels as 4464.
  p.put.I16(20, static_cast<int16_t>(third));
  p.put.I16(22, static_cast<int16_t>(second));
  p.put.I16(24, static_cast<int16_t>(first));
  return SendCommand(p);
}

int32_t IdPairPayload(int32_t code, int32_t object, int32_t state, double first, double second) {
  Payload<40> p(code);
  p.put.I32(16, object);
  p.put.I32(20, state);
  p.put.F64(24, first);
  p.put.F64(32, second);
  return SendCommand(p);
}

int32_t IdValuePayload(int32_t code, int32_t object, double value, float duration) {
  return SendValue<64>(code, object, value, duration);
}

int32_t IdValueLongPayload(int32_t code, int32_t object, double value, float duration) {
  return SendValue<72>(code, object, value, duration);
}

int32_t IdFramePayload(int32_t code, int32_t object, int32_t frame, int32_t flag, float duration) {
  if (frame < 0 && flag == 0) return ReportError(kFrameNotValid);
  return Id64Payload(code, object, {.i20 = frame, .i24 = flag, .d32 = ClampDuration(duration)});
}

// Copies the slots without checks or clamping, so callers must pass durations through
// ClampDuration first. The doubles cannot be clamped here because label positions use the same
// slots for coordinates that may be negative.
int32_t Id64Payload(int32_t code, int32_t object, const Slots64& s) {
  Payload<64> p(code);
  p.put.I32(16, object);
  p.put.I32(20, s.i20);
  p.put.I32(24, s.i24);
  p.put.I32(28, s.i28);
  p.put.F64(32, s.d32);
  p.put.F64(40, s.d40);
  p.put.F64(48, s.d48);
  return SendCommand(p);
}

int32_t IdLabelPositionPayload(int32_t object, int32_t subCode, Vec3 v) {
  // The label-number slot at offset 20 is not named and so stays 0.
  return Id64Payload(kLabelCode, object,
                     {.i24 = kLabelPositionMode, .i28 = subCode, .d32 = v.x, .d40 = v.y, .d48 = v.z});
}

int32_t IdColorPayload(int32_t code, int32_t object, Vec3 c, float duration) {
  const bool percents = IsPercent(c.x) && IsPercent(c.y) && IsPercent(c.z);
  // Reset needs all three values at -1: (-1, 50, 50) is neither a valid colour nor a reset and
  // returns 10.
  const bool reset = c.x == kResetValue && c.y == kResetValue && c.z == kResetValue;
  if (!percents && !reset) return ReportError(kColorNotValid);
  return Send80(code, object, 0, c, {duration});
}

int32_t IdAnglesPayload(int32_t code, int32_t object, int32_t subCode, Vec3 values, Durations t) {
  return Send80(code, object, subCode, values, t);
}

int32_t IdAudioRangePayload(int32_t code, int32_t object, double first, double second, float duration) {
  if (first < 1.0 || second < 1.0) return ReportError(kAudioRangeInvalid);
  // The third double of the shared layout has no use here and is sent as 0.0.
  return Send80(code, object, 0, {first, second, 0.0}, {duration});
}

int32_t IdVectorPayload(int32_t code, int32_t object, int32_t subCode, Vec3 v, int32_t extra, Durations t) {
  return Send88(code, object, subCode, v, extra, t);
}

int32_t IdScalePayload(int32_t object, Vec3 factors, float duration) {
  // Scales have neither sub-code nor extra value, so both slots are 0, and the one duration
  // becomes t1.
  return Send88(kScaleCode, object, 0, factors, 0, {duration});
}

}  // namespace cx
