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
std::vector<Field> TextFields(std::size_t offset, const std::u16string& text) {
  std::vector<Field> fields;
  for (std::size_t i = 0; i < text.size(); ++i) fields.push_back(I16Field(offset + 2 * i, static_cast<int16_t>(text[i])));
  return fields;
}

std::vector<Field> MediaFileFields(int32_t object, const std::u16string& path) {
  std::vector<Field> fields = TextFields(kPathAt, path);
  fields.push_back(I32Field(32, object));
  return fields;
}

// A path of exactly units units ending in ext.
std::u16string PathOf(std::size_t units, const std::u16string& ext) { return Repeat(u'p', units - ext.size()) + ext; }

using ContentLoads = CommandTest;

TEST_F(ContentLoads, AcceptedPathIsSentAsGiven) {
  const std::u16string longest = PathOf(kLongestPath, u".wav");
  auto sent = [](const char* name, Call call, int32_t code, int32_t object, const std::u16string& path) {
    return Sent{name, std::move(call), code, kMediaFileBytes, MediaFileFields(object, path)};
  };
  ExpectSent({
      sent("video, upper-case extension", [] { return CxObjectVideoIs(7, u"c:\\media\\clip.MPG"); }, 54, 7,
           u"c:\\media\\clip.MPG"),
      sent("scene video, mixed case", [] { return CxSceneVideoIs(u"clip.Asf"); }, 54, 0, u"clip.Asf"),
      sent("video .asp", [] { return CxObjectVideoIs(4999, u"clip.asp"); }, 54, 4999, u"clip.asp"),
      sent("scene video", [] { return CxSceneVideoIs(u"show.wmv"); }, 54, 0, u"show.wmv"),
      sent("audio .wma", [] { return CxObjectAudioIs(3, u"clip.wma"); }, 65, 3, u"clip.wma"),
      sent("audio .mp3", [] { return CxObjectAudioIs(2, u"song.mp3"); }, 65, 2, u"song.mp3"),
      sent("audio on object 0", [] { return CxObjectAudioIs(0, u"x.wav"); }, 65, 0, u"x.wav"),
      sent("scene audio", [] { return CxSceneAudioIs(u"a.WAV"); }, 65, 0, u"a.WAV"),
      sent("slide set, upper case", [] { return CxObjectSlidesetIs(12, u"slides.SLS"); }, 75, 12, u"slides.SLS"),
      sent("scene slide set", [] { return CxSceneSlidesetIs(u"frame.hdr"); }, 75, 0, u"frame.hdr"),
      sent("dotted directory, dotted file", [] { return CxObjectVideoIs(1, u"d:\\shows.old\\intro.avi"); }, 54,
           1, u"d:\\shows.old\\intro.avi"),
      sent("only an extension", [] { return CxObjectAudioIs(1, u".wav"); }, 65, 1, u".wav"),
      sent("261 units fill the field", [&] { return CxObjectAudioIs(1, longest.c_str()); }, 65, 1, longest),
  });
}

TEST_F(ContentLoads, RefusedBeforeAnythingIsSent) {
  const std::u16string tooLong = PathOf(kLongestPath + 1, u".wav");
  const std::u16string tooLongSlide = PathOf(kLongestPath + 1, u".png");
  const std::u16string tooLongWrongType = PathOf(kLongestPath + 1, u".gif");
  ExpectRefused({
      // The extension must belong to the player's type, compared to the end.
      {"trailing space", [] { return CxObjectVideoIs(1, u"clip.mpg "); }, 6},
      {"audio extension as video", [] { return CxObjectVideoIs(1, u"clip.wma"); }, 6},
      {"mp3 as video", [] { return CxObjectVideoIs(1, u"song.mp3"); }, 6},
      {"scene video, audio file", [] { return CxSceneVideoIs(u"song.mp3"); }, 6},
      {"scene audio, video file", [] { return CxSceneAudioIs(u"clip.mpg"); }, 6},
      // The dot is searched from the tab back and finds a.b's; the compared
      // text ".b\tc.mpg" runs on past the tab.
      {"tab", [] { return CxObjectVideoIs(1, u"a.b\tc.mpg"); }, 6},
      {"line feed after the extension", [] { return CxObjectVideoIs(1, u"clip.mpg\n"); }, 6},
      {"control unit first", [] { return CxObjectVideoIs(1, u"\tclip.mpg"); }, 6},
      {"dotted directory, file without dot", [] { return CxSceneVideoIs(u"d:\\shows.old\\intro"); }, 6},
      {"empty path", [] { return CxObjectAudioIs(1, u""); }, 6},
      {"no dot", [] { return CxObjectAudioIs(1, u"song"); }, 6},
      {"null path", [] { return CxSceneAudioIs(nullptr); }, 6},
      // Only A to Z are folded: these letters fold to s and i elsewhere.
      {"long s", [] { return CxObjectVideoIs(1, u"clip.a\u017Ff"); }, 6},
      // Slide sets return a refused type without announcing it.
      {"slide set .gif", [] { return CxObjectSlidesetIs(1, u"frame.gif"); }, 6, false},
      {"scene slide set .gif", [] { return CxSceneSlidesetIs(u"frame.gif"); }, 6, false},
      {"dotted capital I", [] { return CxSceneSlidesetIs(u"frame.d\u0130b"); }, 6, false},
      // The object number comes first, and is announced for slide sets too.
      {"object 5000", [] { return CxObjectAudioIs(5000, u"x.wav"); }, 1},
      {"object -1", [] { return CxObjectAudioIs(-1, u"x.wav"); }, 1},
      {"lowest int", [] { return CxObjectVideoIs(std::numeric_limits<int32_t>::min(), u"x.mpg"); }, 1},
      {"object 5000 before the extension", [] { return CxObjectAudioIs(5000, u"x.gif"); }, 1},
      {"slide set, object -1", [] { return CxObjectSlidesetIs(-1, u"frame.gif"); }, 1},
      // A path that does not fit the field is refused, never cut; the
      // extension is checked first.
      {"262 units", [&] { return CxObjectAudioIs(1, tooLong.c_str()); }, 28},
      {"262 units, scene slide set", [&] { return CxSceneSlidesetIs(tooLongSlide.c_str()); }, 28},
      {"262 units, wrong type", [&] { return CxObjectAudioIs(1, tooLongWrongType.c_str()); }, 6},
  });
}

TEST_F(ContentLoads, SendFailureIsReported) {
  ExpectSendFailureReported({
      {"object audio", [] { return CxObjectAudioIs(1, u"a.wav"); }},
      {"object video", [] { return CxObjectVideoIs(1, u"a.avi"); }},
      {"object slide set", [] { return CxObjectSlidesetIs(1, u"a.tga"); }},
      {"scene audio", [] { return CxSceneAudioIs(u"a.wav"); }},
      {"scene video", [] { return CxSceneVideoIs(u"a.avi"); }},
      {"scene slide set", [] { return CxSceneSlidesetIs(u"a.tga"); }},
  });
}

// Every type against every extension any type accepts, in lower and upper
// case: each list holds exactly its own extensions.
TEST(ContentRule, EachTypeAcceptsExactlyItsExtensions) {
  const std::vector<std::vector<std::u16string>> lists = {
      {u".sft"},
      {u".x", u".xa", u".xl"},
      {u".mpg", u".mpeg", u".wmv", u".avi", u".asx", u".asf", u".asp"},
      {u".wav", u".mp3", u".wma"},
      {u".dll"},
      {u".sls", u".bmp", u".dds", u".dib", u".hdr", u".jpg", u".pfm", u".png", u".ppm", u".tga"},
      {u".csv"},
      {u".bmp", u".jpg", u".png"},
      {u".mdb"},
  };
  std::vector<std::u16string> every;
  for (const auto& list : lists) every.insert(every.end(), list.begin(), list.end());
  auto upper = [](std::u16string s) {
    for (char16_t& u : s)
      if (u >= u'a' && u <= u'z') u = static_cast<char16_t>(u - u'a' + u'A');
    return s;
  };
  for (int32_t type = 0; type < static_cast<int32_t>(lists.size()); ++type) {
    for (const std::u16string& ext : every) {
      bool accepted = false;
      for (const std::u16string& own : lists[static_cast<std::size_t>(type)]) accepted = accepted || own == ext;
      for (const std::u16string& path : {u"f" + ext, u"F" + upper(ext)}) {
        EXPECT_EQ(cx::IsContentFile(path.c_str(), static_cast<cx::ContentType>(type)), accepted)
            << "type " << type << ", " << std::string(path.begin(), path.end());
      }
    }
  }
  for (const int32_t outside : {-1, 9, std::numeric_limits<int32_t>::min()}) {
    EXPECT_FALSE(cx::IsContentFile(u"f.wav", static_cast<cx::ContentType>(outside))) << outside;
  }
}

}  // namespace
}  // namespace cxtest
