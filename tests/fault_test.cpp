// The link under faults: peers that vanish in the middle of a frame, fall
// silent or send nonsense; callbacks that connect or disconnect while the
// library announces something; a thousand connections made and ended; and
// the stand-in server with every plug-in number taken.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <latch>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "link/link.h"
#include "support/expect_frames.h"
#include "support/fake_server.h"
#include "support/recorders.h"
#include "support/sim_process.h"
#include "support/wait.h"
#include "support/window.h"

namespace cxtest {
namespace {

constexpr uint32_t kDisconnectMessage = 0x8004;
const WindowRecord kDisconnectRecord{kDisconnectMessage, 0, 0, 0};
// Long enough for a second announcement, or a reconnect, to show up.
constexpr auto kQuiet = 200ms;
constexpr auto kTestLimit = 90s;

// Ends the process when a test hangs, naming it, so that a deadlock in the
// library fails the run instead of stalling it.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit) : thread_([this, limit] { Watch(limit); }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> g(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  void Watch(std::chrono::seconds limit) {
    std::unique_lock<std::mutex> l(mutex_);
    if (wake_.wait_for(l, limit, [this] { return done_; })) return;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::fprintf(stderr, "watchdog: %s did not finish within %lld s\n", test ? test->name() : "a test",
                 static_cast<long long>(limit.count()));
    std::abort();
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;  // last, so it starts once the rest exists
};

std::u16string Ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::vector<std::u16string> TakeMessages() {
  std::vector<std::u16string> texts;
  while (const CxChar* t = CxGetMessage()) texts.emplace_back(t);
  return texts;
}

// The first `length` bytes of a frame, its length field saying so.
Bytes Cut(const Bytes& frame, std::size_t length) {
  Bytes cut(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(length));
  PutU32(cut, in::kLength, static_cast<uint32_t>(length));
  return cut;
}

std::set<std::string> EntriesIn(const char* directory) {
  std::set<std::string> names;
  std::error_code ec;  // an entry can go while it is read
  for (const auto& e : std::filesystem::directory_iterator(directory, ec)) names.insert(e.path().filename());
  return names;
}

// The first line of a file, or nothing when it is gone.
std::string FirstLine(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// This process's descriptors (number -> what they are) and threads (id, name
// and state), one per line.
std::string DescribeProcess() {
  std::ostringstream out;
  out << "/proc/self/fd:\n";
  for (const std::string& fd : EntriesIn("/proc/self/fd")) {
    std::error_code ec;
    out << "  " << fd << " -> " << std::filesystem::read_symlink("/proc/self/fd/" + fd, ec).string() << "\n";
  }
  out << "/proc/self/task:\n";
  for (const std::string& tid : EntriesIn("/proc/self/task")) {
    // "id (name) state ...": the fields after the state are left out.
    const std::string stat = FirstLine("/proc/self/task/" + tid + "/stat");
    const std::size_t name = stat.rfind(')');
    out << "  " << (name == std::string::npos ? tid + " gone" : stat.substr(0, name + 3)) << "\n";
  }
  return out.str();
}

class Faults : public ::testing::Test {
 protected:
  void SetUp() override { ResetLink(); }
  void TearDown() override {
    ResetLink();
    EXPECT_EQ(server.MalformedBytes(), 0u) << "the library sent bytes that are not frames";
  }
  int32_t Connect(const char16_t* name = u"Dome") { return CxConnect(u"127.0.0.1", server.port(), name); }
  // The disconnect registration belongs to the connection it was made on.
  void WatchDisconnect() {
    CxNotifyOnDisconnect(disconnectWindow.handle(), kDisconnectMessage);
    CxCallbackOnDisconnect(RecordDisconnect);
  }
  void AnswerEvery244With(uint32_t value) {
    server.SetResponder([=](const Bytes& f) { return OutCode(f) == 244 ? AnswerU32(f, value) : Bytes{}; });
  }

  Watchdog watchdog{kTestLimit};  // first: it also covers the members' teardown
  FakeServer server;
  NotifyWindow disconnectWindow;
};

// ---- the peer goes away

TEST_F(Faults, PeerEndingInTheMiddleOfAFrameIsAnnouncedOnceEveryTime) {
  constexpr std::size_t kCycles = 200;
  CxCallbackOnMessage(RecordMessage);
  const Bytes unfinished = InboundText(134, u"never whole: the peer goes first");
  for (std::size_t i = 0; i < kCycles; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(Connect(), 0);
    WatchDisconnect();
    const std::u16string whole = u"cycle " + Ascii(std::to_string(i));
    ASSERT_TRUE(server.Send(i, InboundText(134, whole)));
    ASSERT_TRUE(WaitFor([&] { return messageCalls.Count() >= i + 1; }));
    // Cut anywhere: in the sync, in the length, in the body.
    const std::size_t keep = 1 + i % (unfinished.size() - 1);
    ASSERT_TRUE(server.Send(i, Bytes(unfinished.begin(), unfinished.begin() + static_cast<std::ptrdiff_t>(keep))));
    if (i % 2)
      server.Reset(i);
    else
      server.Close(i);
    ASSERT_EQ(disconnectWindow.Next(kPatience), kDisconnectRecord);
    ASSERT_TRUE(WaitFor([&] { return disconnectCalls.Count() >= i + 1; }));
    EXPECT_EQ(TakeMessages(), std::vector<std::u16string>{whole}) << "the cut frame was dispatched";
  }
  EXPECT_FALSE(disconnectWindow.Next(kQuiet)) << "an end was announced twice";
  EXPECT_EQ(disconnectCalls.Count(), kCycles);
  EXPECT_EQ(messageCalls.Count(), kCycles);

  // Nothing reconnected by itself; the next connection works as the first did.
  EXPECT_EQ(server.Connections(), kCycles);
  EXPECT_EQ(CxSendCommand(u"not connected"), 28);
  ASSERT_EQ(Connect(), 0);
  AnswerEvery244With(7);
  EXPECT_EQ(cx::ObjectNumberByName(u"Mars"), 7);
  ASSERT_TRUE(server.Send(kCycles, InboundText(134, u"still fine")));
  ASSERT_TRUE(WaitFor([&] { return messageCalls.Count() >= kCycles + 1; }));
  EXPECT_EQ(TakeMessages(), std::vector<std::u16string>{u"still fine"});
}

// Costs the full reply time-out. The late reply of a timed-out request is
// covered by the socket tests; here the peer keeps sending texts, which must
// neither stretch the wait nor stop while it lasts.
TEST_F(Faults, SilentButTalkativePeerTimesOutAndTheReconnectServesTheNextRequest) {
  server.AnswerConnectWith(3);
  ASSERT_EQ(Connect(u"Dome"), 0);
  WatchDisconnect();
  CxCallbackOnError(RecordError);
  CxCallbackOnMessage(RecordMessage);
  server.AnswerConnectWith(5);  // the reconnect is given another number

  std::jthread talker([&](std::stop_token stop) {
    for (int i = 0; i < 100 && !stop.stop_requested(); ++i) {
      if (!server.Send(0, InboundText(134, u"no answer, but talking"))) return;
      std::this_thread::sleep_for(100ms);
    }
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(cx::ObjectNumberByName(u"Mars"), 28);
  const long long elapsed = MsSince(start);
  talker.request_stop();
  EXPECT_GE(elapsed, 4900);
  EXPECT_LT(elapsed, 9000);
  EXPECT_GE(messageCalls.Count(), 20u) << "texts stopped arriving while the request waited";
  EXPECT_EQ(errorCalls.Values(), std::vector<int32_t>{28});

  // The replaced connection announced its end once; the new one was made
  // with the saved host, port and name.
  EXPECT_EQ(disconnectWindow.Next(kPatience), kDisconnectRecord);
  EXPECT_EQ(disconnectCalls.Count(), 1u);
  EXPECT_TRUE(WaitFor([&] { return server.ClosedByClient(0); }));
  ASSERT_EQ(server.Connections(), 2u);
  const auto connects = server.FramesWithCode(1, 240);
  ASSERT_EQ(connects.size(), 1u);
  EXPECT_EQ(TextAt(connects[0], out::kArgs), u"Dome");

  AnswerEvery244With(7);
  EXPECT_EQ(cx::ObjectNumberByName(u"Mars"), 7);
  const auto requests = server.FramesWithCode(1, 244);
  ASSERT_EQ(requests.size(), 1u);
  ExpectHead(requests[0], 244, 5);
  EXPECT_FALSE(disconnectWindow.Next());
  EXPECT_EQ(errorCalls.Count(), 1u);
}

// ---- nonsense from the peer (length fields outside 16..8192 right before a
// frame are in the socket tests)

TEST_F(Faults, NonsenseFromThePeerIsSkippedAndTheNextFrameArrives) {
  ASSERT_EQ(Connect(), 0);
  CxCallbackOnMessage(RecordMessage);
  ASSERT_EQ(CxCallbackOnProcess(RecordProcess, 1), 0);

  // Every byte value but AA: the hunt for the sync moves on but can never
  // complete it, and is left waiting for the AA of the frame that follows.
  Bytes noSync;
  for (int i = 0; i < 2000; ++i) {
    const auto b = static_cast<uint8_t>(i * 37);
    noSync.push_back(b == 0xAA ? 0 : b);
  }
  noSync.insert(noSync.end(), {0xA5, 0xA5, 0x55});
  // A frame of 8200 bytes sent whole: its head is refused, its body skipped.
  const Bytes oversized = InboundText(134, Repeat(u'x', 4085));
  // Each short frame follows a longer one, so reading past its end would
  // show the bytes left behind in the receive buffer.
  const std::u16string longer = u"a longer text that the next frame would reuse";
  const Bytes longText = InboundText(134, longer);
  Bytes oddBytes = InboundText(134, u"odd", false);
  oddBytes.push_back('z');
  PutU32(oddBytes, in::kLength, static_cast<uint32_t>(oddBytes.size()));
  const Bytes tick = InboundF64(242, 0.1);  // no zero byte in its low half
  ASSERT_EQ(oversized.size(), 8200u);

  const struct {
    const char* name;
    Bytes bytes;
    std::vector<std::u16string> messages;
    std::vector<int32_t> ticks;
  } cases[] = {
      {"bytes in which no sync completes", noSync, {}, {}},
      {"a frame above 8192 bytes", oversized, {}, {}},
      {"a message frame of the head alone", Concat({longText, Cut(longText, 16)}), {longer, u""}, {}},
      {"a message without terminator", Concat({longText, InboundText(134, u"short", false)}), {longer, u"short"}, {}},
      {"a message ending in half a unit", Concat({longText, oddBytes}), {longer, u"odd"}, {}},
      {"a tick without its float", Concat({tick, Cut(tick, 28)}), {}, {10000, 0}},
      {"a tick with half its float", Concat({tick, Cut(tick, 32)}), {}, {10000, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClearRecorders();
    ASSERT_TRUE(server.Send(0, Concat({c.bytes, InboundText(134, u"marker")})));
    ASSERT_TRUE(WaitFor([&] { return messageCalls.Count() >= c.messages.size() + 1; }));
    std::vector<std::u16string> expected = c.messages;
    expected.push_back(u"marker");
    EXPECT_EQ(TakeMessages(), expected);
    EXPECT_EQ(processCalls.Values(), c.ticks);
  }
  // The same connection, still answering.
  AnswerEvery244With(7);
  EXPECT_EQ(cx::ObjectNumberByName(u"Mars"), 7);
  EXPECT_EQ(server.Connections(), 1u);
}

// ---- callbacks that connect or disconnect

enum class Trigger { PeerCloses, AppDisconnects, RequestFails };
enum class Reentry { Connect, Disconnect };
std::atomic<Reentry> reentry{Reentry::Connect};
std::atomic<uint16_t> reentryPort{0};
std::atomic<int> reentryRuns{0};
std::atomic<bool> reentryDone{false};
std::atomic<int32_t> reentryResult{-1};

void CXCALLBACK Reenter() {
  if (reentryRuns.fetch_add(1) != 0) return;  // once: a later report must not loop
  reentryResult = reentry == Reentry::Connect ? CxConnect(u"127.0.0.1", reentryPort, u"again") : CxDisconnect();
  reentryDone = true;
}
void CXCALLBACK ReenterOnError(int32_t) { Reenter(); }

// The message callback's calls back into the library are in the socket tests.
TEST_F(Faults, DisconnectAndErrorCallbacksMayConnectOrDisconnect) {
  const struct {
    const char* name;
    bool fromErrorCallback;
    Trigger trigger;
    Reentry call;
    bool connectedAfter;
  } cases[] = {
      {"disconnect callback connects when the peer closed", false, Trigger::PeerCloses, Reentry::Connect, true},
      {"disconnect callback connects inside CxDisconnect", false, Trigger::AppDisconnects, Reentry::Connect, true},
      {"disconnect callback disconnects when the peer closed", false, Trigger::PeerCloses, Reentry::Disconnect, false},
      {"error callback disconnects", true, Trigger::RequestFails, Reentry::Disconnect, false},
      {"error callback connects", true, Trigger::RequestFails, Reentry::Connect, true},
  };
  reentryPort = server.port();
  // Every request gets a reply with the wrong sequence: it fails at once.
  server.SetResponder(
      [](const Bytes& f) { return OutCode(f) == 244 ? ReplyU32(244, OutSequence(f) + 1, 0) : Bytes{}; });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t conn = server.Connections();
    ASSERT_EQ(Connect(), 0);
    reentry = c.call;
    reentryRuns = 0;
    reentryDone = false;
    reentryResult = -1;
    if (c.fromErrorCallback)
      CxCallbackOnError(ReenterOnError);
    else
      CxCallbackOnDisconnect(Reenter);
    switch (c.trigger) {
      case Trigger::PeerCloses:
        server.Close(conn);
        break;
      case Trigger::AppDisconnects:
        EXPECT_EQ(CxDisconnect(), 0);
        break;
      case Trigger::RequestFails:
        EXPECT_EQ(cx::ObjectNumberByName(u"Mars"), 28);
        break;
    }
    ASSERT_TRUE(WaitFor([] { return reentryDone.load(); })) << "the callback did not complete";
    EXPECT_EQ(reentryResult, 0);
    EXPECT_EQ(reentryRuns, 1);
    if (c.trigger != Trigger::PeerCloses) {
      EXPECT_TRUE(WaitFor([&] { return server.ClosedByClient(conn); }));
    }
    if (c.connectedAfter) {
      ASSERT_TRUE(server.WaitForFrames(conn + 1, 240));
      EXPECT_EQ(TextAt(server.FramesWithCode(conn + 1, 240)[0], out::kArgs), u"again");
      ASSERT_EQ(CxSendCommand(u"after"), 0);
      EXPECT_TRUE(server.WaitForFrames(conn + 1, 241));
    } else {
      EXPECT_EQ(CxSendCommand(u"after"), 28);
      EXPECT_FALSE(server.WaitForConnections(conn + 2, kQuiet)) << "something connected";
    }
    CxCallbackOnError(nullptr);
    CxCallbackOnDisconnect(nullptr);
    CxDisconnect();
  }
}

// ---- many connections

// Every way a connection ends, over and over: descriptors and threads come
// back to their count before. The asan preset's LeakSanitizer checks the
// heap at exit as well.
TEST_F(Faults, AThousandConnectionsLeaveNoDescriptorOrThreadBehind) {
  constexpr std::size_t kCycles = 1000;
  // Peer closes: the next connect races the receive thread's own teardown.
  enum class End { Disconnect, NextConnect, PeerCloses };
  constexpr End kEnds[] = {End::Disconnect, End::NextConnect, End::PeerCloses};
  const auto descriptors = [] { return EntriesIn("/proc/self/fd").size(); };
  const auto threads = [] { return EntriesIn("/proc/self/task"); };

  // A first connection, so that nothing set up once is counted.
  ASSERT_EQ(Connect(), 0);
  ASSERT_EQ(CxDisconnect(), 0);
  ASSERT_TRUE(WaitFor([&] { return server.Ended(0); }));
  const std::size_t descriptorsBefore = descriptors();
  // Threads by id: a thread just joined can still be listed for a moment
  // (its joiner is woken before the kernel drops its entry), so one listed
  // here may be gone later; a thread not listed here must be gone at the end.
  const std::set<std::string> threadsBefore = threads();
  const auto newThreads = [&] {
    std::set<std::string> born;
    std::ranges::set_difference(threads(), threadsBefore, std::inserter(born, born.end()));
    return born;
  };

  for (std::size_t i = 0; i < kCycles; ++i) {
    ASSERT_EQ(Connect(), 0) << "cycle " << i;
    switch (kEnds[i % std::size(kEnds)]) {
      case End::Disconnect:
        CxDisconnect();
        break;
      case End::NextConnect:
        break;
      case End::PeerCloses:
        server.Close(i + 1);
        break;
    }
  }
  CxDisconnect();
  ASSERT_EQ(server.Connections(), kCycles + 1);
  const auto settled = [&] {
    for (std::size_t k = 0; k <= kCycles; ++k)
      if (!server.Ended(k)) return false;
    return descriptors() == descriptorsBefore && newThreads().empty();
  };
  if (!WaitFor(settled)) {
    std::string born;
    for (const std::string& tid : newThreads()) born += " " + tid;
    ADD_FAILURE() << "descriptors: " << descriptorsBefore << " before, " << descriptors()
                  << " after; threads: " << threadsBefore.size() << " before, " << threads().size()
                  << " after, new:" << born << "\n"
                  << DescribeProcess();
  }
}

// ---- the stand-in server with every number taken

// A client with a socket of its own, speaking frames by hand: the library
// holds one connection per process, so the others are made here.
class RawClient {
 public:
  RawClient() = default;
  ~RawClient() { Close(); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool Open(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sin.sin_port = htons(port);
    return fd_ >= 0 && ::connect(fd_, reinterpret_cast<const sockaddr*>(&sin), sizeof sin) == 0;
  }
  bool Send(const Bytes& bytes) {
    return fd_ >= 0 && ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // The next whole frame; none when it does not come in time or the stream
  // is not made of frames.
  std::optional<Bytes> NextFrame(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (pending_.size() >= 8) {
        const uint32_t length = U32At(pending_, in::kLength);
        if (U32At(pending_, 0) != kSync || length < 16 || length > kMaxFrame) return std::nullopt;
        if (pending_.size() >= length) {
          Bytes frame(pending_.begin(), pending_.begin() + length);
          pending_.erase(pending_.begin(), pending_.begin() + length);
          return frame;
        }
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      pollfd p{fd_, POLLIN, 0};
      if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) != 1) return std::nullopt;
      uint8_t buf[4096];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return std::nullopt;
      pending_.insert(pending_.end(), buf, buf + n);
    }
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  Bytes pending_;
};

// An outbound frame as plug-in 0 would send it.
Bytes Outbound(int32_t code, uint32_t sequence, const Bytes& args) {
  Bytes f = Concat({Bytes(out::kArgs, 0), args});
  PutU32(f, out::kSync, kSync);
  PutU32(f, out::kLength, static_cast<uint32_t>(f.size()));
  PutU32(f, out::kSequence, sequence);
  PutU32(f, out::kCode, static_cast<uint32_t>(code));
  PutU32(f, out::kSender, 2);
  return f;
}
Bytes ConnectRequest(uint32_t sequence, std::u16string_view name) {
  Bytes field(104, 0);
  PutText(field, 0, name);
  return Outbound(240, sequence, field);
}
Bytes FreeText(uint32_t sequence, std::u16string_view text) {
  Bytes args;
  PutText(args, 0, text);
  args.insert(args.end(), 4, 0);  // terminator and one more zero unit
  return Outbound(241, sequence, args);
}

// A stand-in server that dies before its first line is reported as such,
// with its exit status, at once rather than after the whole wait.
TEST(SimProcessStart, AChildThatExitsAtOnceIsReportedWithItsStatus) {
  SimProcess sim;
  std::string error;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_FALSE(sim.Start("/bin/false", kPatience, error));
  EXPECT_LT(MsSince(start), kPatience.count() / 2);
  EXPECT_NE(error.find("its output ended after"), std::string::npos) << error;
  EXPECT_NE(error.find("it exited with status 1"), std::string::npos) << error;
}

TEST(CxsimUnderLoad, TwentyClientsAtOnceGetZeroToNineteenAndTheTwentyFirstIsTurnedAway) {
  constexpr std::size_t kClients = 20;
  constexpr int kTexts = 50;
  Watchdog watchdog{kTestLimit};
  ResetLink();
  SimProcess sim;
  std::string error;
  ASSERT_TRUE(sim.Start(CXSIM_PATH, kPatience, error)) << error;

  std::array<RawClient, kClients> clients;
  std::array<std::optional<uint32_t>, kClients> numbers;
  std::array<int, kClients> wrongEchoes{};
  {
    std::latch connected(kClients);
    std::vector<std::jthread> threads;
    for (std::size_t k = 0; k < kClients; ++k)
      threads.emplace_back([&, k] {
        RawClient& c = clients[k];
        const bool open = c.Open(sim.port());
        connected.arrive_and_wait();  // the requests go out together
        const auto sequence = static_cast<uint32_t>(1000 + k);
        if (!open || !c.Send(ConnectRequest(sequence, u"raw " + Ascii(std::to_string(k))))) return;
        const std::optional<Bytes> reply = c.NextFrame(kPatience);
        if (!reply || U32At(*reply, in::kSequence) != sequence) return;
        numbers[k] = U32At(*reply, in::kData);
        // Then a burst of free texts: each comes back to this client alone, in order.
        auto text = [k](int j) { return Ascii("client " + std::to_string(k) + " text " + std::to_string(j)); };
        for (int j = 0; j < kTexts; ++j) wrongEchoes[k] += c.Send(FreeText(sequence + 1 + j, text(j))) ? 0 : 1;
        for (int j = 0; j < kTexts; ++j) {
          const std::optional<Bytes> echo = c.NextFrame(kPatience);
          if (!echo || I32At(*echo, in::kCode) != 134 || TextAt(*echo, in::kData) != text(j)) ++wrongEchoes[k];
        }
      });
  }
  std::vector<uint32_t> given;
  for (std::size_t k = 0; k < kClients; ++k) {
    ASSERT_TRUE(numbers[k]) << "client " << k << " got no answer to its connect request";
    given.push_back(*numbers[k]);
  }
  std::sort(given.begin(), given.end());
  std::vector<uint32_t> all(kClients);
  for (std::size_t n = 0; n < kClients; ++n) all[n] = static_cast<uint32_t>(n);
  EXPECT_EQ(given, all);
  EXPECT_EQ(wrongEchoes, (std::array<int, kClients>{}));

  EXPECT_EQ(CxConnect(u"127.0.0.1", sim.port(), u"twenty-first"), 35);
  // A number given back goes to the next client that asks.
  const auto holder = std::find(numbers.begin(), numbers.end(), std::optional<uint32_t>(7));
  ASSERT_NE(holder, numbers.end());
  clients[static_cast<std::size_t>(holder - numbers.begin())].Close();
  EXPECT_TRUE(WaitFor([&] { return CxConnect(u"127.0.0.1", sim.port(), u"twenty-first") == 0; }));
  EXPECT_EQ(cx::PluginNumber(), 7);
  ResetLink();
}

}  // namespace
}  // namespace cxtest
