// Content loads through the capture transport: the file-name rule, the
// 544-byte payload with the path as given, and which refusals are announced.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "cxplugin.h"
#include "objects/content.h"
#include "support/command_test.h"

namespace cxtest {
namespace {

constexpr std::size_t kMediaFileBytes = 544;
constexpr std::size_t kPathAt = 36;
constexpr std::size_t kLongestPath = 261;

// One 16-bit field per unit, so ExpectPayload also checks that the
// terminator and everything after it are zero.
std::vector<Field> TextFields(std::size_t offset, const Text& text) {
  std::vector<Field> fields;
  for (std::size_t i = 0; i < text.size(); ++i) fields.push_back(I16Field(offset + 2 * i, static_cast<int16_t>(text[i])));
  return fields;
}

std::vector<Field> MediaFileFields(int32_t object, const Text& path) {
  std::vector<Field> fields = TextFields(kPathAt, path);
  fields.push_back(I32Field(32, object));
  return fields;
}

// A path of exactly units units ending in ext.
Text PathOf(std::size_t units, const Text& ext) { return Repeat(CX_TEXT('p'), units - ext.size()) + ext; }

using ContentLoads = CommandTest;

TEST_F(ContentLoads, AcceptedPathIsSentAsGiven) {
  const Text longest = PathOf(kLongestPath, CX_TEXT(".wav"));
  auto sent = [](const char* name, Call call, int32_t code, int32_t object, const Text& path) {
    return Sent{name, std::move(call), code, kMediaFileBytes, MediaFileFields(object, path)};
  };
  ExpectSent({
      sent(
          "video, upper-case extension", [] { return CxObjectVideoIs(7, CX_TEXT("c:\\media\\clip.MPG")); }, 54, 7,
          CX_TEXT("c:\\media\\clip.MPG")),
      sent(
          "scene video, mixed case", [] { return CxSceneVideoIs(CX_TEXT("clip.Asf")); }, 54, 0, CX_TEXT("clip.Asf")),
      sent(
          "video .asp", [] { return CxObjectVideoIs(4999, CX_TEXT("clip.asp")); }, 54, 4999, CX_TEXT("clip.asp")),
      sent(
          "scene video", [] { return CxSceneVideoIs(CX_TEXT("show.wmv")); }, 54, 0, CX_TEXT("show.wmv")),
      sent(
          "audio .wma", [] { return CxObjectAudioIs(3, CX_TEXT("clip.wma")); }, 65, 3, CX_TEXT("clip.wma")),
      sent(
          "audio .mp3", [] { return CxObjectAudioIs(2, CX_TEXT("song.mp3")); }, 65, 2, CX_TEXT("song.mp3")),
      sent(
          "audio on object 0", [] { return CxObjectAudioIs(0, CX_TEXT("x.wav")); }, 65, 0, CX_TEXT("x.wav")),
      sent(
          "scene audio", [] { return CxSceneAudioIs(CX_TEXT("a.WAV")); }, 65, 0, CX_TEXT("a.WAV")),
      sent(
          "slide set, upper case", [] { return CxObjectSlidesetIs(12, CX_TEXT("slides.SLS")); }, 75, 12,
          CX_TEXT("slides.SLS")),
      sent(
          "scene slide set", [] { return CxSceneSlidesetIs(CX_TEXT("frame.hdr")); }, 75, 0, CX_TEXT("frame.hdr")),
      sent(
          "dotted directory, dotted file", [] { return CxObjectVideoIs(1, CX_TEXT("d:\\shows.old\\intro.avi")); }, 54,
          1, CX_TEXT("d:\\shows.old\\intro.avi")),
      sent(
          "only an extension", [] { return CxObjectAudioIs(1, CX_TEXT(".wav")); }, 65, 1, CX_TEXT(".wav")),
      sent(
          "261 units fill the field", [&] { return CxObjectAudioIs(1, longest.c_str()); }, 65, 1, longest),
  });
}

TEST_F(ContentLoads, RefusedBeforeAnythingIsSent) {
  const Text tooLong = PathOf(kLongestPath + 1, CX_TEXT(".wav"));
  const Text tooLongSlide = PathOf(kLongestPath + 1, CX_TEXT(".png"));
  const Text tooLongWrongType = PathOf(kLongestPath + 1, CX_TEXT(".gif"));
  ExpectRefused({
      // The extension must belong to the player's type, compared to the end.
      {"trailing space", [] { return CxObjectVideoIs(1, CX_TEXT("clip.mpg ")); }, 6},
      {"audio extension as video", [] { return CxObjectVideoIs(1, CX_TEXT("clip.wma")); }, 6},
      {"mp3 as video", [] { return CxObjectVideoIs(1, CX_TEXT("song.mp3")); }, 6},
      {"scene video, audio file", [] { return CxSceneVideoIs(CX_TEXT("song.mp3")); }, 6},
      {"scene audio, video file", [] { return CxSceneAudioIs(CX_TEXT("clip.mpg")); }, 6},
      // The dot is searched from the tab back and finds a.b's; the compared
      // text ".b\tc.mpg" runs on past the tab.
      {"tab", [] { return CxObjectVideoIs(1, CX_TEXT("a.b\tc.mpg")); }, 6},
      {"line feed after the extension", [] { return CxObjectVideoIs(1, CX_TEXT("clip.mpg\n")); }, 6},
      {"control unit first", [] { return CxObjectVideoIs(1, CX_TEXT("\tclip.mpg")); }, 6},
      {"dotted directory, file without dot", [] { return CxSceneVideoIs(CX_TEXT("d:\\shows.old\\intro")); }, 6},
      {"empty path", [] { return CxObjectAudioIs(1, CX_TEXT("")); }, 6},
      {"no dot", [] { return CxObjectAudioIs(1, CX_TEXT("song")); }, 6},
      {"null path", [] { return CxSceneAudioIs(nullptr); }, 6},
      // Only A to Z are folded: these letters fold to s and i elsewhere.
      {"long s", [] { return CxObjectVideoIs(1, CX_TEXT("clip.a\u017Ff")); }, 6},
      // Slide sets return a refused type without announcing it.
      {"slide set .gif", [] { return CxObjectSlidesetIs(1, CX_TEXT("frame.gif")); }, 6, false},
      {"scene slide set .gif", [] { return CxSceneSlidesetIs(CX_TEXT("frame.gif")); }, 6, false},
      {"dotted capital I", [] { return CxSceneSlidesetIs(CX_TEXT("frame.d\u0130b")); }, 6, false},
      // The object number comes first, and is announced for slide sets too.
      {"object 5000", [] { return CxObjectAudioIs(5000, CX_TEXT("x.wav")); }, 1},
      {"object -1", [] { return CxObjectAudioIs(-1, CX_TEXT("x.wav")); }, 1},
      {"lowest int", [] { return CxObjectVideoIs(std::numeric_limits<int32_t>::min(), CX_TEXT("x.mpg")); }, 1},
      {"object 5000 before the extension", [] { return CxObjectAudioIs(5000, CX_TEXT("x.gif")); }, 1},
      {"slide set, object -1", [] { return CxObjectSlidesetIs(-1, CX_TEXT("frame.gif")); }, 1},
      // A path that does not fit the field is refused, never cut; the
      // extension is checked first.
      {"262 units", [&] { return CxObjectAudioIs(1, tooLong.c_str()); }, 28},
      {"262 units, scene slide set", [&] { return CxSceneSlidesetIs(tooLongSlide.c_str()); }, 28},
      {"262 units, wrong type", [&] { return CxObjectAudioIs(1, tooLongWrongType.c_str()); }, 6},
  });
}

TEST_F(ContentLoads, SendFailureIsReported) {
  ExpectSendFailureReported({
      {"object audio", [] { return CxObjectAudioIs(1, CX_TEXT("a.wav")); }},
      {"object video", [] { return CxObjectVideoIs(1, CX_TEXT("a.avi")); }},
      {"object slide set", [] { return CxObjectSlidesetIs(1, CX_TEXT("a.tga")); }},
      {"scene audio", [] { return CxSceneAudioIs(CX_TEXT("a.wav")); }},
      {"scene video", [] { return CxSceneVideoIs(CX_TEXT("a.avi")); }},
      {"scene slide set", [] { return CxSceneSlidesetIs(CX_TEXT("a.tga")); }},
  });
}

// Every type against every extension any type accepts, in lower and upper
// case: each list holds exactly its own extensions.
TEST(ContentRule, EachTypeAcceptsExactlyItsExtensions) {
  const std::vector<std::vector<Text>> lists = {
      {CX_TEXT(".sft")},
      {CX_TEXT(".x"), CX_TEXT(".xa"), CX_TEXT(".xl")},
      {CX_TEXT(".mpg"), CX_TEXT(".mpeg"), CX_TEXT(".wmv"), CX_TEXT(".avi"), CX_TEXT(".asx"), CX_TEXT(".asf"),
       CX_TEXT(".asp")},
      {CX_TEXT(".wav"), CX_TEXT(".mp3"), CX_TEXT(".wma")},
      {CX_TEXT(".dll")},
      {CX_TEXT(".sls"), CX_TEXT(".bmp"), CX_TEXT(".dds"), CX_TEXT(".dib"), CX_TEXT(".hdr"), CX_TEXT(".jpg"),
       CX_TEXT(".pfm"), CX_TEXT(".png"), CX_TEXT(".ppm"), CX_TEXT(".tga")},
      {CX_TEXT(".csv")},
      {CX_TEXT(".bmp"), CX_TEXT(".jpg"), CX_TEXT(".png")},
      {CX_TEXT(".mdb")},
  };
  std::vector<Text> every;
  for (const auto& list : lists) every.insert(every.end(), list.begin(), list.end());
  auto upper = [](Text s) {
    for (CxChar& u : s)
      if (u >= CX_TEXT('a') && u <= CX_TEXT('z')) u = static_cast<CxChar>(u - CX_TEXT('a') + CX_TEXT('A'));
    return s;
  };
  for (int32_t type = 0; type < static_cast<int32_t>(lists.size()); ++type) {
    for (const Text& ext : every) {
      bool accepted = false;
      for (const Text& own : lists[static_cast<std::size_t>(type)]) accepted = accepted || own == ext;
      for (const Text& path : {CX_TEXT("f") + ext, CX_TEXT("F") + upper(ext)}) {
        EXPECT_EQ(cx::IsContentFile(path.c_str(), static_cast<cx::ContentType>(type)), accepted)
            << "type " << type << ", " << std::string(path.begin(), path.end());
      }
    }
  }
  for (const int32_t outside : {-1, 9, std::numeric_limits<int32_t>::min()}) {
    EXPECT_FALSE(cx::IsContentFile(CX_TEXT("f.wav"), static_cast<cx::ContentType>(outside))) << outside;
  }
}

}  // namespace
}  // namespace cxtest
