// Object lifecycle, placement and motion: attach, detach, delete; position,
// velocity, attitude, angular velocity, scale and morph; facing, going and
// labels. Each command checks its object number, converts its arguments
// from the caller's units and sends one payload.
#include <algorithm>

#include "cxplugin.h"
#include "link/errors.h"
#include "link/frame.h"
#include "objects/shapes.h"
#include "objects/units.h"

namespace cx {

namespace {
// These codes go straight into the payload. Starting and stopping an action are separate commands,
// such as 38 and 39 for facing, so a stop is recognised by its code and not by a field.
constexpr int32_t kDeleteCode = 7;
constexpr int32_t kInitCode = 8;
constexpr int32_t kResetCode = 9;
constexpr int32_t kAttachCode = 13;
constexpr int32_t kDetachCode = 14;
constexpr int32_t kMorphCode = 18;
constexpr int32_t kAttitudeCode = 33;
constexpr int32_t kAngularVelocityCode = 34;
constexpr int32_t kPositionCode = 35;
constexpr int32_t kVelocityCode = 36;
constexpr int32_t kFaceCode = 38;
constexpr int32_t kFaceStopCode = 39;
constexpr int32_t kGotoCode = 40;
constexpr int32_t kGotoStopCode = 41;
// The label-position builder in shapes.cpp has its own constant of this name. Both must stay
// equal, because labels by number and labels by position are one command told apart by the mode
// slot at offset 24.
constexpr int32_t kLabelCode = 42;
constexpr int32_t kLabelStopCode = 43;

// Frame sub-codes. Relative is 3 for positions and velocities but 1 for
// attitudes and angular velocities.
constexpr int32_t kPlainFrame = 0;
// Plain, spherical and astro keep the same numbers for positions, velocities, face positions and
// label positions.
constexpr int32_t kSphericalFrame = 1;
constexpr int32_t kAstroFrame = 2;
constexpr int32_t kRelativeVector = 3;
// Must not be swapped with kRelativeVector: under the attitude and angular velocity codes, 3
// selects the precess form instead.
constexpr int32_t kRelativeAngles = 1;
constexpr int32_t kAstroAngles = 2;
constexpr int32_t kPrecessAngles = 3;

constexpr int32_t kFaceObjectMode = 0;
constexpr int32_t kFacePositionMode = 1;

constexpr double kMorphLimit = 100.0;
// Lies inside the morph limits, so the clamp in CxObjectMorph would leave it unchanged. The reset
// uses the same code and layout as an ordinary morph and differs only in carrying this value with
// no duration.
constexpr double kMorphResetValue = -1.0;

// Positions and attitudes are reduced by whole turns; velocities are not.
constexpr bool kWrap = true;
constexpr bool kNoWrap = false;

// Describes either an object to face (mode 0, target set) or a point (mode 1, subCode and position
// set); the half not in use keeps its zero defaults. Callers use designated initializers, which
// C++ requires in declaration order, so reordering the fields breaks them.
struct FaceTarget {
  int32_t target = 0;
  int32_t mode = kFaceObjectMode;
  int32_t subCode = 0;
  Vec3 position{0.0, 0.0, 0.0};
};

// Callers fill this by position as option1, option2, value, then the three times. The two options
// share a type, so swapping their declarations would still compile and would silently exchange
// them on the wire. Neither option nor the value is checked before sending.
struct FaceOptions {
  int32_t option1 = 0;
  int32_t option2 = 0;
  double value = 0.0;
  Durations t;
};

// The 112-byte layout of the face commands; stop facing sends it with only
// the object number.
int32_t IdFacePayload(int32_t code, int32_t object, const FaceTarget& to, const FaceOptions& o) {
  Payload<112> p(code);
  p.put.I32(16, object);
  p.put.I32(20, to.target);
  p.put.I32(24, to.mode);
  p.put.I32(28, to.subCode);
  p.put.F64(32, to.position.x);
  p.put.F64(40, to.position.y);
  p.put.F64(48, to.position.z);
  // Offset 56 is skipped on purpose: the bytes at 56 to 59, 68 to 71 and 104 to 111 are never
  // written and keep the payload's initial zeros. Closing a gap would shift the fields after it.
  p.put.I32(60, o.option1);
  p.put.I32(64, o.option2);
  p.put.F64(72, o.value);
  // The times are clamped here, so the facing commands pass the caller's floats on unchanged.
  p.put.F64(80, ClampDuration(o.t.t1));
  p.put.F64(88, ClampDuration(o.t.t2));
  p.put.F64(96, ClampDuration(o.t.t3));
  return SendCommand(p);
}

// Expects an object number already checked and a position already converted, since it does
// neither. The target slot stays 0, and mode 1 marks the position as the thing to face.
int32_t FacePosition(int32_t object, int32_t subCode, Vec3 position, const FaceOptions& o) {
  return IdFacePayload(kFaceCode, object, {.mode = kFacePositionMode, .subCode = subCode, .position = position}, o);
}
}  // namespace

}  // namespace cx

using namespace cx;
using enum cx::ObjectRange;

// ---- lifecycle

int32_t CXAPI CxObjectAdd(int32_t body, int32_t object) {
  // Both numbers must be in 1..4999, so object 0 and kEveryObject are refused on either side. One
  // combined test means a single report even when both are bad.
  if (!IsObject(body) || !IsObject(object)) return ReportError(kObjectNotValid);
  return IdIntPayload(kAttachCode, body, object);
}

// Either number may be a scene body or "every object" as long as the other
// is a real object.
int32_t CXAPI CxObjectRemove(int32_t body, int32_t object) {
  // The && refuses the call only when neither number is a real object. Removing -2 from body 10 is
  // sent because 10 is valid; body 0 with object -2 returns 1.
  if (!IsObject(body) && !IsObject(object)) return ReportError(kObjectNotValid);
  return IdIntPayload(kDetachCode, body, object);
}

int32_t CXAPI CxObjectRemoveAll(int32_t body) {
  if (const int32_t e = CheckObject(body)) return e;
  // Uses the detach code with -2 in the object slot, so it sends what CxObjectRemove(body, -2)
  // would. Unlike that call, it insists that the body is a real object.
  return IdIntPayload(kDetachCode, body, kEveryObject);
}

// CheckObject's default range starts at 1, so neither 0 nor -2 gets through: deletion works on one
// numbered object at a time.
int32_t CXAPI CxObjectDelete(int32_t object) {
  if (const int32_t e = CheckObject(object)) return e;
  return IdPayload(kDeleteCode, object);
}

int32_t CXAPI CxObjectInit(int32_t object) {
  if (const int32_t e = CheckObject(object)) return e;
  return IdPayload(kInitCode, object);
}

int32_t CXAPI CxObjectReset(int32_t object) {
  if (const int32_t e = CheckObject(object)) return e;
  return IdPayload(kResetCode, object);
}

// ---- position and velocity

int32_t CXAPI CxObjectPosition(int32_t object, double x, double y, double z, int32_t extra, float t1, float t2,
                               float t3) {
  // Object 0 is accepted here, as in the velocity, attitude and facing commands; scale, morph and
  // going require at least 1.
  if (const int32_t e = CheckObject(object, From0)) return e;
  // The coordinates pass through HandedXyz before they are sent because the builders convert
  // nothing. The extra value goes out as given, and the three times are clamped in Send88.
  return IdVectorPayload(kPositionCode, object, kPlainFrame, HandedXyz(x, y, z), extra, {t1, t2, t3});
}

// Only the sub-code differs from the plain form. The offset goes through HandedXyz too, so both
// forms take the caller's axes alike.
int32_t CXAPI CxObjectPositionRelative(int32_t object, double x, double y, double z, int32_t extra, float t1, float t2,
                                       float t3) {
  if (const int32_t e = CheckObject(object, From0)) return e;
  return IdVectorPayload(kPositionCode, object, kRelativeVector, HandedXyz(x, y, z), extra, {t1, t2, t3});
}

int32_t CXAPI CxObjectPositionSpherical(int32_t object, double azimuth, double elevation, double distance,
                                        int32_t extra, float t1, float t2, float t3) {
  if (const int32_t e = CheckObject(object, From0)) return e;
  // kWrap reduces the angles by whole turns, which leaves the direction they describe unchanged.
  return IdVectorPayload(kPositionCode, object, kSphericalFrame, SphericalIn(azimuth, elevation, distance, kWrap),
                         extra, {t1, t2, t3});
}

int32_t CXAPI CxObjectPositionAstro(int32_t object, double azimuth, double elevation, double distance, int32_t extra,
                                    float t1, float t2, float t3) {
  if (const int32_t e = CheckObject(object, From0)) return e;
  return IdVectorPayload(kPositionCode, object, kAstroFrame, AstroIn(azimuth, elevation, distance, kWrap), extra,
                         {t1, t2, t3});
}

int32_t CXAPI CxObjectVelocity(int32_t object, double x, double y, double z, float t1) {
  if (const int32_t e = CheckObject(object, From0)) return e;
  // Velocities share the position layout but have no extra value, so its slot is sent as 0. The
  // single time fills t1, while t2 and t3 keep their 0.0 defaults.
  return IdVectorPayload(kVelocityCode, object, kPlainFrame, HandedXyz(x, y, z), 0, {t1});
}

int32_t CXAPI CxObjectVelocityRelative(int32_t object, double x, double y, double z, float t1) {
  if (const int32_t e = CheckObject(object, From0)) return e;
  return IdVectorPayload(kVelocityCode, object, kRelativeVector, HandedXyz(x, y, z), 0, {t1});
}

int32_t CXAPI CxObjectVelocitySpherical(int32_t object, double azimuth, double elevation, double speed, float t1) {
  if (const int32_t e = CheckObject(object, From0)) return e;
  // The same conversion as for a spherical position, but without reducing the angles; passing
  // kWrap here would change what is sent for angles of a full turn or more.
  return IdVectorPayload(kVelocityCode, object, kSphericalFrame, SphericalIn(azimuth, elevation, speed, kNoWrap), 0,
                         {t1});
}

int32_t CXAPI CxObjectVelocityAstro(int32_t object, double azimuth, double elevation, double speed, float t1) {
  if (const int32_t e = CheckObject(object, From0)) return e;
  return IdVectorPayload(kVelocityCode, object, kAstroFrame, AstroIn(azimuth, elevation, speed, kNoWrap), 0, {t1});
}

// ---- attitude and angular velocity

int32_t CXAPI CxObjectAttitude(int32_t object, double a1, double a2, double a3, float t1, float t2, float t3) {
  if (const int32_t e = CheckObject(object, From0)) return e;
  // The three times are clamped in Send80. That layout has no extra slot, so the attitude commands
  // take no such argument.
  return IdAnglesPayload(kAttitudeCode, object, kPlainFrame, AnglesIn(a1, a2, a3, kWrap), {t1, t2, t3});
}

// Takes one time where the other attitude forms take three; t2 and t3 go out as 0.0.
int32_t CXAPI CxObjectAttitudeRelative(int32_t object, double a1, double a2, double a3, float t1) {
  if (const int32_t e = CheckObject(object, From0)) return e;
  return IdAnglesPayload(kAttitudeCode, object, kRelativeAngles, AnglesIn(a1, a2, a3, kWrap), {t1});
}

int32_t CXAPI CxObjectAttitudeAstro(int32_t object, double a1, double a2, double a3, float t1, float t2, float t3) {
  if (const int32_t e = CheckObject(object, From0)) return e;
  return IdAnglesPayload(kAttitudeCode, object, kAstroAngles, AnglesIn(a1, a2, a3, kWrap), {t1, t2, t3});
}

int32_t CXAPI CxObjectAttitudePrecess(int32_t object, double a1, double a2, double a3, float t1, float t2, float t3) {
  if (const int32_t e = CheckObject(object, From0)) return e;
  // Sub-code 3 means precess here, though the same number means relative in a position payload;
  // the command code decides how it is read.
  return IdAnglesPayload(kAttitudeCode, object, kPrecessAngles, AnglesIn(a1, a2, a3, kWrap), {t1, t2, t3});
}

int32_t CXAPI CxObjectRvelocity(int32_t object, double r1, double r2, double r3, float t1) {
  if (const int32_t e = CheckObject(object, From0)) return e;
  // The rates are not reduced by whole turns: a spin of one and a half turns per unit of time is
  // not the same motion as half a turn, although the two match as attitudes.
  return IdAnglesPayload(kAngularVelocityCode, object, kPlainFrame, AnglesIn(r1, r2, r3, kNoWrap), {t1});
}

int32_t CXAPI CxObjectRvelocityRelative(int32_t object, double r1, double r2, double r3, float t1) {
  if (const int32_t e = CheckObject(object, From0)) return e;
  return IdAnglesPayload(kAngularVelocityCode, object, kRelativeAngles, AnglesIn(r1, r2, r3, kNoWrap), {t1});
}

int32_t CXAPI CxObjectRvelocityAstro(int32_t object, double r1, double r2, double r3, float t1) {
  if (const int32_t e = CheckObject(object, From0)) return e;
  return IdAnglesPayload(kAngularVelocityCode, object, kAstroAngles, AnglesIn(r1, r2, r3, kNoWrap), {t1});
}

int32_t CXAPI CxObjectRvelocityPrecess(int32_t object, double r1, double r2, double r3, float t1) {
  if (const int32_t e = CheckObject(object, From0)) return e;
  return IdAnglesPayload(kAngularVelocityCode, object, kPrecessAngles, AnglesIn(r1, r2, r3, kNoWrap), {t1});
}

// ---- scale and morph

int32_t CXAPI CxObjectScale(int32_t object, double factor, float t1) {
  if (const int32_t e = CheckObject(object)) return e;
  // One factor fills all three axes and is sent without HandedXyz, unlike the per-axis form below.
  // It is not checked, so zero and negative factors are sent too.
  return IdScalePayload(object, {factor, factor, factor}, t1);
}

int32_t CXAPI CxObjectScaleXYZ(int32_t object, double sx, double sy, double sz, float t1) {
  if (const int32_t e = CheckObject(object)) return e;
  // The factors go through the same axis conversion as positions, so each stays with the axis the
  // caller meant.
  return IdScalePayload(object, HandedXyz(sx, sy, sz), t1);
}

// std::clamp compares with <, so NaN goes out unchanged.
int32_t CXAPI CxObjectMorph(int32_t object, double value, float t1) {
  if (const int32_t e = CheckObject(object)) return e;
  // Out-of-range values are pulled to the nearest limit and not reported: 250 is sent as 100 and
  // -250 as -100.
  return IdValuePayload(kMorphCode, object, std::clamp(value, -kMorphLimit, kMorphLimit), t1);
}

int32_t CXAPI CxObjectMorphReset(int32_t object) {
  if (const int32_t e = CheckObject(object)) return e;
  return IdValuePayload(kMorphCode, object, kMorphResetValue, 0.0f);
}

// ---- facing

int32_t CXAPI CxObjectFaceObject(int32_t object, int32_t target, int32_t option1, int32_t option2, double value,
                                 float t1, float t2, float t3) {
  // IsObject is used in place of CheckObject so that three conditions lead to one report. An
  // object may not face itself, so 7 and 7 return 1, while 0 is allowed on either side.
  if (!IsObject(object, From0) || !IsObject(target, From0) || object == target) return ReportError(kObjectNotValid);
  // Naming only the target leaves mode at 0 and the position at zero, which marks this as facing
  // an object.
  return IdFacePayload(kFaceCode, object, {.target = target}, {option1, option2, value, {t1, t2, t3}});
}

int32_t CXAPI CxObjectFacePosition(int32_t object, double x, double y, double z, int32_t option1, int32_t option2,
                                   double value, float t1, float t2, float t3) {
  if (const int32_t e = CheckObject(object, From0)) return e;
  // The braces fill FaceOptions by position, so their order must follow its declaration.
  return FacePosition(object, kPlainFrame, HandedXyz(x, y, z), {option1, option2, value, {t1, t2, t3}});
}

int32_t CXAPI CxObjectFacePositionSpherical(int32_t object, double azimuth, double elevation, double distance,
                                            int32_t option1, int32_t option2, double value, float t1, float t2,
                                            float t3) {
  if (const int32_t e = CheckObject(object, From0)) return e;
  // Angles are wrapped as for CxObjectPositionSpherical, since this is a place and not a velocity.
  return FacePosition(object, kSphericalFrame, SphericalIn(azimuth, elevation, distance, kWrap),
                      {option1, option2, value, {t1, t2, t3}});
}

int32_t CXAPI CxObjectFacePositionAstro(int32_t object, double azimuth, double elevation, double distance,
                                        int32_t option1, int32_t option2, double value, float t1, float t2, float t3) {
  if (const int32_t e = CheckObject(object, From0)) return e;
  return FacePosition(object, kAstroFrame, AstroIn(azimuth, elevation, distance, kWrap),
                      {option1, option2, value, {t1, t2, t3}});
}

int32_t CXAPI CxObjectFaceStop(int32_t object) {
  if (const int32_t e = CheckObject(object, From0)) return e;
  return IdFacePayload(kFaceStopCode, object, {}, {});
}

// ---- going

// The target is the server's to judge.
int32_t CXAPI CxObjectGotoObject(int32_t object, int32_t target, int32_t option, float t1, float t2, float t3) {
  // Only the moving object is checked, and it must be at least 1: object 0 can be positioned but
  // not sent to a target.
  if (const int32_t e = CheckObject(object)) return e;
  // The times are clamped at this point because Id64Payload writes its doubles untouched: a t1 of
  // -1.5 would otherwise reach the payload as -1.5 and not 0.0. The int32 slot at offset 28 stays
  // 0.
  return Id64Payload(
      kGotoCode, object,
      {.i20 = target, .i24 = option, .d32 = ClampDuration(t1), .d40 = ClampDuration(t2), .d48 = ClampDuration(t3)});
}

int32_t CXAPI CxObjectGotoStop(int32_t object) {
  if (const int32_t e = CheckObject(object)) return e;
  // Uses the same 64-byte layout as the go-to command, with each slot after the object number left
  // at zero.
  return Id64Payload(kGotoStopCode, object, {});
}

// ---- labels

// Label by number and label stop take any object number.
int32_t CXAPI CxObjectLabel(int32_t object, int32_t label) { return Id64Payload(kLabelCode, object, {.i20 = label}); }

int32_t CXAPI CxObjectLabelStop(int32_t object) { return Id64Payload(kLabelStopCode, object, {}); }

int32_t CXAPI CxObjectLabelPosition(int32_t object, double x, double y, double z) {
  if (const int32_t e = CheckObject(object)) return e;
  // The builder sets mode 1 at offset 24, where CxObjectLabel leaves 0, and this tells a position
  // from a label number under the shared code. Label positions carry no times.
  return IdLabelPositionPayload(object, kPlainFrame, HandedXyz(x, y, z));
}

int32_t CXAPI CxObjectLabelPositionSpherical(int32_t object, double azimuth, double elevation, double distance) {
  if (const int32_t e = CheckObject(object)) return e;
  // The distance and wrapped angles travel in the slots that hold x, y and z in the plain form, so
  // the sub-code must match the conversion used.
  return IdLabelPositionPayload(object, kSphericalFrame, SphericalIn(azimuth, elevation, distance, kWrap));
}

int32_t CXAPI CxObjectLabelPositionAstro(int32_t object, double azimuth, double elevation, double distance) {
  if (const int32_t e = CheckObject(object)) return e;
  return IdLabelPositionPayload(object, kAstroFrame, AstroIn(azimuth, elevation, distance, kWrap));
}
