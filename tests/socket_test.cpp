// The link over TCP. This executable exports no "ReceiveFromClient", so
// without a connection there is no transport at all. Most tests talk to the
// loopback fake server; the Cxsim tests run the stand-in server program.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>

#include "link/link.h"
#include "support/expect_frames.h"
#include "support/fake_server.h"
#include "support/net.h"
#include "support/recorders.h"
#include "support/sim_process.h"
#include "support/wait.h"
#include "support/window.h"

namespace cxtest {
namespace {

constexpr uint32_t kErrorMessage = 0x8001;
constexpr uint32_t kDisconnectMessage = 0x8004;
constexpr int32_t kMessageMessage = 0x8011;
constexpr int32_t kCommandMessage = 0x8012;
constexpr int32_t kProcessMessage = 0x8013;
const WindowRecord kDisconnectRecord{kDisconnectMessage, 0, 0, 0};
// Long enough for a second announcement, or a reconnect, to show up.
constexpr auto kQuiet = 200ms;

// A host whose narrow form is 260 bytes, one more than fits with its
// terminator: UTF-8 on POSIX, the ANSI code page on Windows (one byte per
// ASCII unit there, whatever the code page).
#if defined(_WIN32)
const Text kOverlongHost = Repeat(CX_TEXT('a'), 260);
#else
const Text kOverlongHost = Repeat(CX_TEXT('\u00e9'), 130);
#endif

std::vector<Text> TakeMessages() {
  std::vector<Text> texts;
  while (const CxChar* t = CxGetMessage()) texts.emplace_back(t);
  return texts;
}

// A port on loopback that refuses connections: bound, never listening.
class RefusingPort {
 public:
  RefusingPort() : socket_(net::BoundLoopback(false, port_)) {}
  ~RefusingPort() { net::Close(socket_); }
  uint16_t port() const { return port_; }

 private:
  uint16_t port_ = 0;
  net::Socket socket_;
};

// Holds one request just before it takes its turn, until released: the
// library calls the hook on every request, and only the thread that asked
// for it is held. One hold at a time.
class TurnHold {
 public:
  TurnHold() {
    current_ = this;
    cx::SetTurnHook(&TurnHold::Hook);
  }
  ~TurnHold() {
    Release();
    cx::SetTurnHook(nullptr);
    current_ = nullptr;
  }
  TurnHold(const TurnHold&) = delete;
  TurnHold& operator=(const TurnHold&) = delete;

  // The calling thread's next request is held.
  static void HoldThisThread() { holdHere_ = true; }
  bool WaitUntilHeld() const {
    return WaitFor([this] { return held_.load(); });
  }
  void Release() { released_ = true; }

 private:
  static void Hook() {
    if (!holdHere_) return;
    holdHere_ = false;
    TurnHold& h = *current_;
    h.held_ = true;
    // Bounded, so a test that never releases fails instead of hanging.
    WaitFor([&h] { return h.released_.load(); }, 60s);
  }

  static inline TurnHold* current_ = nullptr;
  static inline thread_local bool holdHere_ = false;
  std::atomic<bool> held_{false};
  std::atomic<bool> released_{false};
};

// The ways a reconnect after a time-out can end, and what becomes of a
// request that waited behind it: with plug-in number 5 it is answered (7),
// with 20 the reconnect fails and so does the request (28).
struct ReconnectCase {
  const char* name;
  uint32_t reconnectNumber;
  int32_t waitingResult;
};
constexpr ReconnectCase kReconnectCases[] = {
    {"the reconnect succeeds", 5, 7},
    {"the reconnect fails", 20, 28},
};

class SocketLink : public ::testing::Test {
 protected:
  void SetUp() override { ResetLink(); }
  void TearDown() override {
    ResetLink();
    EXPECT_EQ(server.MalformedBytes(), 0u) << "the library sent bytes that are not frames";
  }
  int32_t Connect(const Text& name = CX_TEXT("Dome")) {
    return CxConnect(CX_TEXT("127.0.0.1"), server.port(), name.c_str());
  }
  void WatchErrors() {
    CxNotifyOnError(errorWindow.handle(), kErrorMessage);
    CxCallbackOnError(RecordError);
    errorPostProbe = &errorWindow;
  }
  void WatchDisconnect() {
    CxNotifyOnDisconnect(disconnectWindow.handle(), kDisconnectMessage);
    CxCallbackOnDisconnect(RecordDisconnect);
  }
  void ExpectNothingReported() {
    EXPECT_EQ(errorCalls.Count(), 0u);
    EXPECT_FALSE(errorWindow.Next());
  }
  // Answers 244 with value, echoing the request's sequence moved by shift.
  void Answer244(uint32_t value, uint32_t shift = 0) {
    server.SetResponder(
        [=](const Bytes& f) { return OutCode(f) == 244 ? ReplyU32(244, OutSequence(f) + shift, value) : Bytes{}; });
  }

  // Connects afresh with plug-in number 3 on the connection numbered old;
  // "Mars" is answered with 7, anything else never, and the reconnect gets
  // the case's number. Returns what the connect returned.
  int32_t ConnectFor(const ReconnectCase& c, std::size_t& old) {
    server.SetResponder(
        [](const Bytes& f) { return OutCode(f) == 244 && U16At(f, 36) == 'M' ? AnswerU32(f, 7) : Bytes{}; });
    ResetLink();
    WatchErrors();
    old = server.Connections();
    server.AnswerConnectWith(3);
    const int32_t result = Connect();
    server.AnswerConnectWith(c.reconnectNumber);
    return result;
  }

  // Once the timed-out request ("Silent", 28) and the waiting one ("Mars")
  // have both returned: the waiting one never went out on the old
  // connection; when the reconnect succeeded it went out on the new one
  // with the new plug-in number and the sequence after the reconnect's own;
  // when it failed it was not sent and spent no sequence.
  void ExpectWaitingRequestFollowedTheReconnect(std::size_t old, const ReconnectCase& c) {
    EXPECT_EQ(errorCalls.Count(), c.waitingResult == 28 ? 2u : 1u);
    EXPECT_EQ(server.FramesWithCode(old, 244).size(), 1u) << "the waiting request went out on the old connection";
    ASSERT_TRUE(server.WaitForFrames(old + 1, 240));
    const uint32_t reconnectSequence = OutSequence(server.FramesWithCode(old + 1, 240)[0]);
    const auto requests = server.FramesWithCode(old + 1, 244);
    if (c.waitingResult == 7) {
      ASSERT_EQ(requests.size(), 1u);
      ExpectHead(requests[0], 244, static_cast<int32_t>(c.reconnectNumber));
      EXPECT_EQ(TextAt(requests[0], 36), CX_TEXT("Mars"));
      EXPECT_EQ(OutSequence(requests[0]), reconnectSequence + 1);
    } else {
      EXPECT_TRUE(requests.empty()) << "the waiting request went out after the reconnect failed";
      ASSERT_EQ(CxSendCommand(CX_TEXT("next")), 0);
      ASSERT_TRUE(server.WaitForFrames(old + 1, 241));
      EXPECT_EQ(OutSequence(server.FramesWithCode(old + 1, 241)[0]), reconnectSequence + 1);
    }
  }

  FakeServer server;
  NotifyWindow errorWindow;
  NotifyWindow disconnectWindow;
};

// ---- no transport

TEST_F(SocketLink, WithoutAnyTransportCommandsFailWith28ReportedOnce) {
  WatchErrors();
  EXPECT_EQ(CxSendCommand(CX_TEXT("x")), 28);
  EXPECT_EQ(errorWindow.Next(), (WindowRecord{kErrorMessage, 0, 0, 28}));
  EXPECT_FALSE(errorWindow.Next());
  EXPECT_EQ(errorCalls.Values(), std::vector<int32_t>{28});
  EXPECT_EQ(errorPostedFirst.Values(), std::vector<int32_t>{1});
}

// ---- CxConnect

TEST_F(SocketLink, ConnectSendsTheNameAndLaterFramesCarryTheGivenNumber) {
  WatchErrors();
  server.AnswerConnectWith(7);
  for (const Text& name : {Text(CX_TEXT("Dome")), Repeat(CX_TEXT('n'), 51)}) {
    SCOPED_TRACE(name.size());
    cx::SetPluginNumberValue(0);
    ASSERT_EQ(Connect(name), 0);
    const std::size_t conn = server.Connections() - 1;
    const auto connects = server.FramesWithCode(conn, 240);
    ASSERT_EQ(connects.size(), 1u);
    ASSERT_EQ(connects[0].size(), 136u);
    ExpectHead(connects[0], 240, 0);
    EXPECT_EQ(TextAt(connects[0], 32), name);
    EXPECT_TRUE(ZeroFrom(connects[0], 32 + 2 * name.size(), 136));

    ASSERT_EQ(CxSendCommand(CX_TEXT("x")), 0);
    ASSERT_TRUE(server.WaitForFrames(conn, 241));
    ExpectHead(server.FramesWithCode(conn, 241)[0], 241, 7);
  }
  ExpectNothingReported();
}

TEST_F(SocketLink, PluginNumber19IsAccepted20GivesResult35AndKeepsTheConnection) {
  WatchErrors();
  const struct {
    uint32_t answer;
    int32_t result;
    int32_t pluginAfter;
  } cases[] = {{19, 0, 19}, {20, 35, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    cx::SetPluginNumberValue(4);
    server.AnswerConnectWith(c.answer);
    EXPECT_EQ(Connect(), c.result);
    const std::size_t conn = server.Connections() - 1;
    ASSERT_EQ(CxSendCommand(CX_TEXT("after")), 0) << "the TCP connection stays";
    ASSERT_TRUE(server.WaitForFrames(conn, 241));
    ExpectHead(server.FramesWithCode(conn, 241)[0], 241, c.pluginAfter);
  }
  ExpectNothingReported();
}

TEST_F(SocketLink, UnreachableHostGives34WithoutReport) {
  WatchErrors();
  const RefusingPort refusing;
  const struct {
    const char* name;
    Text host;
    int32_t port;
  } cases[] = {
      {"empty host", CX_TEXT(""), server.port()},
      {"unresolvable host", CX_TEXT("no-such-host.invalid"), server.port()},
      {"refused port", CX_TEXT("127.0.0.1"), refusing.port()},
      {"host of 260 narrow bytes", kOverlongHost, server.port()},
  };
  for (const auto& c : cases) EXPECT_EQ(CxConnect(c.host.c_str(), c.port, CX_TEXT("Dome")), 34) << c.name;
  EXPECT_EQ(server.Connections(), 0u);
  ExpectNothingReported();
}

TEST_F(SocketLink, OverlongHostOrClientNameLeavesTheConnectionAlone) {
  ASSERT_EQ(Connect(), 0);
  WatchDisconnect();
  WatchErrors();
  const struct {
    const char* name;
    Text host;
    Text client;
    int32_t result;
  } cases[] = {
      {"host of 260 narrow bytes", kOverlongHost, CX_TEXT("Dome"), 34},
      {"client name of 52 characters", CX_TEXT("127.0.0.1"), Repeat(CX_TEXT('n'), 52), 28},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CxConnect(c.host.c_str(), server.port(), c.client.c_str()), c.result);
    const std::size_t before = server.FramesWithCode(0, 241).size();
    ASSERT_EQ(CxSendCommand(CX_TEXT("still here")), 0);
    EXPECT_TRUE(server.WaitForFrames(0, 241, before + 1));
  }
  EXPECT_EQ(server.Connections(), 1u);
  EXPECT_EQ(disconnectCalls.Count(), 0u);
  EXPECT_FALSE(disconnectWindow.Next());
  ExpectNothingReported();
}

TEST_F(SocketLink, UnansweredConnectFailsWith28AfterTheTimeoutWithoutReconnecting) {
  ASSERT_EQ(Connect(), 0);  // saved values a reconnect could use
  WatchErrors();
  server.AnswerConnectWith(std::nullopt);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Connect(), 28);
  const long long elapsed = MsSince(start);
  EXPECT_GE(elapsed, 4900);
  EXPECT_LT(elapsed, 8000);
  EXPECT_FALSE(server.WaitForConnections(3, kQuiet)) << "a reconnect was started";
  EXPECT_EQ(server.Connections(), 2u);
  EXPECT_EQ(server.FramesWithCode(1, 240).size(), 1u);
  ExpectNothingReported();
}

// ---- the receive path

class Receiving : public SocketLink {
 protected:
  void SetUp() override {
    SocketLink::SetUp();
    ASSERT_EQ(Connect(), 0);
    CxCallbackOnMessage(RecordMessage);
  }
  static bool MessagesReach(std::size_t n) {
    return WaitFor([=] { return messageCalls.Count() >= n; });
  }
};

TEST_F(Receiving, FrameSentOneBytePerSegmentIsDispatchedOnce) {
  ASSERT_TRUE(server.SendBytewise(0, InboundText(134, CX_TEXT("pieces")), 1ms));
  ASSERT_TRUE(server.Send(0, InboundText(134, CX_TEXT("end"))));
  ASSERT_TRUE(MessagesReach(2));
  EXPECT_EQ(TakeMessages(), (std::vector<Text>{CX_TEXT("pieces"), CX_TEXT("end")}));
  EXPECT_EQ(messageCalls.Count(), 2u);
}

TEST_F(Receiving, TwoFramesInOneSegmentAreDispatchedInOrder) {
  ASSERT_TRUE(server.Send(0, Concat({InboundText(134, CX_TEXT("one")), InboundText(134, CX_TEXT("two"))})));
  ASSERT_TRUE(MessagesReach(2));
  EXPECT_EQ(TakeMessages(), (std::vector<Text>{CX_TEXT("one"), CX_TEXT("two")}));
}

// Each callback takes the next record off one window that all three events
// post to: the records it finds say that every post came before its own
// callback, in the order the frames came, also when one receive brings them
// all.
std::atomic<NotifyWindow*> postWindow{nullptr};
CallLog postedBefore;
void TakePostedRecord() {
  const auto r = postWindow.load()->Next();
  postedBefore.Add(r ? static_cast<int32_t>(r->message) : 0);
}
void CXCALLBACK PostedBeforeMessage() { TakePostedRecord(); }
void CXCALLBACK PostedBeforeCommand() { TakePostedRecord(); }
void CXCALLBACK PostedBeforeTick(int32_t) { TakePostedRecord(); }

TEST_F(Receiving, EveryPostComesBeforeItsCallbackInTheOrderOfTheFrames) {
  NotifyWindow window;
  postWindow = &window;
  postedBefore.Clear();
  CxNotifyOnMessage(window.handle(), kMessageMessage);
  CxNotifyOnCommand(window.handle(), kCommandMessage);
  ASSERT_EQ(CxNotifyOnProcess(window.handle(), kProcessMessage, 1), 0);
  CxCallbackOnMessage(PostedBeforeMessage);
  CxCallbackOnCommand(PostedBeforeCommand);
  ASSERT_EQ(CxCallbackOnProcess(PostedBeforeTick, 1), 0);
  const Bytes tick = InboundF64(242, 0.5);
  ASSERT_TRUE(server.Send(0, Concat({InboundText(134, CX_TEXT("a")), InboundText(156, CX_TEXT("b")), tick,
                                     InboundText(134, CX_TEXT("c")), tick})));
  ASSERT_TRUE(WaitFor([] { return postedBefore.Count() >= 5; }));
  EXPECT_EQ(postedBefore.Values(), (std::vector<int32_t>{kMessageMessage, kCommandMessage, kProcessMessage,
                                                         kMessageMessage, kProcessMessage}));
  EXPECT_FALSE(window.Next(kQuiet)) << "one record for each event";
  CxCallbackOnMessage(nullptr);
  CxCallbackOnCommand(nullptr);
  CxCallbackOnProcess(nullptr, 0);
}

TEST_F(Receiving, StrayByteInsideTheSyncIsSkipped) {
  const Bytes frame = InboundText(134, CX_TEXT("sync"));
  // A5 00 A5 55 AA, then the rest of the frame.
  ASSERT_TRUE(server.Send(0, Concat({Bytes{0xA5, 0x00}, Bytes(frame.begin() + 1, frame.end())})));
  ASSERT_TRUE(MessagesReach(1));
  EXPECT_EQ(TakeMessages(), std::vector<Text>{CX_TEXT("sync")});
}

TEST_F(Receiving, ImpossibleLengthIsDroppedAndTheNextFrameArrives) {
  const uint32_t lengths[] = {0, 15, 8193, 0xFFFFFFFFu};
  std::size_t expected = 0;
  for (const uint32_t length : lengths) {
    SCOPED_TRACE(length);
    Bytes bad;
    PutU32(bad, 0, kSync);
    PutU32(bad, 4, length);
    const Text text = CX_TEXT("after ") + Text(1, static_cast<CxChar>(CX_TEXT('0') + expected));
    ASSERT_TRUE(server.Send(0, Concat({bad, InboundText(134, text)})));
    ASSERT_TRUE(MessagesReach(++expected));
    EXPECT_EQ(TakeMessages(), std::vector<Text>{text});
  }
}

// ---- request and reply

TEST_F(SocketLink, RequestGetsTheReplyWithItsSequence) {
  WatchErrors();
  ASSERT_EQ(Connect(), 0);
  Answer244(4711);
  EXPECT_EQ(cx::ObjectNumberByName(CX_TEXT("Mars")), 4711);
  const auto requests = server.FramesWithCode(0, 244);
  ASSERT_EQ(requests.size(), 1u);
  ASSERT_EQ(requests[0].size(), 140u);
  EXPECT_EQ(I32At(requests[0], 32), 1);
  EXPECT_EQ(TextAt(requests[0], 36), CX_TEXT("Mars"));
  ExpectNothingReported();
}

TEST_F(SocketLink, ReplyWithAnotherSequenceFailsAtOnceWithoutReconnecting) {
  WatchErrors();
  ASSERT_EQ(Connect(), 0);
  Answer244(4711, 1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(cx::ObjectNumberByName(CX_TEXT("Mars")), 28);
  EXPECT_LT(MsSince(start), 2500) << "it waited for the time-out";
  EXPECT_EQ(errorCalls.Values(), std::vector<int32_t>{28});
  EXPECT_EQ(server.Connections(), 1u);
  ASSERT_EQ(CxSendCommand(CX_TEXT("still here")), 0);
  EXPECT_TRUE(server.WaitForFrames(0, 241));
}

TEST_F(SocketLink, StrayReplyWhileNoRequestWaitsIsIgnored) {
  ASSERT_EQ(Connect(), 0);
  CxCallbackOnMessage(RecordMessage);
  // Carries the very sequence the next request will get, and a wrong value.
  const uint32_t next = OutSequence(server.FramesWithCode(0, 240)[0]) + 1;
  ASSERT_TRUE(server.Send(0, Concat({ReplyU32(244, next, 99), InboundText(134, CX_TEXT("marker"))})));
  ASSERT_TRUE(WaitFor([] { return messageCalls.Count() >= 1; }));  // the stray was dispatched before it
  Answer244(7);
  EXPECT_EQ(cx::ObjectNumberByName(CX_TEXT("Mars")), 7);
  EXPECT_EQ(OutSequence(server.FramesWithCode(0, 244)[0]), next);
}

TEST_F(SocketLink, UnansweredRequestTimesOutReconnectsAndItsLateReplyIsNeverSeen) {
  WatchErrors();
  server.AnswerConnectWith(3);
  ASSERT_EQ(Connect(CX_TEXT("Dome")), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(cx::ObjectNumberByName(CX_TEXT("Mars")), 28);
  const long long elapsed = MsSince(start);
  EXPECT_GE(elapsed, 4900);
  EXPECT_LT(elapsed, 9000);
  EXPECT_EQ(errorCalls.Values(), std::vector<int32_t>{28});

  // Reconnected with the saved host, port and name; the old connection is gone.
  ASSERT_TRUE(server.WaitForFrames(1, 240));
  EXPECT_EQ(TextAt(server.FramesWithCode(1, 240)[0], 32), CX_TEXT("Dome"));
  EXPECT_TRUE(WaitFor([&] { return server.ClosedByClient(0); }));

  // The late reply goes to the replaced connection; the next request gets its own.
  server.Send(0, AnswerU32(server.FramesWithCode(0, 244)[0], 99));
  Answer244(7);
  EXPECT_EQ(cx::ObjectNumberByName(CX_TEXT("Mars")), 7);
  const auto requests = server.FramesWithCode(1, 244);
  ASSERT_EQ(requests.size(), 1u);
  ExpectHead(requests[0], 244, 3);
  EXPECT_EQ(server.Connections(), 2u);
}

// A request waiting its turn behind one that times out is not sent on the
// connection being replaced: it goes out on the new one once the reconnect
// succeeds and fails unsent when the reconnect fails.
TEST_F(SocketLink, RequestWaitingBehindATimeOutGoesOutOnTheNewConnection) {
  for (const auto& c : kReconnectCases) {
    SCOPED_TRACE(c.name);
    std::size_t old = 0;
    ASSERT_EQ(ConnectFor(c, old), 0);
    auto timesOut = std::async(std::launch::async, [] { return cx::ObjectNumberByName(CX_TEXT("Silent")); });
    ASSERT_TRUE(server.WaitForFrames(old, 244));
    auto waiting = std::async(std::launch::async, [] { return cx::ObjectNumberByName(CX_TEXT("Mars")); });
    EXPECT_EQ(timesOut.get(), 28);
    EXPECT_EQ(waiting.get(), c.waitingResult);
    ExpectWaitingRequestFollowedTheReconnect(old, c);
  }
}

// The same when the waiting request gets its turn only after the whole
// reconnect is over, having missed every moment it was under way: it is
// held before its turn from before the timed-out request is sent until that
// request has returned, its reconnect done.
TEST_F(SocketLink, RequestHeldThroughTheWholeReconnectStillFollowsItsOutcome) {
  for (const auto& c : kReconnectCases) {
    SCOPED_TRACE(c.name);
    std::size_t old = 0;
    ASSERT_EQ(ConnectFor(c, old), 0);
    TurnHold hold;
    auto waiting = std::async(std::launch::async, [] {
      TurnHold::HoldThisThread();
      return cx::ObjectNumberByName(CX_TEXT("Mars"));
    });
    EXPECT_TRUE(hold.WaitUntilHeld());
    auto timesOut = std::async(std::launch::async, [] { return cx::ObjectNumberByName(CX_TEXT("Silent")); });
    EXPECT_EQ(timesOut.get(), 28);
    hold.Release();
    EXPECT_EQ(waiting.get(), c.waitingResult);
    ExpectWaitingRequestFollowedTheReconnect(old, c);
  }
}

TEST_F(SocketLink, DisconnectFromAnotherThreadEndsAWaitingRequestAtOnce) {
  ASSERT_EQ(Connect(), 0);
  auto request = std::async(std::launch::async, [] { return cx::ObjectNumberByName(CX_TEXT("Mars")); });
  ASSERT_TRUE(server.WaitForFrames(0, 244));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(CxDisconnect(), 0);
  ASSERT_EQ(request.wait_for(3s), std::future_status::ready);
  EXPECT_EQ(request.get(), 28);
  EXPECT_LT(MsSince(start), 1000);
  EXPECT_FALSE(server.WaitForConnections(2, kQuiet)) << "an aborted request must not reconnect";
}

TEST_F(SocketLink, ConcurrentRequestsEachGetTheirOwnAnswer) {
  WatchErrors();
  ASSERT_EQ(Connect(), 0);
  // The answer is the first unit of the name asked for.
  server.SetResponder([](const Bytes& f) { return OutCode(f) == 244 ? AnswerU32(f, U16At(f, 36)) : Bytes{}; });
  auto ask = [](const CxChar* name) {
    int wrong = 0;
    for (int i = 0; i < 50; ++i)
      if (cx::ObjectNumberByName(name) != name[0]) ++wrong;
    return wrong;
  };
  auto a = std::async(std::launch::async, ask, CX_TEXT("A"));
  auto b = std::async(std::launch::async, ask, CX_TEXT("B"));
  EXPECT_EQ(a.get(), 0);
  EXPECT_EQ(b.get(), 0);
  ExpectNothingReported();
}

// ---- the end of a connection

TEST_F(SocketLink, PeerCloseIsAnnouncedOnceAndNothingReconnects) {
  ASSERT_EQ(Connect(), 0);
  WatchDisconnect();
  server.Close(0);
  EXPECT_EQ(disconnectWindow.Next(kPatience), kDisconnectRecord);
  ASSERT_TRUE(WaitFor([] { return disconnectCalls.Count() >= 1; }));
  EXPECT_FALSE(disconnectWindow.Next(kQuiet));
  EXPECT_EQ(disconnectCalls.Count(), 1u);

  WatchErrors();
  EXPECT_EQ(CxSendCommand(CX_TEXT("x")), 28);
  EXPECT_EQ(errorCalls.Values(), std::vector<int32_t>{28});
  EXPECT_FALSE(server.WaitForConnections(2, kQuiet));
  EXPECT_EQ(CxDisconnect(), 0);
  EXPECT_FALSE(disconnectWindow.Next());
  EXPECT_EQ(disconnectCalls.Count(), 1u);
}

TEST_F(SocketLink, DisconnectWhileNotConnectedAnnouncesNothing) {
  WatchDisconnect();
  EXPECT_EQ(CxDisconnect(), 0);
  EXPECT_FALSE(disconnectWindow.Next());
  EXPECT_EQ(disconnectCalls.Count(), 0u);
}

TEST_F(SocketLink, DisconnectRegistrationBelongsToTheConnectionItWasMadeOn) {
  WatchDisconnect();  // before the connection: not its registration
  ASSERT_EQ(Connect(), 0);
  EXPECT_EQ(CxDisconnect(), 0);
  EXPECT_FALSE(disconnectWindow.Next());
  EXPECT_EQ(disconnectCalls.Count(), 0u);

  ASSERT_EQ(Connect(), 0);
  WatchDisconnect();
  EXPECT_EQ(CxDisconnect(), 0);
  EXPECT_EQ(disconnectWindow.Next(), kDisconnectRecord);
  EXPECT_FALSE(disconnectWindow.Next());
  EXPECT_EQ(disconnectCalls.Count(), 1u);
  EXPECT_TRUE(WaitFor([&] { return server.ClosedByClient(1); }));
  EXPECT_EQ(CxDisconnect(), 0);
  EXPECT_FALSE(disconnectWindow.Next());
  EXPECT_EQ(disconnectCalls.Count(), 1u);
}

std::atomic<bool> holding{false};
std::atomic<bool> releaseHold{false};
void CXCALLBACK HoldReceiveThread() {
  holding = true;
  WaitFor([] { return releaseHold.load(); }, 10s);
}

TEST_F(SocketLink, WritingAfterThePeerVanishedRaisesNoSignal) {
#if defined(SIGPIPE)  // Windows has no such signal: there only the failing writes are checked
  struct sigaction current {};
  ASSERT_EQ(sigaction(SIGPIPE, nullptr, &current), 0);
  ASSERT_EQ(current.sa_handler, SIG_DFL) << "this test needs SIGPIPE's default action";
#endif
  holding = false;
  releaseHold = false;
  struct Release {
    ~Release() { releaseHold = true; }  // also when an assertion ends the test early
  } release;
  ASSERT_EQ(Connect(), 0);
  // Held in a callback, the receive thread cannot notice the close, so the
  // writes below reach the dead socket.
  CxCallbackOnMessage(HoldReceiveThread);
  ASSERT_TRUE(server.Send(0, InboundText(134, CX_TEXT("hold"))));
  ASSERT_TRUE(WaitFor([] { return holding.load(); }));
  server.Close(0);
  ASSERT_TRUE(WaitFor([&] { return server.Ended(0); }));
  EXPECT_TRUE(WaitFor([] { return CxSendCommand(CX_TEXT("into the void")) == 28; }))
      << "writes to a closed socket kept succeeding";
}

// ---- callbacks that call back into the library

enum class Reentry { SendCommand, GetMessage, Disconnect, Connect };
std::atomic<Reentry> reentry{Reentry::SendCommand};
std::atomic<uint16_t> reentryPort{0};
std::atomic<bool> reentryDone{false};
std::atomic<int32_t> reentryResult{-1};

void CXCALLBACK ReenterFromMessage() {
  if (reentryDone) return;
  int32_t r = -1;
  switch (reentry.load()) {
    case Reentry::SendCommand:
      r = CxSendCommand(CX_TEXT("from the callback"));
      break;
    case Reentry::GetMessage: {
      const CxChar* t = CxGetMessage();
      r = t && Text(t) == CX_TEXT("go") ? 0 : 1;
      break;
    }
    case Reentry::Disconnect:
      r = CxDisconnect();
      break;
    case Reentry::Connect:
      r = CxConnect(CX_TEXT("127.0.0.1"), reentryPort, CX_TEXT("again"));
      break;
  }
  reentryResult = r;
  reentryDone = true;
}

TEST_F(SocketLink, MessageCallbackMayCallBackIntoTheLibrary) {
  const struct {
    const char* name;
    Reentry call;
  } cases[] = {{"CxSendCommand", Reentry::SendCommand},
               {"CxGetMessage", Reentry::GetMessage},
               {"CxDisconnect", Reentry::Disconnect},
               {"CxConnect to the same server", Reentry::Connect}};
  reentryPort = server.port();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t conn = server.Connections();
    ASSERT_EQ(Connect(), 0);
    reentry = c.call;
    reentryDone = false;
    reentryResult = -1;
    CxCallbackOnMessage(ReenterFromMessage);
    ASSERT_TRUE(server.Send(conn, InboundText(134, CX_TEXT("go"))));
    ASSERT_TRUE(WaitFor([] { return reentryDone.load(); }, 3s)) << "watchdog: the callback did not complete";
    EXPECT_EQ(reentryResult, 0);
    switch (c.call) {
      case Reentry::SendCommand:
        EXPECT_TRUE(server.WaitForFrames(conn, 241));
        break;
      case Reentry::GetMessage:
        break;
      case Reentry::Disconnect:
        EXPECT_TRUE(WaitFor([&] { return server.ClosedByClient(conn); }));
        break;
      case Reentry::Connect:
        EXPECT_TRUE(server.WaitForFrames(conn + 1, 240));
        EXPECT_TRUE(WaitFor([&] { return server.ClosedByClient(conn); }));
        break;
    }
    CxCallbackOnMessage(nullptr);
    CxDisconnect();
    while (CxGetMessage()) {
    }
  }
}

// ---- end to end against the stand-in server program
// (a Linux program: the Windows build tests its DLL against it separately)

#if !defined(_WIN32)
class Cxsim : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLink();
    std::string error;
    ASSERT_TRUE(sim.Start(CXSIM_PATH, kPatience, error)) << error;
    ASSERT_EQ(CxConnect(CX_TEXT("127.0.0.1"), sim.port(), CX_TEXT("e2e")), 0);
  }
  void TearDown() override { ResetLink(); }
  SimProcess sim;
};

TEST_F(Cxsim, FreeTextComesBackAsASystemMessage) {
  CxCallbackOnMessage(RecordMessage);
  ASSERT_EQ(CxSendCommand(CX_TEXT("hello dome")), 0);
  ASSERT_TRUE(WaitFor([] { return messageCalls.Count() >= 1; }));
  EXPECT_EQ(TakeMessages(), std::vector<Text>{CX_TEXT("hello dome")});
}

TEST_F(Cxsim, TickReachesTheProcessCallback) {
  ASSERT_EQ(CxCallbackOnProcess(RecordProcess, 1), 0);
  ASSERT_TRUE(sim.Control("tick 0 0.25"));
  ASSERT_TRUE(WaitFor([] { return processCalls.Count() >= 1; }));
  EXPECT_EQ(processCalls.Values(), std::vector<int32_t>{25000});
}

TEST_F(Cxsim, DropIsAnnouncedOnce) {
  NotifyWindow window;
  CxNotifyOnDisconnect(window.handle(), kDisconnectMessage);
  CxCallbackOnDisconnect(RecordDisconnect);
  ASSERT_TRUE(sim.Control("drop 0"));
  EXPECT_EQ(window.Next(kPatience), kDisconnectRecord);
  ASSERT_TRUE(WaitFor([] { return disconnectCalls.Count() >= 1; }));
  EXPECT_FALSE(window.Next(kQuiet));
  EXPECT_EQ(disconnectCalls.Count(), 1u);
}
#endif

}  // namespace
}  // namespace cxtest
