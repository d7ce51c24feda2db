// Plug-in and projector messages through the capture transport. The
// responder plays the server: it answers the name look-up (245) with a
// plug-in number and, when given one, the information request (234) with a
// block. Payload bytes are checked by frame offset (payload offset + 16).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "cxplugin.h"
#include "support/command_test.h"

namespace cxtest {
namespace {

// CxPluginGetInfo is expected to write this many bytes into the caller's buffer. The buffers whose
// bytes are checked are one byte longer, so a write past the end lands on a sentinel.
constexpr std::size_t kInfoBytes = 524;
constexpr uint8_t kSentinelByte = 0xEE;
constexpr int32_t kMinInt = std::numeric_limits<int32_t>::min();
constexpr int32_t kMaxInt = std::numeric_limits<int32_t>::max();

// The server's side: the look-up answered with number; the information
// request answered with info when there is one.
CaptureTransport::Responder Server(uint32_t number, std::optional<Bytes> info = std::nullopt) {
  // The lambda captures number and info by value, so the responder stays valid after Server
  // returns. A request that matches neither branch gets an empty list, meaning no reply. Server(5)
  // without info therefore answers the look-up but leaves the information request unanswered.
  return [=](const Bytes& request) -> std::vector<Bytes> {
    if (OutCode(request) == 245) return {AnswerU32(request, number)};
    // The reply carries the request's own sequence, which is what pairs the two. The failure cases
    // below shift it to make the reply belong to no request.
    if (OutCode(request) == 234 && info) return {Inbound(234, OutSequence(request), *info)};
    return {};
  };
}

// A block with a different byte at every offset, longer than 524 bytes, so
// a copy that is too long, too short or misplaced shows.
Bytes InfoBlock() {
  Bytes b(kInfoBytes + 40);
  // 7 is odd, so the values run through all 256 before they repeat. Offset 524 holds 3669 mod 256
  // = 0x55, not the sentinel 0xEE, so copying one byte too many is visible.
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 7 + 1);
  return b;
}

// The whole frame by ExpectPayload, the text at textOffset compared and
// then counted as named.
void ExpectTextPayload(Bytes f, int32_t code, std::size_t payloadBytes, const std::vector<Field>& fields,
                       std::size_t textOffset, const Text& text) {
  // The room needed includes the two-byte terminator: 51 characters at offset 36 end at 36 + 102 +
  // 2 = 140, exactly the look-up frame of 16 + 124 bytes. A failure here leaves only this helper,
  // and the calling test goes on.
  ASSERT_GE(f.size(), textOffset + 2 * text.size() + 2);
  EXPECT_EQ(TextAt(f, textOffset), text);
  // The frame was passed by value, so blanking the text changes only this copy. ExpectPayload is
  // told of the numeric fields alone and must not meet the text bytes.
  for (std::size_t i = 0; i < 2 * text.size(); ++i) f[textOffset + i] = 0;
  ExpectPayload(f, code, payloadBytes, fields);
}

void ExpectLookUp(const Bytes& f, const Text& name) { ExpectTextPayload(f, 245, 124, {I32Field(32, 0)}, 36, name); }

using PluginMessages = CommandTest;

// ---- CxPluginIs and CxPluginCommand

struct PluginCall {
  const char* name;
  // Only the plug-in name is left open; the lambda binds the other arguments. That lets one loop
  // run different functions through the same look-up cases.
  std::function<int32_t(const CxChar* plugin)> call;
  int32_t code;
  // This excludes the 16-byte head, so 536 means a frame of 552 bytes.
  std::size_t payloadBytes;
  Text text;  // at frame offset 36
};

std::vector<PluginCall> PluginCalls() {
  // The second message of CxPluginIs carries the plug-in name again, while that of CxPluginCommand
  // carries the command text. The 12345 given to CxPluginIs is not among the fields the tests
  // expect in the frame.
  return {
      {"CxPluginIs", [](const CxChar* p) { return CxPluginIs(p, 12345); }, 155, 544, CX_TEXT("Stars")},
      {"CxPluginCommand", [](const CxChar* p) { return CxPluginCommand(p, CX_TEXT("fade 3")); }, 156, 536,
       CX_TEXT("fade 3")},
  };
}

TEST_F(PluginMessages, LookUpThenNumberAndTextForNumbersUpTo19) {
  for (const PluginCall& c : PluginCalls()) {
    // These are the two ends of the accepted range. The answered number has to reappear at offset
    // 32 of the second frame, so 0 must be treated as a valid plug-in and not as "not found".
    for (const uint32_t number : {0u, 19u}) {
      SCOPED_TRACE(std::string(c.name) + " number " + std::to_string(number));
      capture.Reset();
      ClearRecorders();
      capture.SetResponder(Server(number));
      EXPECT_EQ(c.call(CX_TEXT("Stars")), 0);
      const auto frames = capture.Frames();
      ASSERT_EQ(frames.size(), 2u);
      ExpectLookUp(frames[0], CX_TEXT("Stars"));
      ExpectTextPayload(frames[1], c.code, c.payloadBytes, {I32Field(32, static_cast<int32_t>(number))}, 36,
                        c.text);
      EXPECT_EQ(errorCalls.Count(), 0u);
    }
  }
}

TEST_F(PluginMessages, NumberAbove19Gives15AndSendsNothingFurther) {
  for (const PluginCall& c : PluginCalls()) {
    // 20 is the first number refused. 0xFFFFFFFF would be -1 as a signed value and slip under a
    // plain signed "above 19" test, so it shows that such values are refused too.
    for (const uint32_t number : {20u, 0xFFFFFFFFu}) {
      SCOPED_TRACE(std::string(c.name) + " number " + std::to_string(number));
      capture.Reset();
      ClearRecorders();
      capture.SetResponder(Server(number));
      EXPECT_EQ(c.call(CX_TEXT("Stars")), 15);
      EXPECT_EQ(capture.Count(), 1u) << "only the look-up";
      EXPECT_EQ(errorCalls.Values(), std::vector<int32_t>{15});
      // An error is reported two ways, to the recorded callback and as a window message. The
      // second Next must come back empty, which proves there was a single message.
      EXPECT_EQ(errorWindow.Next(), (WindowRecord{kErrorMessage, 0, 0, 15}));
      EXPECT_FALSE(errorWindow.Next());
    }
  }
}

// Each plug-in function, with each way the look-up can fail: 28 returned,
// reported exactly once, nothing after the look-up.
TEST_F(PluginMessages, FailedLookUpIsReportedOnce) {
  std::vector<PluginCall> calls = PluginCalls();
  // The lambda added below holds this array by reference, so it has to live as long as calls. The
  // text in that entry is empty because this test never gets as far as a second frame.
  std::array<uint8_t, kInfoBytes> info{};
  calls.push_back(
      {"CxPluginGetInfo", [&](const CxChar* p) { return CxPluginGetInfo(p, info.data()); }, 234, 28, CX_TEXT("")});
  // In the refusal case the responder could answer correctly, so the 28 can only come from the
  // refused send.
  const struct {
    const char* name;
    CaptureTransport::Responder responder;
    bool refuse;
  } failures[] = {
      {"no reply", nullptr, false},
      {"reply to another sequence", AnswerCode(245, 3, 1), false},
      {"host refuses the look-up", Server(3), true},
  };
  for (const PluginCall& c : calls) {
    for (const auto& f : failures) {
      SCOPED_TRACE(std::string(c.name) + ": " + f.name);
      capture.Reset();
      ClearRecorders();
      capture.SetResponder(f.responder);
      capture.Refuse(f.refuse);
      EXPECT_EQ(c.call(CX_TEXT("Stars")), 28);
      // A refused frame is still counted by the capture, so one frame is expected in all three
      // cases. The assertion also guards the index on the next line.
      ASSERT_EQ(capture.Count(), 1u);
      EXPECT_EQ(OutCode(capture.Frames()[0]), 245);
      EXPECT_EQ(errorCalls.Values(), std::vector<int32_t>{28});
      EXPECT_EQ(errorWindow.Next(), (WindowRecord{kErrorMessage, 0, 0, 28}));
      EXPECT_FALSE(errorWindow.Next());
    }
  }
}

// Names over 51 characters do not fit the look-up; texts over 257 do not
// fit the command. Both are refused before anything is sent.
TEST_F(PluginMessages, TextsTooLongForTheirFieldsAreRefused) {
  capture.SetResponder(Server(4));
  const Text name51 = Repeat(CX_TEXT('n'), 51);
  const Text text257 = Repeat(CX_TEXT('t'), 257);
  EXPECT_EQ(CxPluginIs(name51.c_str(), 0), 0);
  EXPECT_EQ(CxPluginCommand(CX_TEXT("Stars"), text257.c_str()), 0);
  // Two successful calls make two frames each: look-up and command for the first, then the same
  // for the second. Frame 3 is therefore the text command.
  ASSERT_EQ(capture.Count(), 4u);
  ExpectLookUp(capture.Frames()[0], name51);
  ExpectTextPayload(capture.Frames()[3], 156, 536, {I32Field(32, 4)}, 36, text257);

  // One character more than fits: 52 would fill the field's 104 bytes and 258 the 516 bytes of the
  // command text, leaving no room for the terminator.
  const Text name52 = Repeat(CX_TEXT('n'), 52);
  const Text text258 = Repeat(CX_TEXT('t'), 258);
  std::array<uint8_t, kInfoBytes> info{};
  ExpectRefused({
      {"CxPluginIs, name of 52", [&] { return CxPluginIs(name52.c_str(), 0); }, 28},
      {"CxPluginCommand, name of 52", [&] { return CxPluginCommand(name52.c_str(), CX_TEXT("go")); }, 28},
      {"CxPluginCommand, text of 258", [&] { return CxPluginCommand(CX_TEXT("Stars"), text258.c_str()); }, 28},
      {"CxPluginGetInfo, name of 52", [&] { return CxPluginGetInfo(name52.c_str(), info.data()); }, 28},
  });
}

// ---- CxPluginGetInfo

TEST_F(PluginMessages, GetInfoCopiesExactly524BytesOfTheReply) {
  const Bytes block = InfoBlock();
  capture.SetResponder(Server(19, block));
  std::array<uint8_t, kInfoBytes + 1> info;
  info.fill(kSentinelByte);
  EXPECT_EQ(CxPluginGetInfo(CX_TEXT("Stars"), info.data()), 0);

  const auto frames = capture.Frames();
  ASSERT_EQ(frames.size(), 2u);
  ExpectLookUp(frames[0], CX_TEXT("Stars"));
  ExpectPayload(frames[1], 234, 28, {I32Field(32, 19)});
  EXPECT_EQ(Bytes(info.begin(), info.begin() + kInfoBytes), Bytes(block.begin(), block.begin() + kInfoBytes));
  EXPECT_EQ(info[kInfoBytes], kSentinelByte) << "the 525th byte";
  EXPECT_EQ(errorCalls.Count(), 0u);
}

TEST_F(PluginMessages, GetInfoLeavesTheBufferUntouchedOnFailure) {
  const struct {
    const char* name;
    // A null responder stands for a server that stays silent.
    CaptureTransport::Responder responder;
    int32_t code;
    // 1 means the look-up already ended the call; 2 means the information request went out and
    // failed afterwards.
    std::size_t framesSent;
  } cases[] = {
      {"look-up not answered", nullptr, 28, 1},
      {"number 20", Server(20, InfoBlock()), 15, 1},
      {"information request not answered", Server(5), 28, 2},
      {"information reply to another sequence",
       [](const Bytes& r) -> std::vector<Bytes> {
         // The look-up is answered properly so that the call reaches the information request. Only
         // that second reply has the wrong sequence.
         if (OutCode(r) == 245) return {AnswerU32(r, 5)};
         return {Inbound(234, OutSequence(r) + 1, InfoBlock())};
       },
       28, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    capture.Reset();
    ClearRecorders();
    capture.SetResponder(c.responder);
    std::array<uint8_t, kInfoBytes + 1> info;
    info.fill(kSentinelByte);
    EXPECT_EQ(CxPluginGetInfo(CX_TEXT("Stars"), info.data()), c.code);
    EXPECT_EQ(capture.Count(), c.framesSent);
    for (const uint8_t b : info) ASSERT_EQ(b, kSentinelByte);
    EXPECT_EQ(errorCalls.Values(), std::vector<int32_t>{c.code}) << "reported once";
  }
}

// ---- projectors: values passed through unchecked

TEST_F(PluginMessages, ProjectorReplySendsItsThreeValuesLast) {
  const Bytes f = SentBy([] { return CxProjectorReply(kMinInt, -2, kMaxInt); });
  ASSERT_EQ(f.size(), 44u);
  ExpectPayload(f, 165, 28, {I32Field(32, kMinInt), I32Field(36, -2), I32Field(40, kMaxInt)});
  // The raw bytes are compared as well, which pins the little-endian order without relying on the
  // field helpers: -2 must appear as FE FF FF FF.
  EXPECT_EQ(Bytes(f.end() - 12, f.end()),
            (Bytes{0x00, 0x00, 0x00, 0x80, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}));
}

TEST_F(PluginMessages, ProjectorPayloads) {
  ExpectPayload(SentBy([] { return CxProjectorActiveInTree(-7, 70000); }), 168, 24,
                {I32Field(32, -7), I32Field(36, 70000)});

  // The 16-bit value at 36 moves the text to 38, so 256 characters end at 38 + 512 + 2 = 552, the
  // whole frame. That is one character fewer than the plug-in command takes.
  const Text text256 = Repeat(CX_TEXT('p'), 256);
  const struct {
    const char* name;
    int16_t value;
    Text text;
  } messages[] = {
      {"short text", -3, CX_TEXT("lamp on")},
      {"text of 256", std::numeric_limits<int16_t>::max(), text256},
      {"empty text", std::numeric_limits<int16_t>::min(), CX_TEXT("")},
  };
  for (const auto& m : messages) {
    SCOPED_TRACE(m.name);
    const Bytes f = SentBy([&] { return CxProjectorMessage(123456, m.value, m.text.c_str()); });
    ExpectTextPayload(f, 167, 536, {I32Field(32, 123456), I16Field(36, m.value)}, 38, m.text);
  }

  const Text text257 = Repeat(CX_TEXT('p'), 257);
  ExpectRefused({{"CxProjectorMessage, text of 257", [&] { return CxProjectorMessage(1, 2, text257.c_str()); }, 28}});
}

// The arguments are ones the functions accept, so the reported failure comes from the send and not
// from a check on the values.
TEST_F(PluginMessages, ProjectorFramesThatCannotBeSentAreReported) {
  ExpectSendFailureReported({
      {"CxProjectorReply", [] { return CxProjectorReply(1, 2, 3); }},
      {"CxProjectorMessage", [] { return CxProjectorMessage(1, 2, CX_TEXT("x")); }},
      {"CxProjectorActiveInTree", [] { return CxProjectorActiveInTree(1, 2); }},
  });
}

}  // namespace
}  // namespace cxtest
