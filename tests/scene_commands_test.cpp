// Scene commands through the capture transport: payload bytes by frame
// offset (payload offset + 16), the scene numbers in the object slot, the
// unit conversions, and which failures are announced and which are only
// returned.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "cxplugin.h"
#include "support/command_test.h"

namespace cxtest {
namespace {

// Runs scene functions from tables of cases and compares the frame handed over, or the error
// returned, with values written out by hand. A sending case pairs a lambda with a message code, a
// payload size and a list of Field values, and the small builders below fill that list for the
// layouts that recur. The alias SceneCommands stands for the fixture CommandTest, whose Expect
// functions run the tables, so the tests hold data and very little logic. Accepted arguments,
// refused arguments and failed sends sit in separate tests, which share constants and builders but
// no variable.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPi = 3.141592653589793;
// Must stay equal to 2 * kPi, because wrapped angles are expected as a conversion plus or minus
// this constant: Deg(370) - kTwoPi is 10 degrees, about 0.1745 radians.
constexpr double kTwoPi = 6.283185307179586;
// Probes sign handling. As an object number its unsigned reading is 2147483648, above the limit of
// 4999; as a frame it is refused like -1; as a play flag it is merely nonzero and has to arrive as
// 1.
constexpr int32_t kMinInt = std::numeric_limits<int32_t>::min();
// Refused as an object number but accepted as an audio frame, which shows that frame numbers are
// bounded below and not above.
constexpr int32_t kMaxInt = std::numeric_limits<int32_t>::max();

// Object slot of commands aimed at the scene as a whole. The attach commands do not use it: they
// put their own body number, -17 to -22, in the same slot.
constexpr int32_t kScene = -3;
// Object slot for the scene's audio, video and slide-set players alike. The players are told apart
// by message code alone: an intensity goes out as 64 for audio, 53 for video and 74 for slide
// sets.
constexpr int32_t kPlayers = 0;

// Multiplies before dividing. Another order can round differently in the last bit, so keep it when
// editing expected angles. Deg(1) is kPi / 180, the value the radian-mode velocity case writes out
// directly.
double Deg(double degrees) { return degrees * kPi / 180.0; }

// The 88-byte vector and scale layout: object 32, sub-code 36, three values
// at 40, 48, 56, the extra integer at 64, durations at 72, 80, 88.
std::vector<Field> VectorFields(int32_t subCode, double x, double y, double z, double t1, double t2 = 0,
                                double t3 = 0) {
  // Takes x, y and z in the order they travel, not the order of the call, so a right-handed case
  // for (1, 2, 3) passes 1, 3, 2. The integer at 64 is expected to be 0 throughout. Durations left
  // out are expected as 0.0, which suits the commands that accept a single one. The last value
  // ends at frame offset 96, while the payload runs on to 104.
  return {I32Field(32, kScene), I32Field(36, subCode), F64Field(40, x),  F64Field(48, y), F64Field(56, z),
          I32Field(64, 0),      F64Field(72, t1),      F64Field(80, t2), F64Field(88, t3)};
}

// The 80-byte angles and colour layout: object 32, sub-code 36, three values
// at 40, 48, 56, durations at 64, 72, 80.
std::vector<Field> TripleFields(int32_t subCode, double a, double b, double c, double t1, double t2 = 0,
                                double t3 = 0) {
  // Has no extra integer after the three values, so the durations start eight bytes earlier than
  // in the vector layout. The values are doubles even for ambient light, whose arguments are
  // integers. For angles, a and b are the call's second and first angle, because the exchange must
  // already have been made by the caller of this helper.
  return {I32Field(32, kScene), I32Field(36, subCode), F64Field(40, a),  F64Field(48, b),
          F64Field(56, c),      F64Field(64, t1),      F64Field(72, t2), F64Field(80, t3)};
}

// The 64-byte value layout: object 32, value 40, duration 48.
std::vector<Field> ValueFields(int32_t object, double value, double duration) {
  // The object is a parameter because this layout serves both the scene, with -3, and its players,
  // with 0. The four bytes at 36 are not named here, since the double has to begin at 40.
  return {I32Field(32, object), F64Field(40, value), F64Field(48, duration)};
}

// The 64-byte frame layout of the scene's players: frame 36, flag 40,
// duration 48.
std::vector<Field> FrameFields(int32_t frame, int32_t flag, double duration) {
  // Same size and duration offset as the value layout, but two integers stand at 36 and 40 where
  // the other has a gap and a double. Audio and video frames take neither flag nor duration, so
  // their cases expect 0 for both.
  return {I32Field(32, kPlayers), I32Field(36, frame), I32Field(40, flag), F64Field(48, duration)};
}

using SceneCommands = CommandTest;

// Pins the accepted side of each limit as well as the layouts: zoom at 0 and 200, intensity at 0
// and 100, rate and seek at 0. Colour and ambient accept 0 to 100 per channel, or -1 in all three
// together as a reset. NaN goes through the checks on doubles, since it compares false with any
// bound. Play flags are reduced to 0 or 1, so 5 arrives as 1, whereas the slide-set frame flag 7
// arrives as 7. Video and slide-set intensities have no range, so 150 and -5 are sent.
TEST_F(SceneCommands, CommandsSendTheirPayload) {
  // A row reads name, call, message code, payload size, fields, then an optional mode; without
  // one, the axes are right-handed and angles are in degrees. Right-handed vectors exchange y and
  // z, so (-4, 5, -6) travels as (-4, -6, 5). Wrapping removes whole turns but keeps the sign and
  // does not fold into half a turn: -370 becomes -10, 720 becomes 0 and 190 stays 190. Angular
  // velocity is exchanged like an attitude but never wrapped, since 720 degrees is a different
  // speed from 0. Negative durations become 0.0, yet the transition's last value, -3, is sent
  // unchanged.
  ExpectSent({
      // Bodies: attach carries the body, then the object; detach always -3.
      {"add", [] { return CxSceneAdd(4999); }, 13, 24, {I32Field(32, -19), I32Field(36, 4999)}},
      {"near", [] { return CxSceneNear(1); }, 13, 24, {I32Field(32, -17), I32Field(36, 1)}},
      {"fixed", [] { return CxSceneFixed(2); }, 13, 24, {I32Field(32, -18), I32Field(36, 2)}},
      {"stellar", [] { return CxSceneStellar(3); }, 13, 24, {I32Field(32, -20), I32Field(36, 3)}},
      {"precess", [] { return CxScenePrecess(4); }, 13, 24, {I32Field(32, -21), I32Field(36, 4)}},
      {"distant", [] { return CxSceneDistant(5); }, 13, 24, {I32Field(32, -22), I32Field(36, 5)}},
      {"remove", [] { return CxSceneRemove(12); }, 14, 24, {I32Field(32, kScene), I32Field(36, 12)}},
      {"remove all", [] { return CxSceneRemoveAll(); }, 14, 24, {I32Field(32, kScene), I32Field(36, -2)}},
      {"init", [] { return CxSceneInit(); }, 99, 16, {}},
      {"init all", [] { return CxSceneInitAll(); }, 100, 16, {}},
      {"reset", [] { return CxSceneReset(); }, 101, 16, {}},

      // Placement and motion.
      {"position, right-handed", [] { return CxScenePosition(1, 2, 3, 1.5f, 2.25f, 0.75f); }, 35, 88,
       VectorFields(0, 1, 3, 2, 1.5, 2.25, 0.75)},
      {"position, left-handed", [] { return CxScenePosition(1, 2, 3, 1, 2, 3); }, 35, 88,
       VectorFields(0, 1, 2, 3, 1, 2, 3), kLeftHanded},
      {"position, negative durations as 0.0", [] { return CxScenePosition(-4, 5, -6, -1, -0.5f, 4); }, 35, 88,
       VectorFields(0, -4, -6, 5, 0, 0, 4)},
      {"velocity, one duration", [] { return CxSceneVelocity(1, 2, 3, 2.5f); }, 36, 88, VectorFields(0, 1, 3, 2, 2.5)},
      {"velocity, left-handed", [] { return CxSceneVelocity(1, 2, 3, -2); }, 36, 88, VectorFields(0, 1, 2, 3, 0),
       kLeftHanded},

      // Attitudes: radians, whole turns removed, first two angles exchanged.
      {"attitude", [] { return CxSceneAttitude(10, 20, 30, 1, 2, 3); }, 33, 80,
       TripleFields(0, Deg(20), Deg(10), Deg(30), 1, 2, 3)},
      {"attitude 370, 0, 0", [] { return CxSceneAttitude(370, 0, 0, -1, 0, 0); }, 33, 80,
       TripleFields(0, 0, Deg(370) - kTwoPi, 0, 0)},
      {"attitude -370, 720, 190", [] { return CxSceneAttitude(-370, 720, 190, 0, 0, 0); }, 33, 80,
       TripleFields(0, 0, Deg(-370) + kTwoPi, Deg(190), 0)},
      {"attitude in radians", [] { return CxSceneAttitude(7, 0.5, -7, 0, 0, 0.25f); }, 33, 80,
       TripleFields(0, 0.5, 7 - kTwoPi, -7 + kTwoPi, 0, 0, 0.25), kRadians},
      {"attitude ignores handedness", [] { return CxSceneAttitude(10, 20, 30, 0, 0, 0); }, 33, 80,
       TripleFields(0, Deg(20), Deg(10), Deg(30), 0), kLeftHanded},
      {"angular velocity, not wrapped", [] { return CxSceneRvelocity(720, 10, -400, 1.5f); }, 34, 80,
       TripleFields(0, Deg(10), Deg(720), Deg(-400), 1.5)},
      {"angular velocity in degrees even in radian mode", [] { return CxSceneRvelocity(1, 0, 0, 0); }, 34, 80,
       TripleFields(0, 0, kPi / 180, 0, 0), kRadians},
      {"angular velocity, negative duration", [] { return CxSceneRvelocity(0, 90, 0, -3); }, 34, 80,
       TripleFields(0, Deg(90), 0, 0, 0), kRadians},

      // Zoom attitudes: one duration, the sub-code names the frame.
      {"zoom attitude", [] { return CxSceneZoomAttitude(10, 380, 30, 2); }, 106, 80,
       TripleFields(0, Deg(380) - kTwoPi, Deg(10), Deg(30), 2)},
      {"zoom attitude relative", [] { return CxSceneZoomAttitudeRelative(10, 20, 30, 1); }, 106, 80,
       TripleFields(1, Deg(20), Deg(10), Deg(30), 1)},
      {"zoom attitude astro", [] { return CxSceneZoomAttitudeAstro(10, 20, -370, -1); }, 106, 80,
       TripleFields(2, Deg(20), Deg(10), Deg(-370) + kTwoPi, 0)},
      {"zoom attitude precess in radians", [] { return CxSceneZoomAttitudePrecess(1, 7, 2, 0.5f); }, 106, 80,
       TripleFields(3, 7 - kTwoPi, 1, 2, 0.5), kRadians},

      // Zoom, scale, colour and light.
      {"zoom 0", [] { return CxSceneZoom(0, 1); }, 105, 64, ValueFields(kScene, 0, 1)},
      {"zoom 200", [] { return CxSceneZoom(200, -1); }, 105, 64, ValueFields(kScene, 200, 0)},
      {"zoom NaN passes", [] { return CxSceneZoom(kNaN, 0); }, 105, 64, ValueFields(kScene, kNaN, 0)},
      {"scale", [] { return CxSceneScale(2.5, 1.5f); }, 15, 88, VectorFields(0, 2.5, 2.5, 2.5, 1.5)},
      {"scale xyz, right-handed", [] { return CxSceneScaleXYZ(1, 2, 3, -1); }, 15, 88, VectorFields(0, 1, 3, 2, 0)},
      {"scale xyz, left-handed", [] { return CxSceneScaleXYZ(1, 2, 3, 4); }, 15, 88, VectorFields(0, 1, 2, 3, 4),
       kLeftHanded},
      {"colour", [] { return CxSceneColor(0, 100, 50.5, 2); }, 94, 80, TripleFields(0, 0, 100, 50.5, 2)},
      {"colour reset", [] { return CxSceneColor(-1, -1, -1, -1); }, 94, 80, TripleFields(0, -1, -1, -1, 0)},
      {"colour NaN passes", [] { return CxSceneColor(kNaN, 0, 0, 0); }, 94, 80, TripleFields(0, kNaN, 0, 0, 0)},
      {"ambient as doubles", [] { return CxSceneAmbient(0, 100, 37, 0.5f); }, 93, 80, TripleFields(0, 0, 100, 37, 0.5)},
      {"ambient reset", [] { return CxSceneAmbient(-1, -1, -1, 0); }, 93, 80, TripleFields(0, -1, -1, -1, 0)},
      {"intensity 0", [] { return CxSceneIntensity(0, 3); }, 97, 64, ValueFields(kScene, 0, 3)},
      {"intensity 100", [] { return CxSceneIntensity(100, -3); }, 97, 64, ValueFields(kScene, 100, 0)},
      {"intensity NaN passes", [] { return CxSceneIntensity(kNaN, 0); }, 97, 64, ValueFields(kScene, kNaN, 0)},
      {"trails on", [] { return CxSceneTrailsOn(); }, 46, 20, {I32Field(32, kScene)}},
      {"trails off", [] { return CxSceneTrailsOff(); }, 47, 20, {I32Field(32, kScene)}},
      {"sort on", [] { return CxSceneSortOn(7); }, 103, 20, {I32Field(32, 7)}},
      {"sort on with 0", [] { return CxSceneSortOn(0); }, 103, 20, {I32Field(32, 0)}},
      {"sort off", [] { return CxSceneSortOff(7); }, 104, 20, {I32Field(32, 7)}},
      {"sort off with -1", [] { return CxSceneSortOff(-1); }, 104, 20, {I32Field(32, -1)}},

      // The scene's audio player.
      {"audio init", [] { return CxSceneAudioInit(); }, 63, 20, {I32Field(32, kPlayers)}},
      {"audio play, flag 5 as 1", [] { return CxSceneAudioPlay(5); }, 67, 24, {I32Field(36, 1)}},
      {"audio play, flag 0", [] { return CxSceneAudioPlay(0); }, 67, 24, {I32Field(36, 0)}},
      {"audio pause", [] { return CxSceneAudioPause(); }, 66, 20, {}},
      {"audio stop", [] { return CxSceneAudioStop(); }, 71, 20, {}},
      {"audio rate 0", [] { return CxSceneAudioRate(0); }, 69, 24, {F32Field(36, 0)}},
      {"audio rate keeps single precision", [] { return CxSceneAudioRate(0.1f); }, 69, 24, {F32Field(36, 0.1f)}},
      {"audio seek 0", [] { return CxSceneAudioSeek(0); }, 70, 28, {F32Field(36, 0), I32Field(40, 1)}},
      {"audio frame", [] { return CxSceneAudioFrame(kMaxInt); }, 62, 64, FrameFields(kMaxInt, 0, 0)},
      {"audio intensity", [] { return CxSceneAudioIntensity(100, 2); }, 64, 64, ValueFields(kPlayers, 100, 2)},
      {"audio intensity NaN passes", [] { return CxSceneAudioIntensity(kNaN, -2); }, 64, 64,
       ValueFields(kPlayers, kNaN, 0)},

      // The scene's video player.
      {"video init", [] { return CxSceneVideoInit(); }, 52, 20, {}},
      {"video play, lowest flag as 1", [] { return CxSceneVideoPlay(kMinInt); }, 56, 24, {I32Field(36, 1)}},
      {"video pause", [] { return CxSceneVideoPause(); }, 55, 20, {}},
      {"video stop", [] { return CxSceneVideoStop(); }, 59, 20, {}},
      {"video rate", [] { return CxSceneVideoRate(2.5f); }, 57, 24, {F32Field(36, 2.5f)}},
      {"video seek", [] { return CxSceneVideoSeek(0.3f); }, 58, 28, {F32Field(36, 0.3f), I32Field(40, 1)}},
      {"video frame 0", [] { return CxSceneVideoFrame(0); }, 51, 64, FrameFields(0, 0, 0)},
      {"video frame", [] { return CxSceneVideoFrame(17); }, 51, 64, FrameFields(17, 0, 0)},
      {"video intensity is not range-checked", [] { return CxSceneVideoIntensity(150, 1); }, 53, 64,
       ValueFields(kPlayers, 150, 1)},

      // The scene's slide-set player.
      {"slide set init", [] { return CxSceneSlidesetInit(); }, 73, 20, {}},
      {"slide set play, flag -1 as 1", [] { return CxSceneSlidesetPlay(-1); }, 77, 24, {I32Field(36, 1)}},
      {"slide set pause", [] { return CxSceneSlidesetPause(); }, 76, 20, {}},
      {"slide set stop", [] { return CxSceneSlidesetStop(); }, 78, 20, {}},
      {"slide-set frame -1 with a flag", [] { return CxSceneSlidesetFrame(-1, 1, 1.25f); }, 72, 64,
       FrameFields(-1, 1, 1.25)},
      {"slide-set flag as given", [] { return CxSceneSlidesetFrame(3, 7, -2); }, 72, 64, FrameFields(3, 7, 0)},
      {"slide-set frame, no flag", [] { return CxSceneSlidesetFrame(0, 0, 0.5f); }, 72, 64, FrameFields(0, 0, 0.5)},
      {"slide-set intensity is not range-checked", [] { return CxSceneSlidesetIntensity(-5, 0); }, 74, 64,
       ValueFields(kPlayers, -5, 0)},
      {"slide-set transition",
       [] { return CxSceneSlidesetTransition(0.5, -3); },
       79,
       40,
       {I32Field(32, kPlayers), I32Field(36, 0), F64Field(40, 0.5), F64Field(48, -3)}},
  });
}

// Compared unsigned against 1..4999: 0, every negative number (the body
// numbers among them) and 5000 up fail.
TEST_F(SceneCommands, BodyCommandsTakeObjects1To4999) {
  // One row per function that takes an object number. Remove belongs here too: it sends code 14
  // with the scene in the first slot, where the six attach commands send 13 with their body.
  const struct {
    const char* name;
    // Holds the plugin function itself, so the same row can be called with every number in the
    // list below.
    std::function<int32_t(int32_t)> call;
    int32_t code;
    // Expected at frame offset 32, ahead of the object. Swapping the two slots would still give a
    // 24-byte payload, so only the field check can notice it.
    int32_t body;
  } commands[] = {
      {"add", CxSceneAdd, 13, -19},         {"near", CxSceneNear, 13, -17},       {"fixed", CxSceneFixed, 13, -18},
      {"stellar", CxSceneStellar, 13, -20}, {"precess", CxScenePrecess, 13, -21}, {"distant", CxSceneDistant, 13, -22},
      {"remove", CxSceneRemove, 14, -3},
  };
  for (const auto& c : commands) {
    // The list straddles both limits: 0 and 1, then 4999 and 5000. It also holds -2, the number
    // that remove all sends, so CxSceneRemove(-2) has to fail and cannot be used to empty the
    // scene. Of the ten numbers, the predicate accepts just 1 and 4999.
    ExpectObjectNumbers(
        c.name, c.call, {kMinInt, -19, -3, -2, -1, 0, 1, 4999, 5000, kMaxInt},
        [](int32_t object) { return object >= 1 && object <= 4999; },
        [&](const Bytes& f, int32_t object) {
          // Reads the code and body from the current row, so a row with the wrong pair fails under
          // its own name. For add with 4999 the payload is -19 at 32 and 4999 at 36.
          ExpectPayload(f, c.code, 24, {I32Field(32, c.body), I32Field(36, object)});
        });
  }
}

// The announced codes group by kind of argument: 10 for a colour or ambient triple, 7 for audio
// intensity, 30 for a rate, 32 for a seek and 11 for a frame number.
TEST_F(SceneCommands, RejectedValuesAreAnnouncedAndNothingIsSent) {
  // The triples show that -1 counts only when all three channels hold it: (-1, 50, 50) and (-1,
  // -1, 0) fail, although (-1, -1, -1) is sent as a reset. Slide-set frame -1 is refused with flag
  // 0, while the sending test passes it with flag 1. Small steps past a limit, such as -0.001 and
  // 100.01, would expose a check that rounds to an integer first.
  ExpectRefused({
      {"colour -1, 50, 50", [] { return CxSceneColor(-1, 50, 50, 0); }, 10},
      {"colour 101, 0, 0", [] { return CxSceneColor(101, 0, 0, 0); }, 10},
      {"colour 0, 0, -0.5", [] { return CxSceneColor(0, 0, -0.5, 0); }, 10},
      {"colour -1, -1, infinity", [] { return CxSceneColor(-1, -1, kInf, 0); }, 10},
      {"ambient 0, 101, 0", [] { return CxSceneAmbient(0, 101, 0, 0); }, 10},
      {"ambient -1, -1, 0", [] { return CxSceneAmbient(-1, -1, 0, 0); }, 10},
      {"ambient lowest int", [] { return CxSceneAmbient(kMinInt, 0, 0, 0); }, 10},
      {"audio intensity -0.1", [] { return CxSceneAudioIntensity(-0.1, 0); }, 7},
      {"audio intensity 100.01", [] { return CxSceneAudioIntensity(100.01, 0); }, 7},
      {"audio rate -0.001", [] { return CxSceneAudioRate(-0.001f); }, 30},
      {"video rate -2", [] { return CxSceneVideoRate(-2); }, 30},
      {"audio seek -0.5", [] { return CxSceneAudioSeek(-0.5f); }, 32},
      {"video seek -0.001", [] { return CxSceneVideoSeek(-0.001f); }, 32},
      {"audio frame -1", [] { return CxSceneAudioFrame(-1); }, 11},
      {"video frame -1", [] { return CxSceneVideoFrame(-1); }, 11},
      {"video frame, lowest int", [] { return CxSceneVideoFrame(kMinInt); }, 11},
      {"slide-set frame -1 without a flag", [] { return CxSceneSlidesetFrame(-1, 0, 0); }, 11},
  });
}

// The scene's intensity and zoom return 7 for a value out of range without
// posting to the error window or calling the error callback.
TEST_F(SceneCommands, IntensityAndZoomOutOfRangeAreOnlyReturned) {
  // The final false marks the failure as unannounced; the tables above leave it out and so expect
  // an announcement. Infinity must fail here even though NaN is sent, because infinity does
  // compare as greater than the upper limit.
  ExpectRefused({
      {"intensity -0.1", [] { return CxSceneIntensity(-0.1, 0); }, 7, false},
      {"intensity 100.01", [] { return CxSceneIntensity(100.01, 0); }, 7, false},
      {"intensity infinity", [] { return CxSceneIntensity(kInf, 0); }, 7, false},
      {"zoom -0.001", [] { return CxSceneZoom(-0.001, 0); }, 7, false},
      {"zoom 200.5", [] { return CxSceneZoom(200.5, 0); }, 7, false},
      {"zoom -infinity", [] { return CxSceneZoom(-kInf, 0); }, 7, false},
  });
}

// One case per way of sending, the frame layouts filled here among them.
TEST_F(SceneCommands, RefusedFrameIsAnnouncedAs28Once) {
  // The arguments are all within range, so each call gets past its own checks and reaches the
  // send, which is what fails. Zoom and intensity are included because their silence covers range
  // errors only: a failed send must still be announced, and just once.
  ExpectSendFailureReported({
      {"init", [] { return CxSceneInit(); }},
      {"add", [] { return CxSceneAdd(1); }},
      {"remove all", [] { return CxSceneRemoveAll(); }},
      {"trails on", [] { return CxSceneTrailsOn(); }},
      {"sort off", [] { return CxSceneSortOff(1); }},
      {"position", [] { return CxScenePosition(1, 2, 3, 0, 0, 0); }},
      {"angular velocity", [] { return CxSceneRvelocity(1, 2, 3, 0); }},
      {"zoom attitude", [] { return CxSceneZoomAttitudeAstro(1, 2, 3, 0); }},
      {"zoom, whose range error is only returned", [] { return CxSceneZoom(50, 0); }},
      {"intensity, whose range error is only returned", [] { return CxSceneIntensity(50, 0); }},
      {"scale", [] { return CxSceneScale(2, 0); }},
      {"ambient", [] { return CxSceneAmbient(1, 2, 3, 0); }},
      {"audio rate", [] { return CxSceneAudioRate(1); }},
      {"video seek", [] { return CxSceneVideoSeek(1); }},
      {"audio frame", [] { return CxSceneAudioFrame(1); }},
      {"slide-set frame", [] { return CxSceneSlidesetFrame(1, 0, 0); }},
      {"slide-set transition", [] { return CxSceneSlidesetTransition(1, 2); }},
  });
}

}  // namespace
}  // namespace cxtest
