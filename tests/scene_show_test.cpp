// Show, script, clock, system and seat commands and the text font through
// the capture transport: payload bytes by frame offset (payload offset + 16),
// replies handed back by a responder before the request returns, and
// outputs pre-filled with sentinels so a write on a failure shows.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "cxplugin.h"
#include "scene/font.h"
#include "support/command_test.h"

namespace cxtest {
namespace {

// Checks the bytes that commands put on the wire and what the read-backs do with a reply. Tables
// pair a call with its code, payload length and fields, and helpers compare the captured frame
// with them. The queries also need a responder installed beforehand, built by ReplyWith, and store
// their results in an Outputs whose sentinels reveal a stray write. Failures are expected to
// return 28 and to be announced once. The capture, the recorders and the font buffer outlive a
// single call, so the tests clear or restore them where a later expectation depends on it.
constexpr int32_t kMinInt = std::numeric_limits<int32_t>::min();
constexpr int32_t kMaxInt = std::numeric_limits<int32_t>::max();
constexpr int32_t kSentinel = 0x5EE5EE5E;
// Exactly representable in binary, so comparing it with == is reliable.
constexpr double kSentinelF64 = -777.25;
constexpr uint8_t kSentinelByte = 0xEE;

// Longest name in 16-bit units, terminator excluded. With the terminator it takes 262 units or 524
// bytes, and from frame offset 32 that ends at 556, which is the 16-byte head plus the 540-byte
// payload.
constexpr std::size_t kNameChars = 261;
// The same sum for messages: 258 units with the terminator are 516 bytes, and 32 + 516 = 548 = 16
// + 532.
constexpr std::size_t kMessageChars = 257;
// The default has no dots between its flags ("bi3"), unlike the ".b.i.3" form that CxSetFont
// builds, so it cannot be reproduced by a CxSetFont call.
const Text kDefaultFont = CX_TEXT("\\Arial Unicode MS.bi3");

using ShowCommands = CommandTest;

// ---- commands without a text

TEST_F(ShowCommands, FixedPayloads) {
  // Each row gives the call, its code, the payload length without the 16-byte head, and the
  // expected fields by frame offset. Arguments start at frame offset 32, so a command without any
  // has a payload of 16, and the three 4-byte clock fields at 32, 36 and 40 make it 28.
  ExpectSent({
      {"show play", [] { return CxShowPlay(); }, 122, 16, {}},
      {"show pause", [] { return CxShowPause(); }, 121, 16, {}},
      {"show stop", [] { return CxShowStop(); }, 124, 16, {}},
      {"show close", [] { return CxShowClose(); }, 120, 16, {}},
      // Clock: mode, the float unchanged (never clamped), count.
      {"clock local", [] { return CxShowClockLocal(); }, 126, 28,
       {I32Field(32, 0), F32Field(36, 0.0f), I32Field(40, 0)}},
      {"clock send", [] { return CxShowClockSend(-2.5f, 7); }, 126, 28,
       {I32Field(32, 1), F32Field(36, -2.5f), I32Field(40, 7)}},
      {"clock send, lowest count", [] { return CxShowClockSend(0.1f, kMinInt); }, 126, 28,
       {I32Field(32, 1), F32Field(36, 0.1f), I32Field(40, kMinInt)}},
      {"clock listen", [] { return CxShowClockListen(1.5f); }, 126, 28,
       {I32Field(32, 2), F32Field(36, 1.5f), I32Field(40, 0)}},
      {"clock wait", [] { return CxShowClockWait(3.0f); }, 126, 28,
       {I32Field(32, 3), F32Field(36, 3.0f), I32Field(40, 1)}},
      {"clock wait, negative value", [] { return CxShowClockWait(-4.0f); }, 126, 28,
       {I32Field(32, 3), F32Field(36, -4.0f), I32Field(40, 1)}},
      {"system pause", [] { return CxSystemPause(); }, 128, 16, {}},
      {"system resume", [] { return CxSystemResume(); }, 129, 16, {}},
      {"system shutdown", [] { return CxSystemShutdown(); }, 130, 16, {}},
      {"general-purpose reset", [] { return CxSystemGPReset(); }, 131, 20, {I32Field(32, -1)}},
      // Seats: values pass unchanged.
      {"seats init", [] { return CxSeatsInit(); }, 264, 20, {I32Field(32, -1)}},
      {"seats mask", [] { return CxSeatsMask(3, -4); }, 263, 24, {I32Field(32, 3), I32Field(36, -4)}},
      {"seats poll", [] { return CxSeatsPoll(kMinInt, kMaxInt); }, 267, 24,
       {I32Field(32, kMinInt), I32Field(36, kMaxInt)}},
      // Latch: form 1 alone picks 261; the form is not sent.
      {"latch, form 1", [] { return CxSeatsLatch(5, 1); }, 261, 20, {I32Field(32, 5)}},
      {"latch, form 0", [] { return CxSeatsLatch(5, 0); }, 262, 20, {I32Field(32, 5)}},
      {"latch, form 2", [] { return CxSeatsLatch(5, 2); }, 262, 20, {I32Field(32, 5)}},
      {"latch, form -1", [] { return CxSeatsLatch(-8, -1); }, 262, 20, {I32Field(32, -8)}},
  });
}

// ---- text commands

struct TextCommand {
  const char* name;
  int32_t(CXAPI* call)(const CxChar*);
  int32_t code;
  std::size_t payload;     // without the frame head
  std::size_t textOffset;  // frame offset
  // Counts units without the terminator, so a surrogate pair uses two of them.
  std::size_t maxChars;
};

// CxScriptStop also carries -11 at frame offset 32, ahead of its name.
const TextCommand kTextCommands[] = {
    {"show open", CxShowOpen, 125, 540, 32, kNameChars},
    {"script play", CxScriptPlay, 150, 540, 32, kNameChars},
    {"script stop", CxScriptStop, 149, 544, 36, kNameChars},
    {"system message", CxSystemMessage, 134, 532, 32, kMessageChars},
};

// Builds the expected fields from the table row, so one check serves all four commands although
// the text of code 149 starts four bytes later.
void ExpectTextFrame(const Bytes& f, const TextCommand& c, const Text& text) {
  std::vector<Field> fields = TextFields(c.textOffset, text);
  // The extra word fills offsets 32 to 35, which is why this row has textOffset 36 and a payload
  // of 544 instead of 540.
  if (c.code == 149) fields.push_back(I32Field(32, -11));
  ExpectPayload(f, c.code, c.payload, fields);
}

TEST_F(ShowCommands, TextCommandsFillTheirField) {
  for (const auto& c : kTextCommands) {
    SCOPED_TRACE(c.name);
    // Units beyond ASCII, a surrogate pair among them, pass unchanged; the
    // longest text puts its terminator in the field's last unit.
    for (const Text& text : {Text(), Text(CX_TEXT("a")), Text(CX_TEXT("Sternstunde \u00fc\u20ac\U0001F52D")),
                             Repeat(CX_TEXT('n'), c.maxChars)}) {
      // Traces the length instead of the text, which may be long or not printable: 0, 1, 16 (the
      // telescope character counts as two units) and then the row's maximum.
      SCOPED_TRACE(text.size());
      ExpectTextFrame(SentBy([&] { return c.call(text.c_str()); }), c, text);
    }
    // A null text goes out as an empty one.
    ExpectTextFrame(SentBy([&] { return c.call(nullptr); }), c, CX_TEXT(""));
  }
  ExpectNothingAnnounced();
}

TEST_F(ShowCommands, OverlongTextIsRefusedReportedAndNotSent) {
  for (const auto& c : kTextCommands) {
    SCOPED_TRACE(c.name);
    // The first row is the smallest length that must fail, 262 units for a name and 258 for a
    // message; together with the longest accepted text in the test above it fixes the limit from
    // both sides.
    ExpectRefused({
        {"one unit too long", [&] { return c.call(Repeat(CX_TEXT('x'), c.maxChars + 1).c_str()); }, 28},
        {"5000 units", [&] { return c.call(Repeat(CX_TEXT('x'), 5000).c_str()); }, 28},
    });
  }
  // The script information request is refused the same way.
  capture.SetResponder([](const Bytes& r) { return std::vector<Bytes>{AnswerU32(r, 1)}; });
  // Drops what the loop above announced, so that ExpectAnnouncedOnce below counts this request
  // alone. The capture is not reset here: the zero count also relies on the loop having sent
  // nothing.
  ClearRecorders();
  std::array<uint8_t, CX_SCRIPT_INFO_BYTES> info;
  info.fill(kSentinelByte);
  // A missing reply would give 28 as well. With the responder set and a captured count of 0, the
  // result can only come from the refusal before sending. The temporary text lives until the end
  // of the full expression, so its c_str() stays valid during the call.
  EXPECT_EQ(CxScriptGetInfo(Repeat(CX_TEXT('x'), kNameChars + 1).c_str(), info.data()), 28);
  EXPECT_EQ(capture.Count(), 0u);
  ExpectAnnouncedOnce(28);
  for (const uint8_t b : info) EXPECT_EQ(b, kSentinelByte);
}

// Every command of the family, for the refused-send path.
const std::vector<Named> kEveryCommand = {
    {"show open", [] { return CxShowOpen(CX_TEXT("s")); }},
    {"show play", [] { return CxShowPlay(); }},
    {"show pause", [] { return CxShowPause(); }},
    {"show stop", [] { return CxShowStop(); }},
    {"show close", [] { return CxShowClose(); }},
    {"clock local", [] { return CxShowClockLocal(); }},
    {"clock send", [] { return CxShowClockSend(1.0f, 2); }},
    {"clock listen", [] { return CxShowClockListen(1.0f); }},
    {"clock wait", [] { return CxShowClockWait(1.0f); }},
    {"script play", [] { return CxScriptPlay(CX_TEXT("s")); }},
    {"script stop", [] { return CxScriptStop(CX_TEXT("s")); }},
    {"system message", [] { return CxSystemMessage(CX_TEXT("m")); }},
    {"system pause", [] { return CxSystemPause(); }},
    {"system resume", [] { return CxSystemResume(); }},
    {"system shutdown", [] { return CxSystemShutdown(); }},
    {"general-purpose reset", [] { return CxSystemGPReset(); }},
    {"seats init", [] { return CxSeatsInit(); }},
    {"seats mask", [] { return CxSeatsMask(1, 2); }},
    {"seats latch", [] { return CxSeatsLatch(1, 1); }},
    {"seats poll", [] { return CxSeatsPoll(1, 2); }},
};

// The texts in the list are short enough to pass the length check, so the 28 expected here stems
// from the refused send.
TEST_F(ShowCommands, RefusedFrameIsReported28) { ExpectSendFailureReported(kEveryCommand); }

// ---- seat read-backs and the script information

// The outputs of every read-back, pre-filled with sentinels.
struct Outputs {
  int32_t first = kSentinel;
  int32_t second = kSentinel;
  double axis = kSentinelF64;
  std::array<uint8_t, CX_SCRIPT_INFO_BYTES> info;
  // The array has no default initializer, so without this fill its bytes would be indeterminate
  // and Untouched would read garbage.
  Outputs() { info.fill(kSentinelByte); }
  // Looks at all the slots, not just the one a query was given, so a write to the wrong output is
  // noticed too.
  bool Untouched() const {
    for (const uint8_t b : info)
      if (b != kSentinelByte) return false;
    return first == kSentinel && second == kSentinel && axis == kSentinelF64;
  }
};

// Giving all queries the same signature lets one loop run them through every failure; each lambda
// picks the slots it passes on.
struct ReadBack {
  const char* name;
  std::function<int32_t(Outputs&)> call;
};

const ReadBack kReadBacks[] = {
    {"count", [](Outputs& o) { return CxSeatsGetCount(&o.first); }},
    {"team", [](Outputs& o) { return CxSeatsGetTeam(1, &o.first); }},
    {"winner", [](Outputs& o) { return CxSeatsGetWinner(1, &o.first); }},
    {"tally", [](Outputs& o) { return CxSeatsGetTally(1, 2, &o.first, &o.second); }},
    {"switches", [](Outputs& o) { return CxSeatsGetSwitches(1, &o.first); }},
    {"axis", [](Outputs& o) { return CxSeatsGetAxis(1, 2, 3, &o.axis); }},
    {"script information", [](Outputs& o) { return CxScriptGetInfo(CX_TEXT("intro"), o.info.data()); }},
};

// Answers every request with data from frame offset 28, under the request's
// sequence moved by shift and the given code (0: the request's).
CaptureTransport::Responder ReplyWith(Bytes data, uint32_t shift = 0, int32_t code = 0) {
  // Captures by copy because the responder runs after ReplyWith has returned, when its parameters
  // are gone.
  return [=](const Bytes& request) {
    return std::vector<Bytes>{Inbound(code ? code : OutCode(request), OutSequence(request) + shift, data)};
  };
}

// Reply data whose int32 at each frame offset o from 28 is 1000 + o, so a
// field read from the wrong offset shows.
Bytes OffsetWords(std::size_t words) {
  // Offsets within data start at 0 while the values name frame offsets, hence the added 28. For i
  // = 2 the word lies at data offset 8, frame offset 36, and holds 1036.
  Bytes data(4 * words, 0);
  for (std::size_t i = 0; i < words; ++i) PutU32(data, 4 * i, static_cast<uint32_t>(1000 + 28 + 4 * i));
  return data;
}

using SeatQueries = CommandTest;

TEST_F(SeatQueries, ReadBacksSendTheirRequestAndTakeTheirReplyFields) {
  Bytes axisData = OffsetWords(8);
  // Overwrites the first two words, frame offsets 28 to 35, with a value that a double holds
  // exactly, so the result can be compared for equality.
  PutF64(axisData, 0, -12.625);
  // The last three columns are the outputs expected after the call. A sentinel there means that
  // the query must leave that slot alone, as the tally does with axis.
  const struct {
    const char* name;
    std::function<int32_t(Outputs&)> call;
    int32_t code;
    std::size_t payload;
    std::vector<Field> request;
    Bytes reply;
    int32_t first;
    int32_t second;
    double axis;
  } cases[] = {
      {"count from 28", [](Outputs& o) { return CxSeatsGetCount(&o.first); }, 253, 16, {}, OffsetWords(8), 1028,
       kSentinel, kSentinelF64},
      {"team from 28", [](Outputs& o) { return CxSeatsGetTeam(5, &o.first); }, 254, 20, {I32Field(32, 5)},
       OffsetWords(8), 1028, kSentinel, kSentinelF64},
      {"winner from 32", [](Outputs& o) { return CxSeatsGetWinner(-6, &o.first); }, 255, 20, {I32Field(32, -6)},
       OffsetWords(8), 1032, kSentinel, kSentinelF64},
      {"tally from 36 and 40", [](Outputs& o) { return CxSeatsGetTally(7, kMinInt, &o.first, &o.second); }, 256,
       24, {I32Field(32, 7), I32Field(36, kMinInt)}, OffsetWords(8), 1036, 1040, kSentinelF64},
      {"switches from 28", [](Outputs& o) { return CxSeatsGetSwitches(9, &o.first); }, 257, 20, {I32Field(32, 9)},
       OffsetWords(8), 1028, kSentinel, kSentinelF64},
      {"axis, a double at 28", [](Outputs& o) { return CxSeatsGetAxis(1, -2, kMaxInt, &o.axis); }, 258, 28,
       {I32Field(32, 1), I32Field(36, -2), I32Field(40, kMaxInt)}, axisData, kSentinel, kSentinel, -12.625},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh for each case, so a value left by the previous query cannot pass for a result.
    Outputs out;
    const Bytes f = SentBy([&] {
      // Must come before the query, because the reply is taken while the call is still running.
      capture.SetResponder(ReplyWith(c.reply));
      return c.call(out);
    });
    ExpectPayload(f, c.code, c.payload, c.request);
    EXPECT_EQ(out.first, c.first);
    EXPECT_EQ(out.second, c.second);
    EXPECT_EQ(out.axis, c.axis);
  }
  ExpectNothingAnnounced();
}

// Any reply under the request's sequence counts; past its end reads 0.
TEST_F(SeatQueries, ReplyCodeAndLengthAreNotChecked) {
  // Three words cover frame offsets 28 to 39. The tally's first value at 36 is therefore still
  // inside and reads 1036, while its second at 40 lies past the end and reads 0.
  const Bytes words = OffsetWords(3);
  capture.SetResponder(ReplyWith(words, 0, 999));
  Outputs out;
  EXPECT_EQ(CxSeatsGetTally(1, 2, &out.first, &out.second), 0);
  EXPECT_EQ(out.first, 1036);
  EXPECT_EQ(out.second, 0);
  EXPECT_EQ(CxScriptGetInfo(CX_TEXT("s"), out.info.data()), 0);
  // The 12 bytes sent come back as they are and the remaining ones must be 0, not the sentinel: a
  // short reply still writes the whole block.
  for (std::size_t i = 0; i < out.info.size(); ++i) EXPECT_EQ(out.info[i], i < words.size() ? words[i] : 0) << i;
  ExpectNothingAnnounced();
}

TEST_F(SeatQueries, ScriptInformationCopiesFortyBytesFromOffset28) {
  // Eight bytes more than the call may copy, numbered from 1 so that both a shifted start and an
  // overrun change a value.
  Bytes data(48);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i + 1);
  // The eight extra bytes act as a guard zone behind the block and must keep their sentinel.
  std::array<uint8_t, CX_SCRIPT_INFO_BYTES + 8> info;
  info.fill(kSentinelByte);
  const Bytes f = SentBy([&] {
    capture.SetResponder(ReplyWith(data));
    return CxScriptGetInfo(CX_TEXT("Finale"), info.data());
  });
  ExpectPayload(f, 249, 540, TextFields(32, CX_TEXT("Finale")));
  for (std::size_t i = 0; i < CX_SCRIPT_INFO_BYTES; ++i) EXPECT_EQ(info[i], i + 1) << "byte " << i;
  for (std::size_t i = CX_SCRIPT_INFO_BYTES; i < info.size(); ++i) EXPECT_EQ(info[i], kSentinelByte) << "byte " << i;
  ExpectNothingAnnounced();
}

// Runs each failure against each read-back. In the second row the reply is well formed but its
// sequence is one too high; in the third a matching reply is on offer, yet the refused send must
// decide the result.
TEST_F(SeatQueries, FailedExchangeReports28AndLeavesOutputsAlone) {
  const struct {
    const char* name;
    bool refuse;
    CaptureTransport::Responder responder;
  } failures[] = {
      {"no reply", false, nullptr},
      {"reply under another sequence", false, ReplyWith(OffsetWords(16), 1)},
      {"send refused", true, ReplyWith(OffsetWords(16))},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.name);
    for (const auto& q : kReadBacks) {
      SCOPED_TRACE(q.name);
      // Reset comes first so that the refusal and the responder set next are the ones in force for
      // this query, and the count below starts at zero.
      capture.Reset();
      capture.Refuse(f.refuse);
      capture.SetResponder(f.responder);
      ClearRecorders();
      Outputs out;
      EXPECT_EQ(q.call(out), 28);
      // One frame is expected in all three cases: a refused frame is counted too, and a failed
      // exchange is not repeated.
      EXPECT_EQ(capture.Count(), 1u);
      EXPECT_TRUE(out.Untouched());
      ExpectAnnouncedOnce(28);
    }
  }
}

// A null output is skipped by itself: the exchange still takes place and succeeds, and the tally
// delivers its second value although the first has nowhere to go.
TEST_F(SeatQueries, NullOutputsAreNotWritten) {
  capture.SetResponder(ReplyWith(OffsetWords(16)));
  int32_t second = kSentinel;
  EXPECT_EQ(CxSeatsGetTally(1, 2, nullptr, &second), 0);
  EXPECT_EQ(second, 1040);
  EXPECT_EQ(CxSeatsGetCount(nullptr), 0);
  EXPECT_EQ(CxSeatsGetAxis(1, 2, 3, nullptr), 0);
  EXPECT_EQ(CxScriptGetInfo(CX_TEXT("s"), nullptr), 0);
  // One request for each of the four calls, so a null output does not save the exchange.
  EXPECT_EQ(capture.Count(), 4u);
  ExpectNothingAnnounced();
}

// ---- font

class TextFont : public CommandTest {
 protected:
  // The font reference is kept across tests. A failed ASSERT leaves the test body before its own
  // CxInitFont, so restoring it here keeps a changed font from reaching a later test.
  void TearDown() override {
    CxInitFont();
    CommandTest::TearDown();
  }
};

TEST_F(TextFont, SetRebuildsTheReferenceInPlaceAndInitRestoresIt) {
  // Fetched once and read again after each change, which works only because the buffer is
  // rewritten in place and never moves.
  const CxChar* path = CxGetFont();
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(Text(path), kDefaultFont) << "the value at load";
  EXPECT_EQ(cx::FontPath(), path);

  // Needs a name of its own: the table stores only the c_str() pointer, which would dangle if the
  // text were a temporary.
  const Text longest = Repeat(CX_TEXT('f'), 256);
  const struct {
    const char* name;
    const CxChar* font;
    int32_t bold, italic, third;
    Text expected;
  } cases[] = {
      {"no flags", CX_TEXT("Arial"), 0, 0, 0, CX_TEXT("\\Arial.b.i.2")},
      {"bold and third", CX_TEXT("Times"), 1, 0, 1, CX_TEXT("\\Times.B.i.3")},
      {"any non-zero flag", CX_TEXT("Sans Serif"), -1, 7, kMinInt, CX_TEXT("\\Sans Serif.B.I.3")},
      {"empty name", CX_TEXT(""), 0, 1, 0, CX_TEXT("\\.b.I.2")},
      {"null name counts as empty", nullptr, 0, 0, 0, CX_TEXT("\\.b.i.2")},
      {"256 characters fill the buffer", longest.c_str(), 1, 1, 1, CX_TEXT("\\") + longest + CX_TEXT(".B.I.3")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A zero flag gives the lower-case letter and any other value the capital; the third gives 2
    // or 3 in the same way. So ("Sans Serif", -1, 7, kMinInt) ends in ".B.I.3".
    CxSetFont(c.font, c.bold, c.italic, c.third);
    EXPECT_EQ(CxGetFont(), path) << "the same buffer";
    EXPECT_EQ(Text(path), c.expected);
  }
  // Relies on the 256-character case being last in the table. Backslash, name and the six
  // characters of ".B.I.3" make 263 units, and the terminator brings them to the buffer's full
  // size of 264.
  ASSERT_EQ(Text(path).size() + 1, cx::kFontPathUnits);

  // Sets a known short value first, so that a partial or truncated write by the 257-character
  // name, one too many, would be visible.
  CxSetFont(CX_TEXT("Kept"), 0, 0, 0);
  CxSetFont(Repeat(CX_TEXT('g'), 257).c_str(), 1, 1, 1);
  EXPECT_EQ(Text(path), CX_TEXT("\\Kept.b.i.2")) << "a name that does not fit changes nothing";

  CxInitFont();
  EXPECT_EQ(Text(path), kDefaultFont);
  EXPECT_EQ(capture.Count(), 0u) << "the font functions send nothing";
}

}  // namespace
}  // namespace cxtest
