// Scene commands: attaching objects to the scene's bodies, the scene's
// placement, motion, attitude, zoom, scale, colour and light, and its own
// audio, video and slide-set players. Each command checks its arguments,
// converts them from the caller's units and sends one payload with a scene
// number where an object command carries its object.
#include "cxplugin.h"
#include "link/errors.h"
#include "objects/shapes.h"
#include "objects/units.h"
#include "scene/scene_numbers.h"

namespace cx {

namespace {
constexpr int32_t kAttachCode = 13;
constexpr int32_t kDetachCode = 14;
constexpr int32_t kAttitudeCode = 33;
constexpr int32_t kAngularVelocityCode = 34;
constexpr int32_t kPositionCode = 35;
constexpr int32_t kVelocityCode = 36;
constexpr int32_t kTrailsOnCode = 46;
constexpr int32_t kTrailsOffCode = 47;
constexpr int32_t kSlidesetTransitionCode = 79;
constexpr int32_t kAmbientCode = 93;
constexpr int32_t kColorCode = 94;
constexpr int32_t kIntensityCode = 97;
constexpr int32_t kInitCode = 99;
constexpr int32_t kInitAllCode = 100;
constexpr int32_t kResetCode = 101;
constexpr int32_t kSortOffCode = 104;
constexpr int32_t kZoomCode = 105;
constexpr int32_t kZoomAttitudeCode = 106;

// Command codes of one scene player; the slide set has no rate or seek.
struct PlayerCodes {
  int32_t init = 0;
  int32_t pause = 0;
  int32_t play = 0;
  int32_t stop = 0;
  int32_t rate = 0;
  int32_t seek = 0;
  int32_t frame = 0;
  int32_t intensity = 0;
};
constexpr PlayerCodes kAudio{
    .init = 63, .pause = 66, .play = 67, .stop = 71, .rate = 69, .seek = 70, .frame = 62, .intensity = 64};
constexpr PlayerCodes kVideo{
    .init = 52, .pause = 55, .play = 56, .stop = 59, .rate = 57, .seek = 58, .frame = 51, .intensity = 53};
constexpr PlayerCodes kSlideset{.init = 73, .pause = 76, .play = 77, .stop = 78, .frame = 72, .intensity = 74};

// Attitude frame sub-codes.
constexpr int32_t kPlainFrame = 0;
constexpr int32_t kRelativeAngles = 1;
constexpr int32_t kAstroAngles = 2;
constexpr int32_t kPrecessAngles = 3;

constexpr double kHighestZoom = 200.0;
constexpr bool kWrap = true;

int32_t Attach(int32_t body, int32_t object) {
  if (const int32_t e = CheckObject(object)) return e;
  return IdIntPayload(kAttachCode, body, object);
}

int32_t ZoomAttitude(int32_t subCode, double a1, double a2, double a3, float t1) {
  return IdAnglesPayload(kZoomAttitudeCode, kSceneNumber, subCode, AnglesIn(a1, a2, a3, kWrap), {t1});
}

// The scene's angular velocity is always given in degrees, whatever the
// angle unit, and is never reduced by whole turns.
double DegreesToRadians(double r) { return r * kPi / 180.0; }

int32_t Play(int32_t code, int32_t flag) { return IdIntPayload(code, kScenePlayers, flag != 0 ? 1 : 0); }

// The scene's audio and video frame commands take no flag and no duration.
int32_t PlayerFrame(int32_t code, int32_t frame) {
  if (frame < 0) return ReportError(kFrameNotValid);
  return Id64Payload(code, kScenePlayers, {.i20 = frame});
}
}  // namespace

}  // namespace cx

using namespace cx;

// ---- bodies and lifecycle

int32_t CXAPI CxSceneAdd(int32_t object) { return Attach(kSceneBody, object); }
int32_t CXAPI CxSceneNear(int32_t object) { return Attach(kNearBody, object); }
int32_t CXAPI CxSceneFixed(int32_t object) { return Attach(kFixedBody, object); }
int32_t CXAPI CxSceneStellar(int32_t object) { return Attach(kStellarBody, object); }
int32_t CXAPI CxScenePrecess(int32_t object) { return Attach(kPrecessBody, object); }
int32_t CXAPI CxSceneDistant(int32_t object) { return Attach(kDistantBody, object); }

int32_t CXAPI CxSceneRemove(int32_t object) {
  if (const int32_t e = CheckObject(object)) return e;
  return IdIntPayload(kDetachCode, kSceneNumber, object);
}

int32_t CXAPI CxSceneRemoveAll(void) { return IdIntPayload(kDetachCode, kSceneNumber, kEveryObject); }

int32_t CXAPI CxSceneInit(void) { return CodePayload(kInitCode); }
int32_t CXAPI CxSceneInitAll(void) { return CodePayload(kInitAllCode); }
int32_t CXAPI CxSceneReset(void) { return CodePayload(kResetCode); }

// ---- placement and motion

int32_t CXAPI CxScenePosition(double x, double y, double z, float t1, float t2, float t3) {
  return IdVectorPayload(kPositionCode, kSceneNumber, kPlainFrame, HandedXyz(x, y, z), 0, {t1, t2, t3});
}

int32_t CXAPI CxSceneVelocity(double x, double y, double z, float t1) {
  return IdVectorPayload(kVelocityCode, kSceneNumber, kPlainFrame, HandedXyz(x, y, z), 0, {t1});
}

int32_t CXAPI CxSceneAttitude(double a1, double a2, double a3, float t1, float t2, float t3) {
  return IdAnglesPayload(kAttitudeCode, kSceneNumber, kPlainFrame, AnglesIn(a1, a2, a3, kWrap), {t1, t2, t3});
}

int32_t CXAPI CxSceneRvelocity(double r1, double r2, double r3, float t1) {
  return IdAnglesPayload(kAngularVelocityCode, kSceneNumber, kPlainFrame,
                         AngleTriple(DegreesToRadians(r1), DegreesToRadians(r2), DegreesToRadians(r3)), {t1});
}

// ---- zoom

int32_t CXAPI CxSceneZoomAttitude(double a1, double a2, double a3, float t1) {
  return ZoomAttitude(kPlainFrame, a1, a2, a3, t1);
}
int32_t CXAPI CxSceneZoomAttitudeRelative(double a1, double a2, double a3, float t1) {
  return ZoomAttitude(kRelativeAngles, a1, a2, a3, t1);
}
int32_t CXAPI CxSceneZoomAttitudeAstro(double a1, double a2, double a3, float t1) {
  return ZoomAttitude(kAstroAngles, a1, a2, a3, t1);
}
int32_t CXAPI CxSceneZoomAttitudePrecess(double a1, double a2, double a3, float t1) {
  return ZoomAttitude(kPrecessAngles, a1, a2, a3, t1);
}

// A zoom outside 0..200 is returned without being announced; NaN passes.
int32_t CXAPI CxSceneZoom(double zoom, float t1) {
  if (zoom < 0.0 || zoom > kHighestZoom) return kRangeNotPercent;
  return IdValuePayload(kZoomCode, kSceneNumber, zoom, t1);
}

// ---- scale, colour and light

int32_t CXAPI CxSceneScale(double factor, float t1) {
  return IdScalePayload(kSceneNumber, {factor, factor, factor}, t1);
}

int32_t CXAPI CxSceneScaleXYZ(double sx, double sy, double sz, float t1) {
  return IdScalePayload(kSceneNumber, HandedXyz(sx, sy, sz), t1);
}

int32_t CXAPI CxSceneColor(double c1, double c2, double c3, float t1) {
  return IdColorPayload(kColorCode, kSceneNumber, {c1, c2, c3}, t1);
}

// Whole percentages, checked as colour values once widened.
int32_t CXAPI CxSceneAmbient(int32_t c1, int32_t c2, int32_t c3, float t1) {
  return IdColorPayload(kAmbientCode, kSceneNumber,
                        {static_cast<double>(c1), static_cast<double>(c2), static_cast<double>(c3)}, t1);
}

// A percentage outside 0..100 is returned without being announced.
int32_t CXAPI CxSceneIntensity(double percent, float t1) {
  if (!IsPercent(percent)) return kRangeNotPercent;
  return IdValuePayload(kIntensityCode, kSceneNumber, percent, t1);
}

int32_t CXAPI CxSceneTrailsOn(void) { return IdPayload(kTrailsOnCode, kSceneNumber); }
int32_t CXAPI CxSceneTrailsOff(void) { return IdPayload(kTrailsOffCode, kSceneNumber); }

// The value rides in the object slot; the server gives it its meaning.
int32_t CXAPI CxSceneSortOn(int32_t value) { return IdSortPayload(value, 1); }
int32_t CXAPI CxSceneSortOff(int32_t value) { return IdPayload(kSortOffCode, value); }

// ---- the scene's audio player

int32_t CXAPI CxSceneAudioInit(void) { return IdPayload(kAudio.init, kScenePlayers); }
int32_t CXAPI CxSceneAudioPlay(int32_t flag) { return Play(kAudio.play, flag); }
int32_t CXAPI CxSceneAudioPause(void) { return IdPayload(kAudio.pause, kScenePlayers); }
int32_t CXAPI CxSceneAudioStop(void) { return IdPayload(kAudio.stop, kScenePlayers); }
int32_t CXAPI CxSceneAudioRate(float rate) { return IdRatePayload(kAudio.rate, kScenePlayers, rate); }
int32_t CXAPI CxSceneAudioSeek(float time) { return IdSeekPayload(kAudio.seek, kScenePlayers, time); }
int32_t CXAPI CxSceneAudioFrame(int32_t frame) { return PlayerFrame(kAudio.frame, frame); }

// Unlike the scene's own intensity, a bad percentage here is announced.
int32_t CXAPI CxSceneAudioIntensity(double percent, float t1) {
  if (!IsPercent(percent)) return ReportError(kRangeNotPercent);
  return IdValuePayload(kAudio.intensity, kScenePlayers, percent, t1);
}

// ---- the scene's video player

int32_t CXAPI CxSceneVideoInit(void) { return IdPayload(kVideo.init, kScenePlayers); }
int32_t CXAPI CxSceneVideoPlay(int32_t flag) { return Play(kVideo.play, flag); }
int32_t CXAPI CxSceneVideoPause(void) { return IdPayload(kVideo.pause, kScenePlayers); }
int32_t CXAPI CxSceneVideoStop(void) { return IdPayload(kVideo.stop, kScenePlayers); }
int32_t CXAPI CxSceneVideoRate(float rate) { return IdRatePayload(kVideo.rate, kScenePlayers, rate); }
int32_t CXAPI CxSceneVideoSeek(float time) { return IdSeekPayload(kVideo.seek, kScenePlayers, time); }
int32_t CXAPI CxSceneVideoFrame(int32_t frame) { return PlayerFrame(kVideo.frame, frame); }

// Not range-checked: the value goes to the server as given.
int32_t CXAPI CxSceneVideoIntensity(double percent, float t1) {
  return IdValuePayload(kVideo.intensity, kScenePlayers, percent, t1);
}

// ---- the scene's slide-set player

int32_t CXAPI CxSceneSlidesetInit(void) { return IdPayload(kSlideset.init, kScenePlayers); }
int32_t CXAPI CxSceneSlidesetPlay(int32_t flag) { return Play(kSlideset.play, flag); }
int32_t CXAPI CxSceneSlidesetPause(void) { return IdPayload(kSlideset.pause, kScenePlayers); }
int32_t CXAPI CxSceneSlidesetStop(void) { return IdPayload(kSlideset.stop, kScenePlayers); }

int32_t CXAPI CxSceneSlidesetFrame(int32_t frame, int32_t flag, float t1) {
  return IdFramePayload(kSlideset.frame, kScenePlayers, frame, flag, t1);
}

// Not range-checked: the value goes to the server as given.
int32_t CXAPI CxSceneSlidesetIntensity(double percent, float t1) {
  return IdValuePayload(kSlideset.intensity, kScenePlayers, percent, t1);
}

int32_t CXAPI CxSceneSlidesetTransition(double first, double second) {
  return IdPairPayload(kSlidesetTransitionCode, kScenePlayers, 0, first, second);
}
