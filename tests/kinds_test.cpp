// Object kinds through the capture transport: the kind payloads, the slide
// and video model tables, model extensions, the edition asked once per load,
// and the by-name forms with their name look-up.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "cxplugin.h"
#include "support/command_test.h"

namespace cxtest {
namespace {

constexpr int32_t kVersionRequest = 246;
constexpr int32_t kNameRequest = 244;
constexpr std::size_t kIdIntBytes = 24;
constexpr std::size_t kKindPathBytes = 560;
constexpr std::size_t kStringAt = 52;
constexpr std::size_t kLongestString = 261;
constexpr int32_t kMinInt = std::numeric_limits<int32_t>::min();

constexpr CxChar kDefaultFont[] = CX_TEXT("\\Arial Unicode MS.bi3");
constexpr CxChar kModels[] = CX_TEXT("v:\\cx\\models\\vp\\");

// One 16-bit field per unit, so ExpectPayload also checks that the
// terminator and everything after it are zero.
std::vector<Field> TextFields(std::size_t offset, const Text& text) {
  std::vector<Field> fields;
  for (std::size_t i = 0; i < text.size(); ++i) fields.push_back(I16Field(offset + 2 * i, static_cast<int16_t>(text[i])));
  return fields;
}

// The 560-byte layout: object at 32, value at 36, the string at 52.
std::vector<Field> KindPathFields(int32_t object, int32_t value, const Text& text) {
  std::vector<Field> fields = TextFields(kStringAt, text);
  fields.push_back(I32Field(32, object));
  fields.push_back(I32Field(36, value));
  return fields;
}

Text Units(std::size_t count, const Text& tail) { return Repeat(CX_TEXT('m'), count - tail.size()) + tail; }

// A server that answers the version request with {version, edition} and
// every name request with number.
CaptureTransport::Responder Server(uint32_t version, uint32_t edition, uint32_t number = 12) {
  return [=](const Bytes& request) -> std::vector<Bytes> {
    if (OutCode(request) == kVersionRequest) {
      Bytes data;
      PutU32(data, 0, version);
      PutU32(data, 4, edition);
      return {Inbound(kVersionRequest, OutSequence(request), data)};
    }
    if (OutCode(request) == kNameRequest) return {AnswerU32(request, number)};
    return {};
  };
}
// The first word is a version only; the second decides the edition.
CaptureTransport::Responder NotCxM() { return Server(5, 0); }
CaptureTransport::Responder CxM() { return Server(0, 2); }

void ExpectVersionRequest(const Bytes& f) { ExpectPayload(f, kVersionRequest, 16, {}); }

// Kind commands once the edition is known not to be CxM.
class KindCommands : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    // The edition is asked once per load: answer it here, so each test sees
    // only its own frames whatever ran before it in this process.
    capture.SetResponder(NotCxM());
    ASSERT_EQ(CxObjectLight(1), 0);
    capture.Reset();
    ClearRecorders();
  }
  void TearDown() override {
    CxInitFont();
    CommandTest::TearDown();
  }
};

TEST_F(KindCommands, EachKindSendsItsPayload) {
  const Text longText = Units(kLongestString - (std::size(kDefaultFont) - 1), CX_TEXT("t"));
  const Text longModel = Units(kLongestString, CX_TEXT(".xa"));
  ExpectSent({
      {"empty", [] { return CxObjectEmpty(7); }, 1, kIdIntBytes, {I32Field(32, 7)}},
      {"light", [] { return CxObjectLight(4999); }, 2, kIdIntBytes, {I32Field(32, 4999)}},
      {"dot, value passed through",
       [] { return CxObjectDot(5, -3); },
       6,
       kIdIntBytes,
       {I32Field(32, 5), I32Field(36, -3)}},
      {"dot, lowest value",
       [] { return CxObjectDot(1, kMinInt); },
       6,
       kIdIntBytes,
       {I32Field(32, 1), I32Field(36, kMinInt)}},
      {"text with the font at load", [] { return CxObjectText(5, CX_TEXT("Hello"), 9); }, 5, kKindPathBytes,
       KindPathFields(5, 9, CX_TEXT("Hello") + Text(kDefaultFont))},
      {"text and font fill the field", [&] { return CxObjectText(5, longText.c_str(), 0); }, 5, kKindPathBytes,
       KindPathFields(5, 0, longText + kDefaultFont)},
      {"empty text", [] { return CxObjectText(5, CX_TEXT(""), 1); }, 5, kKindPathBytes,
       KindPathFields(5, 1, kDefaultFont)},
      // Model extensions from the last dot, A to Z folded.
      {"model .X", [] { return CxObjectModel(3, CX_TEXT("c:\\ship.X")); }, 3, kKindPathBytes,
       KindPathFields(3, 0, CX_TEXT("c:\\ship.X"))},
      {"model .XL", [] { return CxObjectModel(3, CX_TEXT("ship.XL")); }, 3, kKindPathBytes,
       KindPathFields(3, 0, CX_TEXT("ship.XL"))},
      {"model .Xa", [] { return CxObjectModel(3, CX_TEXT("ship.Xa")); }, 4, kKindPathBytes,
       KindPathFields(3, 0, CX_TEXT("ship.Xa"))},
      {"model, last dot wins", [] { return CxObjectModel(3, CX_TEXT("ship.x.xa")); }, 4, kKindPathBytes,
       KindPathFields(3, 0, CX_TEXT("ship.x.xa"))},
      {"model, dotted directory", [] { return CxObjectModel(3, CX_TEXT("d:\\m.dir\\ship.xl")); }, 3, kKindPathBytes,
       KindPathFields(3, 0, CX_TEXT("d:\\m.dir\\ship.xl"))},
      {"model path of 261 units", [&] { return CxObjectModel(3, longModel.c_str()); }, 4, kKindPathBytes,
       KindPathFields(3, 0, longModel)},
  });
}

TEST_F(KindCommands, TextTakesTheCurrentFont) {
  CxSetFont(CX_TEXT("Serif"), 1, 0, 1);
  ExpectPayload(SentBy([] { return CxObjectText(8, CX_TEXT("Hi"), 2); }), 5, kKindPathBytes,
                KindPathFields(8, 2, CX_TEXT("Hi\\Serif.B.i.3")));
}

// Every entry of both tables, written out in full. Rows of one file are
// tried with qualifiers they ignore.
TEST_F(KindCommands, ScreensSendTheirModelPaths) {
  struct Row {
    int32_t type;
    std::vector<Text> files;  // by qualifier; one file: any qualifier
  };
  const std::vector<Row> slides = {
      {0,
       {CX_TEXT("slide_square.x"), CX_TEXT("vp_left_square.x"), CX_TEXT("vp_center_square.x"),
        CX_TEXT("vp_right_square.x")}},
      {1,
       {CX_TEXT("slide_aspect_horiz.x"), CX_TEXT("vp_left_horiz.x"), CX_TEXT("vp_center_horiz.x"),
        CX_TEXT("vp_right_horiz.x")}},
      {2,
       {CX_TEXT("slide_aspect_vert.x"), CX_TEXT("vp_left_vert.x"), CX_TEXT("vp_center_vert.x"),
        CX_TEXT("vp_right_vert.x")}},
      {3, {CX_TEXT("slide_hemisphere.x")}},
      {4, {CX_TEXT("slide_210sphere.x")}},
      {5, {CX_TEXT("slide_sphere.x")}},
      {6, {CX_TEXT("vp_partial_pan.x")}},
      {7, {CX_TEXT("vp_full_pan.x")}},
  };
  // Videos: qualifier 2 is right and 3 centre, unlike the slides.
  const std::vector<Row> videos = {
      {0,
       {CX_TEXT("video_normal.x"), CX_TEXT("vp_left_video.x"), CX_TEXT("vp_right_video.x"),
        CX_TEXT("vp_center_video.x"), CX_TEXT("video_mirror.x")}},
      {1,
       {CX_TEXT("video_normal_square.x"), CX_TEXT("vp_left_video_square.x"), CX_TEXT("vp_right_video_square.x"),
        CX_TEXT("vp_center_video_square.x"), CX_TEXT("video_mirror_square.x")}},
      {2, {CX_TEXT("live_video_hemisphere.x")}},
      {3, {CX_TEXT("video_hemisphere.x")}},
  };
  const struct {
    const char* family;
    int32_t(CXAPI* command)(int32_t, int32_t, int32_t);
    const std::vector<Row>& rows;
    std::size_t paths;
  } families[] = {{"slide", CxObjectSlide, slides, 17}, {"video", CxObjectVideo, videos, 12}};
  // Neither command checks the object number.
  const int32_t objects[] = {5, 0, 9999, -1};
  for (const auto& family : families) {
    std::size_t paths = 0;
    for (const Row& row : family.rows) {
      const bool ignored = row.files.size() == 1;
      const std::vector<int32_t> qualifiers =
          ignored ? std::vector<int32_t>{0, 4, 99, -1, kMinInt} : std::vector<int32_t>{0, 1, 2, 3, 4};
      for (std::size_t q = 0; q < qualifiers.size() && (ignored || q < row.files.size()); ++q) {
        const int32_t object = objects[(paths + q) % std::size(objects)];
        const Text path = kModels + row.files[ignored ? 0 : q];
        SCOPED_TRACE(std::string(family.family) + " type " + std::to_string(row.type) + " qualifier " +
                     std::to_string(qualifiers[q]));
        ExpectPayload(SentBy([&] { return family.command(object, row.type, qualifiers[q]); }), 3, kKindPathBytes,
                      KindPathFields(object, 0, path));
      }
      paths += row.files.size();
    }
    EXPECT_EQ(paths, family.paths) << family.family;
  }
}

TEST_F(KindCommands, RefusedBeforeAnythingIsSent) {
  const Text tooLongText = Units(kLongestString + 1 - (std::size(kDefaultFont) - 1), CX_TEXT("t"));
  const Text tooLongModel = Units(kLongestString + 1, CX_TEXT(".x"));
  const Text tooLongOther = Units(kLongestString + 1, CX_TEXT(".3ds"));
  ExpectRefused({
      // Object numbers 1 to 4999.
      {"empty, object 0", [] { return CxObjectEmpty(0); }, 1},
      {"empty, object 5000", [] { return CxObjectEmpty(5000); }, 1},
      {"light, object 0", [] { return CxObjectLight(0); }, 1},
      {"dot, object -1", [] { return CxObjectDot(-1, 0); }, 1},
      {"text, object 5000", [] { return CxObjectText(5000, CX_TEXT("a"), 0); }, 1},
      {"model, object 0 before its extension", [] { return CxObjectModel(0, CX_TEXT("ship.3ds")); }, 1},
      // Model extensions.
      {"model .3ds", [] { return CxObjectModel(1, CX_TEXT("ship.3ds")); }, 29},
      {"model without a dot", [] { return CxObjectModel(1, CX_TEXT("ship")); }, 29},
      {"model, dot only in the directory", [] { return CxObjectModel(1, CX_TEXT("d:\\m.dir\\ship")); }, 29},
      {"model .x with a trailing space", [] { return CxObjectModel(1, CX_TEXT("ship.x ")); }, 29},
      {"model .xb", [] { return CxObjectModel(1, CX_TEXT("ship.xb")); }, 29},
      {"model, null path", [] { return CxObjectModel(1, nullptr); }, 29},
      // Screen types and qualifiers.
      {"slide type 8", [] { return CxObjectSlide(1, 8, 0); }, 23},
      {"slide type -1", [] { return CxObjectSlide(1, -1, 0); }, 23},
      {"slide type 0, qualifier 4", [] { return CxObjectSlide(1, 0, 4); }, 24},
      {"slide type 1, qualifier -1", [] { return CxObjectSlide(1, 1, -1); }, 24},
      {"slide type 2, lowest qualifier", [] { return CxObjectSlide(1, 2, kMinInt); }, 24},
      {"video type 4", [] { return CxObjectVideo(1, 4, 0); }, 25},
      {"video type -1", [] { return CxObjectVideo(1, -1, 0); }, 25},
      {"video type 1, qualifier 5", [] { return CxObjectVideo(1, 1, 5); }, 26},
      {"video type 0, qualifier -1", [] { return CxObjectVideo(1, 0, -1); }, 26},
      // Strings that do not fit the field are refused, never cut.
      {"text and font over 261 units", [&] { return CxObjectText(1, tooLongText.c_str(), 0); }, 28},
      {"model path over 261 units", [&] { return CxObjectModel(1, tooLongModel.c_str()); }, 28},
      {"long model path, wrong extension first", [&] { return CxObjectModel(1, tooLongOther.c_str()); }, 29},
  });
}

TEST_F(KindCommands, SendFailureIsReported) {
  ExpectSendFailureReported({
      {"empty", [] { return CxObjectEmpty(1); }},
      {"light", [] { return CxObjectLight(1); }},
      {"dot", [] { return CxObjectDot(1, 0); }},
      {"text", [] { return CxObjectText(1, CX_TEXT("a"), 0); }},
      {"model", [] { return CxObjectModel(1, CX_TEXT("a.x")); }},
      {"slide", [] { return CxObjectSlide(1, 0, 0); }},
      {"video", [] { return CxObjectVideo(1, 0, 0); }},
  });
}

// ---- by name: the number is asked for first, stored, then used

struct ByName {
  const char* name;
  std::function<int32_t(int32_t*)> call;  // the name "Screen"
  int32_t code;
  std::size_t payload;
  std::vector<Field> fields;  // for object 12
};

std::vector<ByName> ByNameCases() {
  return {
      {"empty", [](int32_t* n) { return CxObjectIsEmpty(CX_TEXT("Screen"), n); }, 1, kIdIntBytes, {I32Field(32, 12)}},
      {"light", [](int32_t* n) { return CxObjectIsLight(CX_TEXT("Screen"), n); }, 2, kIdIntBytes, {I32Field(32, 12)}},
      {"dot",
       [](int32_t* n) { return CxObjectIsDot(CX_TEXT("Screen"), n, 4); },
       6,
       kIdIntBytes,
       {I32Field(32, 12), I32Field(36, 4)}},
      {"text", [](int32_t* n) { return CxObjectIsText(CX_TEXT("Screen"), n, CX_TEXT("Hi"), 3); }, 5, kKindPathBytes,
       KindPathFields(12, 3, CX_TEXT("Hi") + Text(kDefaultFont))},
      {"model", [](int32_t* n) { return CxObjectIsModel(CX_TEXT("Screen"), n, CX_TEXT("a.xa")); }, 4, kKindPathBytes,
       KindPathFields(12, 0, CX_TEXT("a.xa"))},
      {"slide", [](int32_t* n) { return CxObjectIsSlide(CX_TEXT("Screen"), n, 1, 2); }, 3, kKindPathBytes,
       KindPathFields(12, 0, kModels + Text(CX_TEXT("vp_center_horiz.x")))},
      {"video", [](int32_t* n) { return CxObjectIsVideo(CX_TEXT("Screen"), n, 0, 2); }, 3, kKindPathBytes,
       KindPathFields(12, 0, kModels + Text(CX_TEXT("vp_right_video.x")))},
  };
}

void ExpectNameRequest(const Bytes& f) {
  std::vector<Field> fields = TextFields(36, CX_TEXT("Screen"));
  fields.push_back(I32Field(32, 1));  // query form
  ExpectPayload(f, kNameRequest, 124, fields);
}

TEST_F(KindCommands, ByNameSendsTheCommandForTheNumberFound) {
  for (const ByName& c : ByNameCases()) {
    SCOPED_TRACE(c.name);
    capture.Reset();
    capture.SetResponder(Server(5, 0, 12));
    int32_t object = -77;
    EXPECT_EQ(c.call(&object), 0);
    EXPECT_EQ(object, 12);
    const auto frames = capture.Frames();
    ASSERT_EQ(frames.size(), 2u);
    ExpectNameRequest(frames[0]);
    ExpectPayload(frames[1], c.code, c.payload, c.fields);
    EXPECT_TRUE(errorCalls.Values().empty());
  }
}

// Object 28 is an answer like any other, not the look-up's failure.
TEST_F(KindCommands, ByNameTakesObject28FromTheServer) {
  capture.SetResponder(Server(5, 0, 28));
  int32_t object = -77;
  EXPECT_EQ(CxObjectIsLight(CX_TEXT("Screen"), &object), 0);
  EXPECT_EQ(object, 28);
  const auto frames = capture.Frames();
  ASSERT_EQ(frames.size(), 2u);
  ExpectPayload(frames[1], 2, kIdIntBytes, {I32Field(32, 28)});
  EXPECT_TRUE(errorCalls.Values().empty());
}

// The number is stored before the command checks it.
TEST_F(KindCommands, ByNameStoresTheNumberWhenTheCommandFails) {
  const struct {
    const char* name;
    uint32_t number;
    std::function<int32_t(int32_t*)> call;
    int32_t code;
  } cases[] = {
      {"empty, object 0", 0, [](int32_t* n) { return CxObjectIsEmpty(CX_TEXT("Screen"), n); }, 1},
      {"dot, object 5000", 5000, [](int32_t* n) { return CxObjectIsDot(CX_TEXT("Screen"), n, 1); }, 1},
      {"model, bad extension", 9, [](int32_t* n) { return CxObjectIsModel(CX_TEXT("Screen"), n, CX_TEXT("a.3ds")); },
       29},
      {"slide, bad type", 9, [](int32_t* n) { return CxObjectIsSlide(CX_TEXT("Screen"), n, 8, 0); }, 23},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    capture.Reset();
    ClearRecorders();
    capture.SetResponder(Server(5, 0, c.number));
    int32_t object = -77;
    EXPECT_EQ(c.call(&object), c.code);
    EXPECT_EQ(object, static_cast<int32_t>(c.number));
    ASSERT_EQ(capture.Count(), 1u);
    ExpectNameRequest(capture.Frames()[0]);
    EXPECT_EQ(errorCalls.Values(), std::vector<int32_t>{c.code});
    EXPECT_EQ(errorWindow.Next(), (WindowRecord{kErrorMessage, 0, 0, c.code}));
  }
}

// An unanswered look-up ends the call: 28 announced once, the out number
// untouched, no kind command sent.
TEST_F(KindCommands, FailedLookUpEndsTheCall) {
  for (const ByName& c : ByNameCases()) {
    SCOPED_TRACE(c.name);
    capture.Reset();
    ClearRecorders();
    int32_t object = -77;
    EXPECT_EQ(c.call(&object), 28);
    EXPECT_EQ(object, -77);
    ASSERT_EQ(capture.Count(), 1u);
    ExpectNameRequest(capture.Frames()[0]);
    EXPECT_EQ(errorCalls.Values(), std::vector<int32_t>{28});
    EXPECT_EQ(errorWindow.Next(), (WindowRecord{kErrorMessage, 0, 0, 28}));
    EXPECT_FALSE(errorWindow.Next());
  }
  const Text longName = Repeat(CX_TEXT('n'), 52);
  int32_t object = -77;
  ExpectRefused({{"name over 51 units", [&] { return CxObjectIsSlide(longName.c_str(), &object, 0, 0); }, 28}});
  EXPECT_EQ(object, -77);
}

// ---- the edition, asked once per load

// Runs scenario, writes its failures to stderr and exits: 0 when there
// were none.
[[noreturn]] void RunAndExit(const std::function<void()>& scenario) {
  ::testing::TestPartResultArray results;
  {
    ::testing::ScopedFakeTestPartResultReporter intercept(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
    scenario();
  }
  int failures = 0;
  for (int i = 0; i < results.size(); ++i) {
    const ::testing::TestPartResult& r = results.GetTestPartResult(i);
    if (!r.failed()) continue;
    ++failures;
    std::fprintf(stderr, "%s:%d: %s\n", r.file_name() ? r.file_name() : "?", r.line_number(), r.message());
  }
  std::exit(failures == 0 ? 0 : 1);
}

// Runs scenario in a fresh process started from this test binary, so the
// edition is still unasked whatever ran before in this one. The child's
// failures are shown here when it exits non-zero.
void InFreshLoad(const std::function<void()>& scenario) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunAndExit(scenario), ::testing::ExitedWithCode(0), "");
}

using Edition = CommandTest;

TEST_F(Edition, FirstKindCommandAsksOnce) {
  InFreshLoad([this] {
    capture.SetResponder(NotCxM());
    EXPECT_EQ(CxObjectLight(5), 0);
    const auto frames = capture.Frames();
    ASSERT_EQ(frames.size(), 2u);
    ExpectVersionRequest(frames[0]);
    ExpectPayload(frames[1], 2, kIdIntBytes, {I32Field(32, 5)});
    // Answered once, asked no more.
    ExpectPayload(SentBy([] { return CxObjectLight(6); }), 2, kIdIntBytes, {I32Field(32, 6)});
    ExpectPayload(SentBy([] { return CxObjectDot(6, 1); }), 6, kIdIntBytes, {I32Field(32, 6), I32Field(36, 1)});
    ExpectPayload(SentBy([] { return CxObjectModel(6, CX_TEXT("a.x")); }), 3, kKindPathBytes,
                  KindPathFields(6, 0, CX_TEXT("a.x")));
  });
}

TEST_F(Edition, CxMRefusesDotLightTextAndModel) {
  // The order matters: the first answered query fixes the edition for the
  // rest of the load. An unanswered one is not remembered, so it must come
  // first; then the CxM answer; then everything runs against the kept word.
  InFreshLoad([this] {
    EXPECT_EQ(CxObjectLight(5), 28);
    ASSERT_EQ(capture.Count(), 1u);
    ExpectVersionRequest(capture.Frames()[0]);
    EXPECT_EQ(errorCalls.Values(), std::vector<int32_t>{28});

    // Asked again, answered CxM; the edition is checked before the number.
    capture.Reset();
    ClearRecorders();
    capture.SetResponder(CxM());
    EXPECT_EQ(CxObjectDot(0, 1), 33);
    ASSERT_EQ(capture.Count(), 1u);
    ExpectVersionRequest(capture.Frames()[0]);
    EXPECT_EQ(errorCalls.Values(), std::vector<int32_t>{33});
    while (errorWindow.Next()) {
    }

    // From now on refused without asking again: nothing at all is sent.
    ExpectRefused({
        {"light", [] { return CxObjectLight(5); }, 33},
        {"dot", [] { return CxObjectDot(5, 1); }, 33},
        {"text", [] { return CxObjectText(5, CX_TEXT("a"), 1); }, 33},
        {"model", [] { return CxObjectModel(5, CX_TEXT("a.x")); }, 33},
        {"model with a bad extension", [] { return CxObjectModel(5, CX_TEXT("a.3ds")); }, 33},
        {"light, object 0", [] { return CxObjectLight(0); }, 33},
    });
    ExpectPayload(SentBy([] { return CxObjectEmpty(5); }), 1, kIdIntBytes, {I32Field(32, 5)});
    ExpectPayload(SentBy([] { return CxObjectSlide(5, 3, 0); }), 3, kKindPathBytes,
                  KindPathFields(5, 0, kModels + Text(CX_TEXT("slide_hemisphere.x"))));
    ExpectPayload(SentBy([] { return CxObjectVideo(5, 3, 0); }), 3, kKindPathBytes,
                  KindPathFields(5, 0, kModels + Text(CX_TEXT("video_hemisphere.x"))));
  });
}

// Two threads' first kind commands may both ask; each command is sent once.
TEST_F(Edition, ConcurrentFirstCommandsAgree) {
  InFreshLoad([this] {
    capture.SetResponder(NotCxM());
    int32_t results[2] = {-1, -1};
    std::thread a([&] { results[0] = CxObjectLight(1); });
    std::thread b([&] { results[1] = CxObjectDot(2, 0); });
    a.join();
    b.join();
    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(results[1], 0);
    std::size_t asked = 0;
    std::vector<int32_t> sent;
    for (const Bytes& f : capture.Frames()) {
      if (OutCode(f) == kVersionRequest) {
        ++asked;
      } else {
        sent.push_back(OutCode(f));
      }
    }
    EXPECT_GE(asked, 1u);
    EXPECT_LE(asked, 2u);
    EXPECT_EQ(sent.size(), 2u);
    EXPECT_EQ(OutCode(capture.Frames()[0]), kVersionRequest);
    ExpectPayload(SentBy([] { return CxObjectLight(3); }), 2, kIdIntBytes, {I32Field(32, 3)});
  });
}

}  // namespace
}  // namespace cxtest
