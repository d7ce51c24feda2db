// Media playback commands through the capture transport: payload bytes by
// frame offset (payload offset + 16), object ranges per medium, and the
// failures each command reports.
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

// Checks the bytes that the media playback commands send and the error codes they report. Tables
// of small lambdas go to shared CommandTest helpers: one gives the expected command code, payload
// length and fields, one probes object numbers around the range limits, one lists refused values
// with their codes, and one makes the send itself fail. Outside the rows that pin the order of
// checks, arguments not under test stay at accepted values, so a failing row points to one cause.
// A new command needs a row in the payload and object-range tables, and one among the refused
// values if it limits an argument.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// As a play flag this value is non-zero although its low 31 bits are clear, so it would turn into
// 0 if the flag were cut down to a byte or a short before being tested. It also serves as the most
// negative object and frame number.
constexpr int32_t kMinInt = std::numeric_limits<int32_t>::min();
// Used as a frame number that must arrive unchanged, which shows that audio frames have no upper
// limit below the int32 maximum.
constexpr int32_t kMaxInt = std::numeric_limits<int32_t>::max();

// The 64-byte frame layout: object at 32, frame at 36, flag at 40,
// duration at 48.
std::vector<Field> FrameFields(int32_t object, int32_t frame, int32_t flag, double duration) {
  // Lists zeros explicitly, so a row also states that a flag or duration is absent. The duration
  // is a double on the wire while the commands take a float; the rows use values such as 0.75 and
  // 1.25, which both types hold exactly, so the widened float equals the double literal.
  return {I32Field(32, object), I32Field(36, frame), I32Field(40, flag), F64Field(48, duration)};
}

using ObjectMedia = CommandTest;

// The numbers in a row are the command code and the payload length, which leaves out the 16-byte
// frame head. A pause has length 20, so its frame is 36 bytes and the object at 32..35 is the last
// thing in it; a play adds the flag at 36..39 and has length 24. Many rows omit fields whose
// expected value is zero, such as object 0 or flag 0.
TEST_F(ObjectMedia, CommandsSendTheirPayload) {
  // Some rows pin behaviour that is easy to break. Both seeks carry a 1 at offset 40, even for a
  // seek to 0. The slide-set flag 7 travels as 7, while a play flag of 5 becomes 1. Frame -1 is
  // accepted for a slide set when the flag is set. Negative durations become 0.0, but the
  // transition's -3.0 is not a duration and keeps its sign. NaN compares false against both
  // intensity limits, and the row fixes that it is sent.
  ExpectSent({
      // The object alone.
      {"animation pause", [] { return CxObjectAnimationPause(3); }, 82, 20, {I32Field(32, 3)}},
      {"animation stop", [] { return CxObjectAnimationStop(3); }, 85, 20, {I32Field(32, 3)}},
      {"audio init", [] { return CxObjectAudioInit(0); }, 63, 20, {}},
      {"audio pause", [] { return CxObjectAudioPause(4); }, 66, 20, {I32Field(32, 4)}},
      {"audio stop", [] { return CxObjectAudioStop(4); }, 71, 20, {I32Field(32, 4)}},
      {"video init", [] { return CxObjectVideoInit(5); }, 52, 20, {I32Field(32, 5)}},
      {"video pause", [] { return CxObjectVideoPause(5); }, 55, 20, {I32Field(32, 5)}},
      {"video stop", [] { return CxObjectVideoStop(5); }, 59, 20, {I32Field(32, 5)}},
      {"slide set init", [] { return CxObjectSlidesetInit(6); }, 73, 20, {I32Field(32, 6)}},
      {"slide set pause", [] { return CxObjectSlidesetPause(6); }, 76, 20, {I32Field(32, 6)}},
      {"slide set stop", [] { return CxObjectSlidesetStop(6); }, 78, 20, {I32Field(32, 6)}},
      // Play flags travel as 0 or 1.
      {"animation play, flag 5 as 1", [] { return CxObjectAnimationPlay(3, 5); }, 83, 24,
       {I32Field(32, 3), I32Field(36, 1)}},
      {"animation play, flag 0", [] { return CxObjectAnimationPlay(3, 0); }, 83, 24, {I32Field(32, 3)}},
      {"audio play on the scene's player", [] { return CxObjectAudioPlay(0, 1); }, 67, 24, {I32Field(36, 1)}},
      {"audio play, lowest flag as 1", [] { return CxObjectAudioPlay(4, kMinInt); }, 67, 24,
       {I32Field(32, 4), I32Field(36, 1)}},
      {"video play, flag -1 as 1", [] { return CxObjectVideoPlay(0, -1); }, 56, 24, {I32Field(36, 1)}},
      {"slide set play, flag 0", [] { return CxObjectSlidesetPlay(0, 0); }, 77, 24, {}},
      // Rate and seek keep single precision.
      {"animation rate 0", [] { return CxObjectAnimationRate(3, 0.0f); }, 84, 24, {I32Field(32, 3)}},
      {"audio rate", [] { return CxObjectAudioRate(4, 0.1f); }, 69, 24, {I32Field(32, 4), F32Field(36, 0.1f)}},
      {"video rate", [] { return CxObjectVideoRate(0, 2.5f); }, 57, 24, {F32Field(36, 2.5f)}},
      {"audio seek 0", [] { return CxObjectAudioSeek(0, 0.0f); }, 70, 28, {I32Field(40, 1)}},
      {"video seek", [] { return CxObjectVideoSeek(5, 0.3f); }, 58, 28,
       {I32Field(32, 5), F32Field(36, 0.3f), I32Field(40, 1)}},
      // Frames: the 64-byte layout.
      {"animation frame 0", [] { return CxObjectAnimationFrame(3, 0, 2.5f); }, 81, 64, FrameFields(3, 0, 0, 2.5)},
      {"video frame, negative duration as 0.0", [] { return CxObjectVideoFrame(0, 17, -1.0f); }, 51, 64,
       FrameFields(0, 17, 0, 0.0)},
      {"video frame", [] { return CxObjectVideoFrame(5, 4, 0.75f); }, 51, 64, FrameFields(5, 4, 0, 0.75)},
      {"audio frame, never a duration", [] { return CxObjectAudioFrame(4, kMaxInt); }, 62, 64,
       FrameFields(4, kMaxInt, 0, 0.0)},
      {"slide-set frame -1 with a flag", [] { return CxObjectSlidesetFrame(0, -1, 1, 1.25f); }, 72, 64,
       FrameFields(0, -1, 1, 1.25)},
      {"slide-set flag sent as given", [] { return CxObjectSlidesetFrame(6, 3, 7, -2.0f); }, 72, 64,
       FrameFields(6, 3, 7, 0.0)},
      {"slide-set frame, no flag", [] { return CxObjectSlidesetFrame(6, 0, 0, 0.5f); }, 72, 64,
       FrameFields(6, 0, 0, 0.5)},
      // Intensity, range, transition.
      {"audio intensity 100", [] { return CxObjectAudioIntensity(0, 100.0, 3.0f); }, 64, 64,
       {F64Field(40, 100.0), F64Field(48, 3.0)}},
      {"audio intensity NaN passes", [] { return CxObjectAudioIntensity(4, kNaN, -1.0f); }, 64, 64,
       {I32Field(32, 4), F64Field(40, kNaN)}},
      {"audio range 1, 1", [] { return CxObjectAudioRange(0, 1.0, 1.0, 0.5f); }, 68, 80,
       {F64Field(40, 1.0), F64Field(48, 1.0), F64Field(64, 0.5)}},
      {"audio range, negative duration", [] { return CxObjectAudioRange(4, 2.5, 300.0, -0.5f); }, 68, 80,
       {I32Field(32, 4), F64Field(40, 2.5), F64Field(48, 300.0)}},
      {"slide-set transition, state zero", [] { return CxObjectSlidesetTransition(6, 0.5, -3.0); }, 79, 40,
       {I32Field(32, 6), F64Field(40, 0.5), F64Field(48, -3.0)}},
  });
}

// Animations take objects 1..4999; audio, video and slide sets 0..4999 (0 is
// the scene's player). Both compare unsigned, so negative numbers fail.
TEST_F(ObjectMedia, ObjectRangeOfEachMedium) {
  // Only the object varies here. The other arguments are values the commands accept, such as
  // intensity 50 or range 2 to 3, so a refusal can come only from the object number.
  const struct {
    const char* name;
    std::function<int32_t(int32_t)> call;
    // Selects the lower limit, 0 or 1. It is false for the five animation commands and true for
    // the rest, so of the six numbers tried only 0 gives a different result between the two
    // groups.
    bool takesZero;
  } commands[] = {
      {"animation play", [](int32_t o) { return CxObjectAnimationPlay(o, 1); }, false},
      {"animation pause", [](int32_t o) { return CxObjectAnimationPause(o); }, false},
      {"animation stop", [](int32_t o) { return CxObjectAnimationStop(o); }, false},
      {"animation rate", [](int32_t o) { return CxObjectAnimationRate(o, 1); }, false},
      {"animation frame", [](int32_t o) { return CxObjectAnimationFrame(o, 1, 0); }, false},
      {"audio init", [](int32_t o) { return CxObjectAudioInit(o); }, true},
      {"audio play", [](int32_t o) { return CxObjectAudioPlay(o, 1); }, true},
      {"audio pause", [](int32_t o) { return CxObjectAudioPause(o); }, true},
      {"audio stop", [](int32_t o) { return CxObjectAudioStop(o); }, true},
      {"audio rate", [](int32_t o) { return CxObjectAudioRate(o, 1); }, true},
      {"audio seek", [](int32_t o) { return CxObjectAudioSeek(o, 1); }, true},
      {"audio frame", [](int32_t o) { return CxObjectAudioFrame(o, 1); }, true},
      {"audio intensity", [](int32_t o) { return CxObjectAudioIntensity(o, 50, 0); }, true},
      {"audio range", [](int32_t o) { return CxObjectAudioRange(o, 2, 3, 0); }, true},
      {"video init", [](int32_t o) { return CxObjectVideoInit(o); }, true},
      {"video play", [](int32_t o) { return CxObjectVideoPlay(o, 1); }, true},
      {"video pause", [](int32_t o) { return CxObjectVideoPause(o); }, true},
      {"video stop", [](int32_t o) { return CxObjectVideoStop(o); }, true},
      {"video rate", [](int32_t o) { return CxObjectVideoRate(o, 1); }, true},
      {"video seek", [](int32_t o) { return CxObjectVideoSeek(o, 1); }, true},
      {"video frame", [](int32_t o) { return CxObjectVideoFrame(o, 1, 0); }, true},
      {"slide set init", [](int32_t o) { return CxObjectSlidesetInit(o); }, true},
      {"slide set play", [](int32_t o) { return CxObjectSlidesetPlay(o, 1); }, true},
      {"slide set pause", [](int32_t o) { return CxObjectSlidesetPause(o); }, true},
      {"slide set stop", [](int32_t o) { return CxObjectSlidesetStop(o); }, true},
      {"slide-set frame", [](int32_t o) { return CxObjectSlidesetFrame(o, 1, 0, 0); }, true},
      {"slide-set transition", [](int32_t o) { return CxObjectSlidesetTransition(o, 1, 2); }, true},
  };
  for (const auto& c : commands) {
    // The numbers sit on both sides of each limit. The predicate is signed and therefore needs two
    // comparisons: -1 fails the lower one here, whereas an unsigned check sees 4294967295 and
    // fails the upper one. For object 0, audio init gives 0 >= 0 and is accepted, while animation
    // play gives 0 >= 1 and is refused. The last lambda reads the object back at offset 32, its
    // place in these payloads.
    ExpectObjectNumbers(
        c.name, c.call, {kMinInt, -1, 0, 1, 4999, 5000},
        [&](int32_t object) { return object >= (c.takesZero ? 0 : 1) && object <= 4999; },
        [](const Bytes& f, int32_t object) { EXPECT_EQ(I32At(f, 32), object); });
  }
}

TEST_F(ObjectMedia, RejectedValuesAreReportedAndNothingIsSent) {
  // The last number is the error code: 30 for a rate, 32 for a seek, 11 for a frame, 7 for an
  // intensity, 45 for an audio range and 1 for an object. Several values lie just past a limit
  // whose accepted side is in the payload test: 100.01 against 100, 0.999 against 1. The final
  // three rows are wrong in two ways at once; object 5000 with rate -1 must give 1, not 30, which
  // fixes the object check as the first.
  ExpectRefused({
      {"animation rate -0.001", [] { return CxObjectAnimationRate(1, -0.001f); }, 30},
      {"audio rate -1", [] { return CxObjectAudioRate(0, -1.0f); }, 30},
      {"video rate -1", [] { return CxObjectVideoRate(0, -1.0f); }, 30},
      {"audio seek -0.5", [] { return CxObjectAudioSeek(0, -0.5f); }, 32},
      {"video seek -0.001", [] { return CxObjectVideoSeek(0, -0.001f); }, 32},
      {"animation frame -1", [] { return CxObjectAnimationFrame(1, -1, 0); }, 11},
      {"video frame -1", [] { return CxObjectVideoFrame(0, -1, 0); }, 11},
      {"audio frame, lowest int", [] { return CxObjectAudioFrame(0, kMinInt); }, 11},
      {"slide-set frame -1 without a flag", [] { return CxObjectSlidesetFrame(0, -1, 0, 0); }, 11},
      {"audio intensity 100.01", [] { return CxObjectAudioIntensity(0, 100.01, 0); }, 7},
      {"audio intensity -0.01", [] { return CxObjectAudioIntensity(0, -0.01, 0); }, 7},
      {"audio range 0.5, 10", [] { return CxObjectAudioRange(0, 0.5, 10, 0); }, 45},
      {"audio range 10, 0.999", [] { return CxObjectAudioRange(0, 10, 0.999, 0); }, 45},
      {"rate: the object is checked first", [] { return CxObjectVideoRate(5000, -1.0f); }, 1},
      {"frame: the object is checked first", [] { return CxObjectAnimationFrame(0, -1, 0); }, 1},
      {"intensity: the object is checked first", [] { return CxObjectAudioIntensity(-1, 200, 0); }, 1},
  });
}

TEST_F(ObjectMedia, RefusedFrameIsReportedAs28Once) {
  // The arguments must be valid, or the command would stop at its own checks with another code and
  // never reach the send. The rows cover the different payload lengths, from 20 bytes for a stop
  // to 80 for the audio range, instead of repeating every command.
  ExpectSendFailureReported({
      {"play", [] { return CxObjectAudioPlay(0, 1); }},
      {"stop", [] { return CxObjectVideoStop(0); }},
      {"rate", [] { return CxObjectAnimationRate(1, 1.0f); }},
      {"seek", [] { return CxObjectVideoSeek(0, 1.0f); }},
      {"frame filled here", [] { return CxObjectVideoFrame(0, 1, 0); }},
      {"slide-set frame", [] { return CxObjectSlidesetFrame(0, 1, 0, 0); }},
      {"audio intensity", [] { return CxObjectAudioIntensity(0, 50, 0); }},
      {"audio range", [] { return CxObjectAudioRange(0, 2, 2, 0); }},
      {"slide-set transition", [] { return CxObjectSlidesetTransition(0, 1, 1); }},
  });
}

}  // namespace
}  // namespace cxtest
