// The link through the in-process transport: this executable exports
// "ReceiveFromClient", so with no socket every outbound frame lands in the
// capture, and inbound frames are handed to ReceiveFromServer directly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "link/frame.h"
#include "link/link.h"
#include "support/capture_transport.h"
#include "support/expect_frames.h"
#include "support/recorders.h"
#include "support/window.h"

namespace cxtest {
namespace {

// Each number marks one kind of notification, so a record read from a window shows which
// registration posted it.
constexpr uint32_t kErrorMessage = 0x8001;
constexpr uint32_t kEventMessage = 0x8002;
constexpr uint32_t kProcessMessage = 0x8003;

// Fixture for tests that drive the link with no socket. The link's registrations, queues and the
// capture are shared by the whole process, so both are reset before and after each test; otherwise
// a text or callback left by one test would show up in the next.
class Capture : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLink();
    capture.Reset();
  }
  void TearDown() override {
    ResetLink();
    capture.Reset();
  }
  // Errors go to errorWindow and RecordError, which notes whether the post came first.
  void WatchErrors() {
    CxNotifyOnError(errorWindow.handle(), kErrorMessage);
    CxCallbackOnError(RecordError);
    // RecordError looks at this window when it is called, which is how errorPostedFirst gets its
    // entries. The pointer refers to a fixture member, so it is only good for the running test.
    errorPostProbe = &errorWindow;
  }
  // Hands a complete frame, header included, to the link as the host would and returns the link's
  // answer. The tests below expect 1 for a frame taken and 0 for one refused or a text dropped
  // from a full queue.
  static int32_t Deliver(const Bytes& frame) {
    return ReceiveFromServer(frame.data(), static_cast<int32_t>(frame.size()));
  }

  // The one instance that the exported function also writes to, held by reference; a copy would
  // see no frames.
  CaptureTransport& capture = CaptureTransport::Instance();
  NotifyWindow errorWindow;
};

// ---- frames and the free-text command

TEST_F(Capture, HeadAndSenderCarryThePluginNumber) {
  for (const int32_t plugin : {0, 7, 19}) {
    SCOPED_TRACE(plugin);
    // Without the reset, Frames()[0] would still be the frame of the first plugin number.
    capture.Reset();
    cx::SetPluginNumberValue(plugin);
    ASSERT_EQ(CxSendCommand(CX_TEXT("AB")), 0);
    ASSERT_EQ(capture.Count(), 1u);
    ExpectHead(capture.Frames()[0], 241, plugin);
  }
}

TEST_F(Capture, FreeTextPayloadIsTextAndTwoZeroUnits) {
  const struct {
    const char* name;
    Text text;
  } cases[] = {
      {"empty", CX_TEXT("")},
      {"two letters", CX_TEXT("AB")},
      {"units beyond ASCII pass unchanged", CX_TEXT("\u00e9\u20ac\U0001F600")},
      {"256 characters, the longest", Repeat(CX_TEXT('x'), 256)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    capture.Reset();
    ASSERT_EQ(CxSendCommand(c.text.c_str()), 0);
    ASSERT_EQ(capture.Count(), 1u);
    const Bytes f = capture.Frames()[0];
    // 16 bytes of header, 16 more before the text, then two bytes per unit with two zero units at
    // the end. "AB" gives 16 + 16 + 2 * 4 = 40 bytes, and the empty text still gives 36.
    ASSERT_EQ(f.size(), 16 + 16 + 2 * (c.text.size() + 2));
    ExpectHead(f, 241);
    EXPECT_EQ(TextAt(f, out::kArgs), c.text);
    EXPECT_TRUE(ZeroFrom(f, f.size() - 4, f.size()));
  }
}

TEST_F(Capture, FreeTextOf257CharactersIsRefusedReportedOnceAndNotSent) {
  WatchErrors();
  // 257 is one past the longest text accepted above. The refusal happens before the transport,
  // hence no captured frame, but it is reported through both channels like a failed send.
  EXPECT_EQ(CxSendCommand(Repeat(CX_TEXT('x'), 257).c_str()), 28);
  EXPECT_EQ(capture.Count(), 0u);
  EXPECT_EQ(errorCalls.Values(), std::vector<int32_t>{28});
  EXPECT_EQ(errorWindow.Next(), (WindowRecord{kErrorMessage, 0, 0, 28}));
  EXPECT_FALSE(errorWindow.Next());
}

TEST_F(Capture, SequenceAdvancesByOnePerFrameIncludingRefusedOnes) {
  ASSERT_EQ(CxSendCommand(CX_TEXT("a")), 0);
  // Refuse makes the host turn the frame down after the capture has recorded it, which is why
  // three frames are counted although the second call returns 28.
  capture.Refuse(true);
  EXPECT_EQ(CxSendCommand(CX_TEXT("b")), 28);
  capture.Refuse(false);
  ASSERT_EQ(CxSendCommand(CX_TEXT("c")), 0);
  const auto frames = capture.Frames();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(OutSequence(frames[1]), OutSequence(frames[0]) + 1);
  EXPECT_EQ(OutSequence(frames[2]), OutSequence(frames[0]) + 2);
}

// The limit is on the whole frame: 8176 bytes of payload plus the 16-byte header make 8192.
// SendFrame writes the number it took into the header passed in, so the number used by the refused
// frame can be read there although that frame never reaches the capture.
TEST_F(Capture, PayloadOf8176BytesIsSent8177IsRefusedAndUsesItsNumber) {
  Bytes payload(8177, 0x5A);
  cx::FrameHeader largest;
  ASSERT_TRUE(cx::SendFrame(largest, payload.data(), 8176));
  cx::FrameHeader tooLong;
  EXPECT_FALSE(cx::SendFrame(tooLong, payload.data(), 8177));
  EXPECT_EQ(tooLong.sequence, largest.sequence + 1);
  ASSERT_EQ(CxSendCommand(CX_TEXT("")), 0);

  const auto frames = capture.Frames();
  ASSERT_EQ(frames.size(), 2u);
  ASSERT_EQ(frames[0].size(), 8192u);
  EXPECT_EQ(U32At(frames[0], out::kLength), 8192u);
  EXPECT_EQ(OutSequence(frames[0]), largest.sequence);
  EXPECT_EQ(frames[0][16], 0x5A);
  // Offset 8191 is the last payload byte, 16 + 8175, so the payload is shown to arrive whole and
  // not cut at the limit.
  EXPECT_EQ(frames[0][8191], 0x5A);
  // The refused frame took largest.sequence + 1, so the next command carries + 2. The gap is
  // expected.
  EXPECT_EQ(OutSequence(frames[1]), largest.sequence + 2);
}

// ---- error reporting

TEST_F(Capture, FailureIsPostedThenCalledBackExactlyOnce) {
  WatchErrors();
  capture.Refuse(true);
  EXPECT_EQ(CxSendCommand(CX_TEXT("x")), 28);
  EXPECT_EQ(errorWindow.Next(), (WindowRecord{kErrorMessage, 0, 0, 28}));
  // An empty second read proves that the failure was posted once and not twice.
  EXPECT_FALSE(errorWindow.Next());
  EXPECT_EQ(errorCalls.Values(), std::vector<int32_t>{28});
  EXPECT_EQ(errorPostedFirst.Values(), std::vector<int32_t>{1}) << "the post must come before the callback";
}

TEST_F(Capture, ErrorRegistrationsAreReplacedAndRemoved) {
  NotifyWindow later;
  WatchErrors();
  // A second registration takes the place of the first; there is one error window at a time, not a
  // list.
  CxNotifyOnError(later.handle(), kErrorMessage + 1);
  capture.Refuse(true);
  EXPECT_EQ(CxSendCommand(CX_TEXT("x")), 28);
  EXPECT_FALSE(errorWindow.Next()) << "replaced window still posted to";
  EXPECT_EQ(later.Next(), (WindowRecord{kErrorMessage + 1, 0, 0, 28}));

  // A zero window and a null callback remove the registrations. The send afterwards still returns
  // 28, so the return value does not depend on anyone listening.
  CxNotifyOnError(0, kErrorMessage);
  CxCallbackOnError(nullptr);
  // The first failure was recorded too, because the callback was still set then; clearing it lets
  // the final count of 0 speak for the second failure alone.
  errorCalls.Clear();
  EXPECT_EQ(CxSendCommand(CX_TEXT("x")), 28);
  EXPECT_FALSE(later.Next());
  EXPECT_FALSE(errorWindow.Next());
  EXPECT_EQ(errorCalls.Count(), 0u);
}

TEST_F(Capture, ErrorStrings) {
  // 47 is the last code here with a text of its own. Codes outside the table, negative ones
  // included, must give the fallback text and never a null pointer.
  const struct {
    int32_t code;
    Text text;
  } cases[] = {
      {0, CX_TEXT("Command OK")},
      {28, CX_TEXT("Cannot process command")},
      {47, CX_TEXT("Alphablend values are not valid")},
      {48, CX_TEXT("Unknown Error detected!!!")},
      {-1, CX_TEXT("Unknown Error detected!!!")},
      {std::numeric_limits<int32_t>::min(), CX_TEXT("Unknown Error detected!!!")},
  };
  for (const auto& c : cases) {
    const CxChar* text = CxGetErrorString(c.code);
    ASSERT_NE(text, nullptr) << c.code;
    EXPECT_EQ(Text(text), c.text) << c.code;
  }
}

// ---- request and reply in-process: the host answers before it returns

TEST_F(Capture, RequestIsAnsweredBeforeTheHostReturns) {
  WatchErrors();
  // The responder runs inside the transport call, so the reply comes back while the request is
  // still being sent. The link must therefore be ready to match a reply before it hands the frame
  // to the host.
  capture.SetResponder(AnswerCode(244, 7));
  EXPECT_EQ(cx::ObjectNumberByName(CX_TEXT("Mars")), 7);

  ASSERT_EQ(capture.Count(), 1u);
  const Bytes f = capture.Frames()[0];
  // 32 bytes before the arguments, 4 for the form and 104 for the name: 52 units, that is 51
  // characters and a terminator.
  ASSERT_EQ(f.size(), 140u);
  ExpectHead(f, 244);
  EXPECT_EQ(I32At(f, 32), 1) << "query form";
  EXPECT_EQ(TextAt(f, 36), CX_TEXT("Mars"));
  // "Mars" takes 8 bytes from offset 36; the rest of the fixed name field, 44 to 139, must be zero
  // and not leftover memory.
  EXPECT_TRUE(ZeroFrom(f, 36 + 8, 140));
  // The reply was taken by ReceiveFromServer during the request, which the responder's recorded
  // result shows.
  EXPECT_EQ(capture.DeliveryResults(), std::vector<int32_t>{1});
  EXPECT_EQ(errorCalls.Count(), 0u);
}

TEST_F(Capture, FailedRequestReports28Once) {
  // 28 comes back in place of an object number in every case. framesSent tells where the failure
  // arises: a 52-character name does not fit the field and stops before the transport, while a
  // refused request is still captured.
  const struct {
    const char* name;
    CaptureTransport::Responder responder;
    bool refuse;
    Text objectName;
    std::size_t framesSent;
  } cases[] = {
      {"no reply", nullptr, false, CX_TEXT("Mars"), 1},
      {"reply to another sequence", AnswerCode(244, 7, 1), false, CX_TEXT("Mars"), 1},
      {"host refuses the request", AnswerCode(244, 7), true, CX_TEXT("Mars"), 1},
      {"name over 51 characters", AnswerCode(244, 7), false, Repeat(CX_TEXT('n'), 52), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    capture.Reset();
    // Each case expects exactly one error call, so the calls of the case before must go first.
    ClearRecorders();
    WatchErrors();
    capture.SetResponder(c.responder);
    capture.Refuse(c.refuse);
    EXPECT_EQ(cx::ObjectNumberByName(c.objectName.c_str()), 28);
    EXPECT_EQ(errorCalls.Values(), std::vector<int32_t>{28});
    EXPECT_EQ(capture.Count(), c.framesSent);
    // Drains the posted error so that the next case starts with an empty window.
    while (errorWindow.Next()) {
    }
  }
}

// ---- inbound frames handed in by the host

TEST_F(Capture, TextFramesAreQueuedAndAnnounced) {
  // One row holds the functions of one text queue, so the same steps check both. getOther reads
  // the opposite queue, to show that a frame's code picks one queue and leaves the other empty.
  struct Kind {
    const char* name;
    int32_t code;
    int32_t(CXAPI* notify)(CxWindow, uint32_t);
    int32_t(CXAPI* callback)(CxEventCallback);
    const CxChar*(CXAPI* get)();
    const CxChar*(CXAPI* getOther)();
    CxEventCallback recorder;
    CallLog* log;
  };
  const Kind kinds[] = {
      {"message", 134, CxNotifyOnMessage, CxCallbackOnMessage, CxGetMessage, CxGetCommand, RecordMessage,
       &messageCalls},
      {"command", 156, CxNotifyOnCommand, CxCallbackOnCommand, CxGetCommand, CxGetMessage, RecordCommand,
       &commandCalls},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    NotifyWindow window;
    k.notify(window.handle(), kEventMessage);
    k.callback(k.recorder);
    EXPECT_EQ(Deliver(InboundText(k.code, CX_TEXT("hello"))), 1);
    // The post carries no text, only the news that one is waiting; the receiver has to fetch it
    // with the getter.
    EXPECT_EQ(window.Next(), (WindowRecord{kEventMessage, 0, 0, 0}));
    EXPECT_FALSE(window.Next());
    EXPECT_EQ(k.log->Count(), 1u);
    EXPECT_EQ(k.getOther(), nullptr);
    const CxChar* text = k.get();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(Text(text), CX_TEXT("hello"));
    EXPECT_EQ(k.get(), nullptr);
    // The window is destroyed at the end of this pass, so its registration is removed first.
    k.notify(0, 0);
    k.callback(nullptr);
  }
}

TEST_F(Capture, InboundTextEndsAtItsTerminatorOrTheFrameAndIsCutTo255) {
  Bytes trailing;
  PutText(trailing, 0, CX_TEXT("hi"));
  // Two zero bytes end "hi" as one 16-bit unit; "jk" follows in the same frame and must not be
  // read.
  trailing.insert(trailing.end(), {0, 0, 'j', 0, 'k', 0});
  // U+1F600 as a surrogate pair, after 254 units (unit 255 is its first
  // half) and after 253 (the pair is units 254 and 255).
  const Text pair = {static_cast<CxChar>(0xD83D), static_cast<CxChar>(0xDE00)};
  const Text split = Repeat(CX_TEXT('a'), 254) + pair + CX_TEXT("tail");
  const Text whole = Repeat(CX_TEXT('a'), 253) + pair + CX_TEXT("tail");
  // Lambdas without captures convert to the plain function pointer of the fetch field, whatever
  // calling convention CXAPI adds to the getters.
  const auto message = [] { return CxGetMessage(); };
  const auto command = [] { return CxGetCommand(); };
  const struct {
    const char* name;
    Bytes frame;
    Text expected;
    const CxChar* (*fetch)();
  } cases[] = {
      {"no terminator: read to the frame's end", InboundText(134, CX_TEXT("hello"), false), CX_TEXT("hello"), message},
      {"bytes after the terminator are not read", Inbound(134, 0, trailing), CX_TEXT("hi"), message},
      {"300 units are cut to 255", InboundText(134, Repeat(CX_TEXT('a'), 300)), Repeat(CX_TEXT('a'), 255), message},
      {"empty", InboundText(134, CX_TEXT("")), CX_TEXT(""), message},
      {"a pair the cut would split is left out", InboundText(134, split), split.substr(0, 254), message},
      {"the same in a command text", InboundText(156, split), split.substr(0, 254), command},
      {"a pair that ends at unit 255 stays", InboundText(134, whole), whole.substr(0, 255), message},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each text is fetched in the pass that delivers it, so the queue is empty again and the next
    // fetch cannot return an older one.
    EXPECT_EQ(Deliver(c.frame), 1);
    const CxChar* text = c.fetch();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(Text(text), c.expected);
  }
}

TEST_F(Capture, ReceiveFromServerRefusesNullAndBadLengthsAndChangesNothing) {
  NotifyWindow window;
  CxNotifyOnMessage(window.handle(), kEventMessage);
  CxCallbackOnMessage(RecordMessage);
  const Bytes good = InboundText(134, CX_TEXT("never"));
  Bytes big = good;
  big.resize(8193, 0);
  // The header's length is made to agree with the size, so the frame is refused for exceeding 8192
  // bytes and not for a mismatch.
  PutU32(big, in::kLength, 8193);

  EXPECT_EQ(ReceiveFromServer(nullptr, 40), 0);
  // 15 is one byte short of a header, so not even the length field's frame could be complete.
  EXPECT_EQ(ReceiveFromServer(good.data(), 15), 0);
  EXPECT_EQ(ReceiveFromServer(good.data(), 0), 0);
  EXPECT_EQ(ReceiveFromServer(good.data(), -1), 0);
  EXPECT_EQ(ReceiveFromServer(big.data(), 8193), 0);

  // Refused input must leave no trace: nothing queued, called back, posted or sent in answer.
  EXPECT_EQ(CxGetMessage(), nullptr);
  EXPECT_EQ(messageCalls.Count(), 0u);
  EXPECT_FALSE(window.Next());
  EXPECT_EQ(capture.Count(), 0u);
}

// ---- queues

TEST_F(Capture, HundredthTextIsDroppedButAnnouncedThenStoredAgainAfterAFetch) {
  CxCallbackOnMessage(RecordMessage);
  // Numbers the texts with three digits, so 7 becomes "m007" and 101 becomes "m101"; a missing or
  // misplaced text is then easy to name.
  auto text = [](int i) {
    return CX_TEXT("m") + Text(1, static_cast<CxChar>(CX_TEXT('0') + i / 100)) +
           static_cast<CxChar>(CX_TEXT('0') + i / 10 % 10) + static_cast<CxChar>(CX_TEXT('0') + i % 10);
  };
  // 99 texts fill the queue. The window is registered only afterwards, so the single post read
  // below belongs to the hundredth.
  for (int i = 1; i <= 99; ++i) ASSERT_EQ(Deliver(InboundText(134, text(i))), 1) << i;

  NotifyWindow window;
  CxNotifyOnMessage(window.handle(), kEventMessage);
  // A full queue makes the call return 0, yet the window and the callback are still told. A
  // listener can therefore be called for a text it will not find.
  EXPECT_EQ(Deliver(InboundText(134, text(100))), 0);
  EXPECT_EQ(window.Next(), (WindowRecord{kEventMessage, 0, 0, 0}));
  EXPECT_EQ(messageCalls.Count(), 100u);

  ASSERT_NE(CxGetMessage(), nullptr);  // m001
  // The fetch of m001 freed one place, so m101 is stored behind m099 and m100 stays lost.
  EXPECT_EQ(Deliver(InboundText(134, text(101))), 1);
  for (int i = 2; i <= 99; ++i) {
    const CxChar* t = CxGetMessage();
    ASSERT_NE(t, nullptr) << i;
    EXPECT_EQ(Text(t), text(i));
  }
  const CxChar* last = CxGetMessage();
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(Text(last), text(101)) << "the dropped text must not be queued";
  EXPECT_EQ(CxGetMessage(), nullptr);
}

TEST_F(Capture, TextsComeOutInArrivalOrderAcrossWraps) {
  EXPECT_EQ(CxGetMessage(), nullptr);
  EXPECT_EQ(CxGetCommand(), nullptr);
  // One text in and one out, 250 times, is more than twice the 99 the queue holds, so its
  // positions must wrap. Neighbouring texts differ (27 gives "tB7", 28 gives "tC8"), so a stale
  // slot would be noticed.
  for (int i = 0; i < 250; ++i) {
    const Text t =
        CX_TEXT("t") + Text(1, static_cast<CxChar>(CX_TEXT('A') + i % 26)) + static_cast<CxChar>(CX_TEXT('0') + i % 10);
    ASSERT_EQ(Deliver(InboundText(156, t)), 1) << i;
    const CxChar* got = CxGetCommand();
    ASSERT_NE(got, nullptr) << i;
    ASSERT_EQ(Text(got), t) << i;
    ASSERT_EQ(CxGetCommand(), nullptr) << i;
  }
}

TEST_F(Capture, EachQueueHasItsOwnFetchBuffer) {
  ASSERT_EQ(Deliver(InboundText(134, CX_TEXT("message text"))), 1);
  ASSERT_EQ(Deliver(InboundText(156, CX_TEXT("command text"))), 1);
  // Both texts are fetched before either is compared. With a shared buffer the second fetch would
  // overwrite the text that the first pointer refers to.
  const CxChar* message = CxGetMessage();
  const CxChar* command = CxGetCommand();
  ASSERT_NE(message, nullptr);
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(Text(message), CX_TEXT("message text"));
  EXPECT_EQ(Text(command), CX_TEXT("command text"));
}

// ---- process ticks and their registration

TEST_F(Capture, ProcessTickIsScaledTruncatedAndSaturated) {
  NotifyWindow window;
  ASSERT_EQ(CxNotifyOnProcess(window.handle(), kProcessMessage, 1), 0);
  ASSERT_EQ(CxCallbackOnProcess(RecordProcess, 1), 0);
  // The tick is multiplied by 100000 and cut toward zero: 0.5 gives 50000, and -1.9e-5 gives -1.9
  // and so -1, not -2. 1e10 would be 1e15, beyond 32 bits, so it stops at the largest value; NaN
  // has no integer value and becomes 0.
  const struct {
    double tick;
    int32_t value;
  } cases[] = {
      {0.5, 50000},
      {-1.9e-5, -1},
      {1e10, std::numeric_limits<int32_t>::max()},
      {-1e10, std::numeric_limits<int32_t>::min()},
      {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tick);
    processCalls.Clear();
    EXPECT_EQ(Deliver(InboundF64(242, c.tick)), 1);
    EXPECT_EQ(window.Next(), (WindowRecord{kProcessMessage, 0, 0, c.value}));
    EXPECT_EQ(processCalls.Values(), std::vector<int32_t>{c.value});
  }
}

TEST_F(Capture, ProcessRegistrationSendsTheValueAsDouble) {
  NotifyWindow window;
  ASSERT_EQ(CxNotifyOnProcess(window.handle(), kProcessMessage, 5), 0);
  ASSERT_EQ(CxCallbackOnProcess(RecordProcess, -3), 0);
  const auto frames = capture.Frames();
  // Window and callback registration each send a frame of their own, in call order. The integer
  // travels as an 8-byte double at offset 32, which makes 40 bytes.
  ASSERT_EQ(frames.size(), 2u);
  for (const Bytes& f : frames) {
    ASSERT_EQ(f.size(), 40u);
    ExpectHead(f, 242);
  }
  EXPECT_EQ(F64At(frames[0], 32), 5.0);
  EXPECT_EQ(F64At(frames[1], 32), -3.0);
}

TEST_F(Capture, ProcessValueZeroRemovesTheCallbackAndIsStillSent) {
  ASSERT_EQ(CxCallbackOnProcess(RecordProcess, 1), 0);
  capture.Reset();
  // The value decides, not the pointer: 0 removes the callback even though a valid function is
  // passed. The frame still goes out, so the server hears of the change.
  ASSERT_EQ(CxCallbackOnProcess(RecordProcess, 0), 0);
  ASSERT_EQ(capture.Count(), 1u);
  const Bytes f = capture.Frames()[0];
  ASSERT_EQ(f.size(), 40u);
  ExpectHead(f, 242);
  EXPECT_TRUE(ZeroFrom(f, 32, 40)) << "0.0";
  EXPECT_EQ(Deliver(InboundF64(242, 0.5)), 1);
  EXPECT_EQ(processCalls.Count(), 0u);
}

TEST_F(Capture, ProcessRegistrationIsKeptWhenItCannotBeSent) {
  WatchErrors();
  NotifyWindow window;
  capture.Refuse(true);
  // The registration is stored even though the call returns 28, so a caller that sees the error
  // must still expect ticks. Each of the two calls reports its own failure.
  EXPECT_EQ(CxNotifyOnProcess(window.handle(), kProcessMessage, 1), 28);
  EXPECT_EQ(CxCallbackOnProcess(RecordProcess, 1), 28);
  EXPECT_EQ(errorCalls.Values(), (std::vector<int32_t>{28, 28}));
  capture.Refuse(false);
  EXPECT_EQ(Deliver(InboundF64(242, 0.5)), 1);
  EXPECT_EQ(window.Next(), (WindowRecord{kProcessMessage, 0, 0, 50000}));
  EXPECT_EQ(processCalls.Values(), std::vector<int32_t>{50000});
}

// ---- the server's plug-in information request (inbound 243)

void CXCALLBACK FillBuildDate(char* date, char* time) {
  std::strcpy(date, "Jan 02 2025");
  std::strcpy(time, "12:34:56");
}

// Builds the expected field: the text, then zeros up to 12 bytes. "12:34:56" leaves four zero
// bytes, so the comparison also covers the padding. The text must not exceed 12 bytes, or the copy
// would run past the buffer.
Bytes Field12(const char* text) {
  Bytes b(12, 0);
  std::memcpy(b.data(), text, std::strlen(text));
  return b;
}

TEST_F(Capture, PluginInfoRequestIsAnsweredWithANewSequence) {
  const struct {
    const char* name;
    CxBuildDateCallback callback;
    Bytes date;
    Bytes time;
  } cases[] = {
      {"no build-date callback: empty texts", nullptr, Bytes(12, 0), Bytes(12, 0)},
      {"the callback's texts", FillBuildDate, Field12("Jan 02 2025"), Field12("12:34:56")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    capture.Reset();
    CxCallbackGetBuildDate(c.callback);
    ASSERT_EQ(CxSendCommand(CX_TEXT("")), 0);  // to learn the current sequence
    EXPECT_EQ(Deliver(Inbound(243, 1234)), 1);

    const auto frames = capture.Frames();
    ASSERT_EQ(frames.size(), 2u);
    const Bytes& f = frames[1];
    // 32 bytes before the arguments, a 4-byte float, then 12 bytes each for date and time.
    ASSERT_EQ(f.size(), 60u);
    ExpectHead(f, 243);
    EXPECT_EQ(F32At(f, 32), 3.5f);
    EXPECT_EQ(Bytes(f.begin() + 36, f.begin() + 48), c.date);
    EXPECT_EQ(Bytes(f.begin() + 48, f.begin() + 60), c.time);
    EXPECT_EQ(OutSequence(f), OutSequence(frames[0]) + 1) << "its own number, not the request's 1234";
  }
}

TEST_F(Capture, PluginInfoAnswerThatCannotBeSentIsReported) {
  WatchErrors();
  capture.Refuse(true);
  // The request itself counts as handled, so the call returns 1; the failed answer shows up only
  // through the error report. The one captured frame is that refused answer.
  EXPECT_EQ(Deliver(Inbound(243, 1)), 1);
  EXPECT_EQ(capture.Count(), 1u);
  EXPECT_EQ(errorCalls.Values(), std::vector<int32_t>{28});
}

}  // namespace
}  // namespace cxtest
