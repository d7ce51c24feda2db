// Object media playback: animations, audio, video and slide sets. Each
// command checks the object number for its medium, then its own value, and
// sends one payload.
#include <cstdint>

#include "cxplugin.h"
#include "link/errors.h"
#include "objects/shapes.h"

namespace cx {
namespace {

// Command codes, handed to a payload builder as its first argument. No code is checked against the
// medium or range it is used with, so each exported function must pair its own code with the right
// range.
constexpr int32_t kVideoFrameCode = 51;
constexpr int32_t kVideoInitCode = 52;
constexpr int32_t kVideoPauseCode = 55;
constexpr int32_t kVideoPlayCode = 56;
constexpr int32_t kVideoRateCode = 57;
constexpr int32_t kVideoSeekCode = 58;
constexpr int32_t kVideoStopCode = 59;
constexpr int32_t kAudioFrameCode = 62;
constexpr int32_t kAudioInitCode = 63;
constexpr int32_t kAudioIntensityCode = 64;
constexpr int32_t kAudioPauseCode = 66;
constexpr int32_t kAudioPlayCode = 67;
constexpr int32_t kAudioRangeCode = 68;
constexpr int32_t kAudioRateCode = 69;
constexpr int32_t kAudioSeekCode = 70;
constexpr int32_t kAudioStopCode = 71;
constexpr int32_t kSlidesetFrameCode = 72;
constexpr int32_t kSlidesetInitCode = 73;
constexpr int32_t kSlidesetPauseCode = 76;
constexpr int32_t kSlidesetPlayCode = 77;
constexpr int32_t kSlidesetStopCode = 78;
constexpr int32_t kSlidesetTransitionCode = 79;
constexpr int32_t kAnimationFrameCode = 81;
constexpr int32_t kAnimationPauseCode = 82;
constexpr int32_t kAnimationPlayCode = 83;
constexpr int32_t kAnimationRateCode = 84;
constexpr int32_t kAnimationStopCode = 85;

// Animations belong to scene objects only; the audio, video and slide-set
// players also answer to object 0, the scene's own player.
constexpr ObjectRange kAnimation = ObjectRange::From1;
constexpr ObjectRange kPlayer = ObjectRange::From0;

// The 40-byte pair layout has an int32 slot at offset 20 that the transition call offers no
// argument for, so this 0 fills it.
constexpr int32_t kTransitionState = 0;
constexpr float kNoDuration = 0.0f;

// Serves the commands that carry nothing but an object number. A failed check returns its code
// before anything is sent; otherwise the 20-byte payload goes out and the caller gets the result
// of sending it.
int32_t Control(ObjectRange range, int32_t code, int32_t object) {
  if (const int32_t e = CheckObject(object, range)) return e;
  return IdPayload(code, object);
}

// The server takes the play flag as exactly 0 or 1.
int32_t Play(ObjectRange range, int32_t code, int32_t object, int32_t flag) {
  // CheckObject has already reported the failure, so its code is only handed back; calling
  // ReportError here as well would report it twice.
  if (const int32_t e = CheckObject(object, range)) return e;
  // Any non-zero flag is folded to 1, so a caller's 5 or -1 both travel as 1.
  return IdIntPayload(code, object, flag != 0 ? 1 : 0);
}

// The object number is judged before the rate, which IdRatePayload tests: object 5000 with rate -1
// returns 1, not 30.
int32_t Rate(ObjectRange range, int32_t code, int32_t object, float rate) {
  if (const int32_t e = CheckObject(object, range)) return e;
  return IdRatePayload(code, object, rate);
}

// Takes no range because its two callers, audio and video, both accept object 0. A negative time
// passes the check here and is refused by IdSeekPayload with code 32.
int32_t Seek(int32_t code, int32_t object, float time) {
  if (const int32_t e = CheckObject(object, kPlayer)) return e;
  return IdSeekPayload(code, object, time);
}

// Unlike the slide-set frame, these never accept a negative frame.
int32_t Frame(ObjectRange range, int32_t code, int32_t object, int32_t frame, float duration) {
  if (const int32_t e = CheckObject(object, range)) return e;
  // Tested here because Id64Payload copies its slots without looking at them.
  if (frame < 0) return ReportError(kFrameNotValid);
  // The slot at offset 24 keeps its default 0; the slide-set frame puts its flag there. The
  // duration is clamped here since Id64Payload writes doubles as given.
  return Id64Payload(code, object, {.i20 = frame, .d32 = ClampDuration(duration)});
}

}  // namespace
}  // namespace cx

using namespace cx;

// Object 0 is refused with code 1, as it is for each animation command, whereas the same call for
// audio, video or slide sets sends it.
int32_t CXAPI CxObjectAnimationPlay(int32_t object, int32_t flag) {
  return Play(kAnimation, kAnimationPlayCode, object, flag);
}

int32_t CXAPI CxObjectAnimationPause(int32_t object) { return Control(kAnimation, kAnimationPauseCode, object); }

int32_t CXAPI CxObjectAnimationStop(int32_t object) { return Control(kAnimation, kAnimationStopCode, object); }

int32_t CXAPI CxObjectAnimationRate(int32_t object, float rate) {
  return Rate(kAnimation, kAnimationRateCode, object, rate);
}

// A negative frame returns 11 and sends nothing, but a negative duration is no error: it goes out
// as 0.0.
int32_t CXAPI CxObjectAnimationFrame(int32_t object, int32_t frame, float duration) {
  return Frame(kAnimation, kAnimationFrameCode, object, frame, duration);
}

int32_t CXAPI CxObjectAudioInit(int32_t object) { return Control(kPlayer, kAudioInitCode, object); }

int32_t CXAPI CxObjectAudioPlay(int32_t object, int32_t flag) { return Play(kPlayer, kAudioPlayCode, object, flag); }

int32_t CXAPI CxObjectAudioPause(int32_t object) { return Control(kPlayer, kAudioPauseCode, object); }

int32_t CXAPI CxObjectAudioStop(int32_t object) { return Control(kPlayer, kAudioStopCode, object); }

int32_t CXAPI CxObjectAudioRate(int32_t object, float rate) { return Rate(kPlayer, kAudioRateCode, object, rate); }

int32_t CXAPI CxObjectAudioSeek(int32_t object, float seekTime) { return Seek(kAudioSeekCode, object, seekTime); }

// Audio jumps at once: no transition time.
int32_t CXAPI CxObjectAudioFrame(int32_t object, int32_t frame) {
  return Frame(kPlayer, kAudioFrameCode, object, frame, kNoDuration);
}

int32_t CXAPI CxObjectAudioIntensity(int32_t object, double percent, float duration) {
  if (const int32_t e = CheckObject(object, kPlayer)) return e;
  // Both ends are accepted, so 0 and 100 are sent while 100.5 returns 7. The duration needs no
  // test of its own because the builder clamps it.
  if (!IsPercent(percent)) return ReportError(kRangeNotPercent);
  return IdValuePayload(kAudioIntensityCode, object, percent, duration);
}

// IdAudioRangePayload tests the limits, not this function: each value must reach 1.0, so 0.5 and 8
// return 45. The two are not compared with each other and travel in the order given.
int32_t CXAPI CxObjectAudioRange(int32_t object, double range1, double range2, float duration) {
  if (const int32_t e = CheckObject(object, kPlayer)) return e;
  return IdAudioRangePayload(kAudioRangeCode, object, range1, range2, duration);
}

int32_t CXAPI CxObjectVideoInit(int32_t object) { return Control(kPlayer, kVideoInitCode, object); }

int32_t CXAPI CxObjectVideoPlay(int32_t object, int32_t flag) { return Play(kPlayer, kVideoPlayCode, object, flag); }

int32_t CXAPI CxObjectVideoPause(int32_t object) { return Control(kPlayer, kVideoPauseCode, object); }

int32_t CXAPI CxObjectVideoStop(int32_t object) { return Control(kPlayer, kVideoStopCode, object); }

int32_t CXAPI CxObjectVideoRate(int32_t object, float rate) { return Rate(kPlayer, kVideoRateCode, object, rate); }

int32_t CXAPI CxObjectVideoSeek(int32_t object, float seekTime) { return Seek(kVideoSeekCode, object, seekTime); }

// Shares Frame with the audio command, but passes the caller's duration on where audio sends zero.
int32_t CXAPI CxObjectVideoFrame(int32_t object, int32_t frame, float duration) {
  return Frame(kPlayer, kVideoFrameCode, object, frame, duration);
}

int32_t CXAPI CxObjectSlidesetInit(int32_t object) { return Control(kPlayer, kSlidesetInitCode, object); }

int32_t CXAPI CxObjectSlidesetPlay(int32_t object, int32_t flag) {
  return Play(kPlayer, kSlidesetPlayCode, object, flag);
}

int32_t CXAPI CxObjectSlidesetPause(int32_t object) { return Control(kPlayer, kSlidesetPauseCode, object); }

int32_t CXAPI CxObjectSlidesetStop(int32_t object) { return Control(kPlayer, kSlidesetStopCode, object); }

// A non-zero flag lets a negative frame through (the builder's rule).
int32_t CXAPI CxObjectSlidesetFrame(int32_t object, int32_t frame, int32_t flag, float duration) {
  // Frame cannot be used here, as it refuses each negative frame. IdFramePayload weighs frame and
  // flag together: frame -1 with flag 0 returns 11, with flag 1 it is sent. The flag itself
  // travels unchanged, not folded to 0 or 1.
  if (const int32_t e = CheckObject(object, kPlayer)) return e;
  return IdFramePayload(kSlidesetFrameCode, object, frame, flag, duration);
}

// Both values travel unchecked, at offsets 24 and 32, and the layout has no duration slot.
int32_t CXAPI CxObjectSlidesetTransition(int32_t object, double value1, double value2) {
  if (const int32_t e = CheckObject(object, kPlayer)) return e;
  return IdPairPayload(kSlidesetTransitionCode, object, kTransitionState, value1, value2);
}
