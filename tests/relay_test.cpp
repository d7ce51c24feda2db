// cxsim --forward: the relay between clients and a server. Raw clients and
// a far end of the test's own check the bytes; a second cxsim as the far
// server checks that every code arrives and is answered as over a direct
// connection; the library runs through it as a show would. Then what the
// relay and cxsim print: lines with the time, and output that nobody reads.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "cxplugin.h"
#include "decode/layout.h"
#include "decode/trace.h"
#include "link/frame_assembler.h"
#include "link/wire.h"
#include "output.h"
#include "support/raw_session.h"
#include "support/sim_process.h"

namespace cxtest {
namespace {

using namespace std::chrono_literals;
using namespace raw;

// ---- lines

constexpr char kTimeOfDay[] = "[0-2][0-9]:[0-5][0-9]:[0-5][0-9]\\.[0-9]{6}";

// A relay's trace line without its time of day: "trace HH:MM:SS.uuuuuu
// REST" reads "trace REST"; a line without the time is returned marked.
std::string Untimed(const std::string& line) {
  static const std::regex timed("trace " + std::string(kTimeOfDay) + " (.*)");
  std::smatch m;
  return std::regex_match(line, m, timed) ? "trace " + m[1].str() : "<untimed: " + line + ">";
}

// A cxsim trace line without "trace conn=N ".
std::string AfterConnection(const std::string& line) {
  static const std::regex conn("trace conn=[0-9]+ (.*)");
  std::smatch m;
  return std::regex_match(line, m, conn) ? m[1].str() : "<" + line + ">";
}

// Seconds since midnight UTC of "HH:MM:SS.uuuuuu" and of now.
double SecondsOfDay(const std::string& time) {
  return std::stoi(time.substr(0, 2)) * 3600 + std::stoi(time.substr(3, 2)) * 60 + std::stod(time.substr(6));
}
double SecondsOfDayNow() {
  const auto us =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count() %
      86'400'000'000LL;
  return static_cast<double>(us) / 1e6;
}

// A file for a child's standard error, removed at the end.
struct LogFile {
  std::string path;
  LogFile() {
    char name[] = "/tmp/cxsim_relay_log_XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd >= 0) ::close(fd);
    path = name;
  }
  ~LogFile() { ::unlink(path.c_str()); }
  std::vector<std::string> Lines() const {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  bool Has(const std::string& pattern) const {
    const std::regex re(pattern);
    const auto lines = Lines();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return std::regex_search(l, re); });
  }
  // The nth line that matches, waiting up to the patience for it; empty
  // when none came.
  std::string Wait(const std::string& pattern, std::size_t nth = 1) const {
    const std::regex re(pattern);
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    do {
      std::size_t seen = 0;
      for (const auto& line : Lines())
        if (std::regex_search(line, re) && ++seen == nth) return line;
      std::this_thread::sleep_for(10ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return "";
  }
};

// ---- processes

struct Sim {
  SimProcess process;
  bool timed = false;  // a relay: its trace lines carry the time
  bool Start(std::vector<std::string> args, const LogFile* log = nullptr) {
    timed = std::find(args.begin(), args.end(), "--forward") != args.end();
    if (log) process.LogTo(log->path);
    std::string error;
    const bool ok = process.Start(CXSIM_PATH, args, kPatience, error);
    EXPECT_TRUE(ok) << error;
    return ok;
  }
  uint16_t port() const { return process.port(); }
  // The next n lines that begin with prefix; others are passed over. A
  // relay's trace lines come without their time (see Untimed).
  std::vector<std::string> Lines(std::size_t n, const std::string& prefix = "trace ") {
    std::vector<std::string> lines;
    std::string line;
    while (lines.size() < n && process.ReadLine(line, kPatience))
      if (line.rfind(prefix, 0) == 0) lines.push_back(timed && line.rfind("trace ", 0) == 0 ? Untimed(line) : line);
    return lines;
  }
  // Reads whatever output is there, so a chatty trace never fills the pipe.
  void Drain() {
    std::string line;
    while (process.ReadLine(line, 1ms)) {
    }
  }
  std::string Line(const std::string& prefix) {
    const auto lines = Lines(1, prefix);
    return lines.empty() ? "" : lines[0];
  }
};

std::vector<std::string> Forward(uint16_t port) {
  return {"--trace", "--forward", "127.0.0.1:" + std::to_string(port)};
}

std::string Strip(const std::string& line, const std::string& prefix) {
  return line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : "<" + line + ">";
}

// The relay tries the server before it takes a client: a connection that
// closes without a byte. Takes it off the far end's listener.
void TakeProbe(int listener) {
  pollfd waiting{listener, POLLIN, 0};
  ASSERT_EQ(::poll(&waiting, 1, static_cast<int>(kPatience.count())), 1) << "the relay did not try the server";
  const int probe = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(probe, 0);
  bool closed = false;
  const Bytes got = ReadUntil(
      probe, [](const Bytes&) { return false; }, &closed);
  EXPECT_TRUE(closed);
  EXPECT_EQ(got.size(), 0u);
  ::close(probe);
}

// ---- tests

TEST(Relay, CarriesBytesUnchangedBothWaysWhateverTheirCuts) {
  uint16_t farPort = 0;
  const int listener = Listen(farPort);
  ASSERT_GE(listener, 0);
  Sim relay;
  ASSERT_TRUE(relay.Start(Forward(farPort)));
  TakeProbe(listener);
  const int client = ConnectTo(relay.port());
  ASSERT_GE(client, 0);
  const int far = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(far, 0);

  // Frames with garbage between them, a bad length and a frame cut short
  // at the end, sent in random cuts; each way must arrive as sent.
  std::mt19937 random(7);
  const auto stream = [&](bool toServer) {
    Bytes s = {'x', 'y', 0, 1};
    for (uint32_t i = 0; i < 40; ++i) {
      const Bytes f = toServer ? ToServer(241, i, 32 + 4 * (i % 9)) : FromServer(134, i, 4 * (i % 7));
      s.insert(s.end(), f.begin(), f.end());
      if (i % 10 == 3) s.insert(s.end(), {0x11, 0x22, 0x33});
      if (i % 10 == 6) s.insert(s.end(), {0xA5, 0xA5, 0x55, 0xAA, 3, 0, 0, 0});
    }
    const Bytes cut = ToServer(246, 99, 32);
    s.insert(s.end(), cut.begin(), cut.begin() + 20);
    return s;
  };
  for (const bool toServer : {true, false}) {
    SCOPED_TRACE(toServer ? "client to server" : "server to client");
    const Bytes sent = stream(toServer);
    const int from = toServer ? client : far;
    const int to = toServer ? far : client;
    for (std::size_t at = 0; at < sent.size();) {
      const std::size_t n = std::min<std::size_t>(sent.size() - at, 1 + random() % 97);
      ASSERT_TRUE(SendAll(from, Bytes(sent.begin() + at, sent.begin() + at + n)));
      at += n;
    }
    EXPECT_EQ(ReadBytes(to, sent.size()), sent);
  }

  // The server's close closes the client.
  ::close(far);
  EXPECT_TRUE(PeerCloses(client));
  ::close(client);
  ::close(listener);
}

TEST(Relay, ClientCloseClosesItsServerConnection) {
  uint16_t farPort = 0;
  const int listener = Listen(farPort);
  Sim relay;
  ASSERT_TRUE(relay.Start(Forward(farPort)));
  TakeProbe(listener);
  const int client = ConnectTo(relay.port());
  const int far = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(far, 0);
  const Bytes last = ToServer(241, 1, 40);
  ASSERT_TRUE(SendAll(client, last));
  ::close(client);
  // What the client sent before closing still arrives, then the end.
  EXPECT_EQ(ReadBytes(far, last.size()), last);
  EXPECT_TRUE(PeerCloses(far));
  ::close(far);
  ::close(listener);
}

// While the relay knows the server cannot be reached it takes no client,
// so the library's connect fails through it as it fails straight to the
// server. It learns that from a connection to the server that fails: its
// own at the start and while the server is away, or a client's, whose
// connect exchange then fails.
TEST(Relay, ConnectFailsAsStraightToTheServerWhileTheServerIsAway) {
  // The far server's port, held by a socket bound to it: not listening it
  // refuses connections; listening, it takes them.
  uint16_t farPort = 0;
  ::close(Listen(farPort));
  const int far = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  ::setsockopt(far, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(farPort);
  ASSERT_EQ(::bind(far, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  const auto up = [&] { ASSERT_EQ(::listen(far, 8), 0); };
  // A bound port keeps its number when it stops listening.
  const auto down = [&] { ASSERT_EQ(::shutdown(far, SHUT_RD), 0); };

  LogFile log;
  Sim relay;
  ASSERT_TRUE(relay.Start(Forward(farPort), &log));
  const auto connect = [](uint16_t port) {
    const int32_t rc = CxConnect(u"127.0.0.1", port, u"show");
    CxDisconnect();
    return rc;
  };
  const auto relayed = [&] {
    const int client = ConnectTo(relay.port());
    pollfd waiting{far, POLLIN, 0};
    const bool arrived = client >= 0 && ::poll(&waiting, 1, static_cast<int>(kPatience.count())) == 1;
    const int accepted = arrived ? ::accept(far, nullptr, nullptr) : -1;
    if (accepted >= 0) ::close(accepted);
    if (client >= 0) ::close(client);
    return accepted >= 0;
  };
  constexpr int32_t kCannotConnect = 34, kCannotProcess = 28;

  struct Step {
    const char* what;
    std::function<void()> change;
    std::vector<int32_t> straight, throughRelay;  // CxConnect's results, in turn
  };
  const Step steps[] = {
      {"the relay started while the server was away", [] {}, {kCannotConnect}, {kCannotConnect}},
      // The client that finds the server gone gets the connect exchange's
      // failure; the relay refuses from then on.
      {"the server went away while the relay took clients",
       down,
       {kCannotConnect},
       {kCannotProcess, kCannotConnect, kCannotConnect}},
  };
  std::size_t back = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    for (const int32_t expected : step.straight) EXPECT_EQ(connect(farPort), expected);
    for (const int32_t expected : step.throughRelay) EXPECT_EQ(connect(relay.port()), expected);
    // Back, the relay finds it with a try of its own and takes clients.
    up();
    ASSERT_NE(log.Wait("server 127\\.0\\.0\\.1:" + std::to_string(farPort) + " can be reached again", ++back), "");
    TakeProbe(far);
    EXPECT_TRUE(relayed());
  }
  ::close(far);
}

// The same session straight to one cxsim and through the relay to another:
// the far servers see the same frames and send back the same bytes.
TEST(Relay, EveryCodeArrivesAndIsAnsweredAsOverADirectConnection) {
  Sim direct, far, relay;
  ASSERT_TRUE(direct.Start({"--trace"}));
  ASSERT_TRUE(far.Start({"--trace"}));
  ASSERT_TRUE(relay.Start(Forward(far.port())));
  const std::vector<Bytes> session = EveryCodeSession();
  const std::size_t answers = AnswersTo(session);
  ASSERT_GT(answers,
            cx::decode::ReplyRows().size());  // every request, and the free text

  std::vector<Bytes> received[2];
  const uint16_t ports[2] = {direct.port(), relay.port()};
  for (int i = 0; i < 2; ++i) {
    const int fd = ConnectTo(ports[i]);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendAll(fd, Join(session)));
    received[i] = Frames(ReadFrames(fd, answers));
    ::close(fd);
  }
  ASSERT_EQ(received[0].size(), answers);
  ASSERT_EQ(received[1].size(), answers);
  for (std::size_t i = 0; i < answers; ++i) {
    Bytes a = received[0][i], b = received[1][i];
    // The statistics reply's first word is each server's uptime.
    if (cx::ByteReader(a.data(), a.size()).I32(12) == 248)
      std::fill_n(a.begin() + 28, 4, 0), std::fill_n(b.begin() + 28, 4, 0);
    EXPECT_EQ(a, b) << "answer " << i;
  }

  // The far server's connection numbers count the relay's try of it too.
  std::vector<std::string> directLines, farLines;
  for (const auto& l : direct.Lines(session.size())) directLines.push_back(AfterConnection(l));
  for (const auto& l : far.Lines(session.size())) farLines.push_back(AfterConnection(l));
  EXPECT_EQ(directLines.size(), session.size());
  EXPECT_EQ(farLines, directLines);

  // The relay's own trace: each frame to the server as the far end decoded
  // it, and each answer decoded with its request's layout.
  const auto relayLines = relay.Lines(session.size() + answers);
  std::vector<std::string> up, down;
  for (const auto& l : relayLines) {
    if (l.rfind("trace conn=1 client>server ", 0) == 0)
      up.push_back(Strip(l, "trace conn=1 client>server "));
    else
      down.push_back(l);
  }
  ASSERT_EQ(up.size(), farLines.size());
  for (std::size_t i = 0; i < up.size(); ++i) EXPECT_EQ(up[i], farLines[i]) << i;
  ASSERT_EQ(down.size(), answers);
  for (const auto& l : down) {
    EXPECT_EQ(l.rfind("trace conn=1 server>client ", 0), 0u) << l;
    EXPECT_TRUE(l.find("(reply to no request)") == std::string::npos) << l;
  }
}

// Frames each way and the line the relay writes for them.
TEST(Relay, TracesBothDirectionsWithRepliesDecodedByTheirRequest) {
  Sim far, relay;
  ASSERT_TRUE(far.Start({}));
  ASSERT_TRUE(relay.Start(Forward(far.port())));
  const int fd = ConnectTo(relay.port());
  ASSERT_GE(fd, 0);

  Bytes connect = ToServer(240, 0, 136);
  cx::ByteWriter(connect.data(), connect.size()).Text(32, u"tbl", 104);
  Bytes earth = ToServer(244, 1, 140);
  cx::ByteWriter(earth.data(), earth.size()).Text(36, u"Earth", 104);
  Bytes query = ToServer(231, 7, 32 + 8);
  cx::ByteWriter(query.data(), query.size()).I32(32, 5);
  cx::ByteWriter(query.data(), query.size()).I32(36, 22);

  struct Case {
    const char* what;
    Bytes send;           // to the relay; empty: a control line to the far cxsim
    const char* control;  // for the far cxsim
    std::vector<std::string> lines;
  };
  const std::string up = "trace conn=1 client>server ", down = "trace conn=1 server>client ";
  const Case cases[] = {
      {"connect",
       connect,
       "",
       {up + "seq=0 plugin=0 code=240 (connect) len=136 name=\"tbl\"",
        down + "seq=0 code=240 (reply to connect) len=32 plugin=0"}},
      {"object number",
       earth,
       "",
       {up + "seq=1 plugin=0 code=244 (object number by name) len=140 form=0 "
             "name=\"Earth\"",
        down + "seq=1 code=244 (reply to object number by name) len=32 "
               "object=13"}},
      {"bare query",
       ToServer(246, 2, 32),
       "",
       {up + "seq=2 plugin=0 code=246 (system version) len=32 payload=16",
        down + "seq=2 code=246 (reply to system version) len=36 version=302 "
               "edition=0"}},
      {"state query",
       query,
       "",
       {up + "seq=7 plugin=0 code=231 (object state query) len=40 object=5 "
             "selector=22",
        down + "seq=7 code=231 (reply to object state query) len=80 daily=0 "
               "word=0 v1=0 v2=0 v3=0 v4=0 v5=0 "
               "on-earth=0"}},
      {"system message",
       {},
       "msg 0 over \"there\"",
       {down + "seq=0 code=134 (system message) len=544 text=\"over \\\"there\\\"\""}},
      {"command text", {}, "cmd 0 close", {down + "seq=1 code=156 (command text) len=544 text=\"close\""}},
      {"tick", {}, "tick 0 2.5", {down + "seq=2 code=242 (process tick) len=36 value=2.5"}},
      {"information request", {}, "info 0", {down + "seq=3 code=243 (plug-in information request) len=28 payload=0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.send.empty())
      ASSERT_TRUE(SendAll(fd, c.send));
    else
      ASSERT_TRUE(far.process.Control(c.control));
    EXPECT_EQ(relay.Lines(c.lines.size()), c.lines);
  }
  ::close(fd);
}

TEST(Relay, TwentyClientsEachWithTheirOwnServerConnection) {
  Sim far, relay;
  ASSERT_TRUE(far.Start({}));
  ASSERT_TRUE(relay.Start(Forward(far.port())));
  constexpr int kClients = 20;
  std::vector<int> fds;
  for (int i = 0; i < kClients; ++i) {
    fds.push_back(ConnectTo(relay.port()));
    ASSERT_GE(fds.back(), 0);
    Bytes connect = ToServer(240, 0, 136);
    cx::ByteWriter(connect.data(), connect.size())
        .Text(32, (u"show " + std::u16string(1, char16_t(u'A' + i))).c_str(), 104);
    ASSERT_TRUE(SendAll(fds.back(), connect));
  }
  std::vector<uint32_t> numbers;
  for (const int fd : fds) {
    const auto replies = Frames(ReadFrames(fd, 1));
    ASSERT_EQ(replies.size(), 1u);
    numbers.push_back(cx::ByteReader(replies[0].data(), replies[0].size()).U32(28));
  }
  std::sort(numbers.begin(), numbers.end());
  for (int i = 0; i < kClients; ++i) EXPECT_EQ(numbers[i], static_cast<uint32_t>(i));
  ASSERT_TRUE(far.process.Control("list"));
  EXPECT_EQ(far.Line("clients:"), "clients: 20");

  // Each client's close ends its own server connection only.
  for (int i = 0; i < kClients / 2; ++i) ::close(fds[i]);
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  std::string listed;
  while (std::chrono::steady_clock::now() < deadline && listed != "clients: 10") {
    std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(far.process.Control("list"));
    listed = far.Line("clients:");
  }
  EXPECT_EQ(listed, "clients: 10");
  for (int i = kClients / 2; i < kClients; ++i) ::close(fds[i]);
}

// Random bytes, sprinkled with sync words, frame heads and whole frames, on
// every socket cxsim has: its clients' as a server, and both ends of each
// relayed connection. It keeps serving (this runs under ASan in CI).
TEST(RandomTraffic, CxsimServesAndRelaysOnThroughIt) {
  std::mt19937 random(11);
  const auto noise = [&](std::size_t bytes) {
    Bytes b(bytes);
    for (auto& x : b) x = static_cast<uint8_t>(random());
    for (std::size_t at = 0; at + 64 < b.size(); at += 1 + random() % 700) {
      const Bytes head = random() % 2 ? ToServer(static_cast<int32_t>(random() % 270), random(), 16 + random() % 600)
                                      : FromServer(static_cast<int32_t>(random() % 270), random(), random() % 40);
      std::copy_n(head.begin(), std::min<std::size_t>(head.size(), random() % 2 ? 8 : 48), b.begin() + at);
    }
    return b;
  };
  uint16_t farPort = 0;
  const int listener = Listen(farPort);
  Sim server, relay;
  ASSERT_TRUE(server.Start({"--trace"}));
  ASSERT_TRUE(relay.Start(Forward(farPort)));
  TakeProbe(listener);
  for (int round = 0; round < 4; ++round) {
    const int toServer = ConnectTo(server.port());
    const int toRelay = ConnectTo(relay.port());
    ASSERT_GE(toServer, 0);
    ASSERT_GE(toRelay, 0);
    // The relay's trace of the last round may still be on its way out.
    pollfd waiting{listener, POLLIN, 0};
    for (int i = 0; i < 500 && ::poll(&waiting, 1, 10) == 0; ++i) relay.Drain();
    const int far = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(far, 0);
    for (int burst = 0; burst < 8; ++burst) {
      SendAll(toServer, noise(8192));
      SendAll(toRelay, noise(8192));
      SendAll(far, noise(8192));
      // Everything is read, so no buffer or output pipe fills.
      for (const int fd : {toServer, toRelay, far}) Discard(fd);
      server.Drain();
      relay.Drain();
    }
    ::close(toServer);
    ::close(toRelay);
    ::close(far);
  }
  // Both still answer a well-formed client.
  for (Sim* sim : {&server, &relay}) {
    ASSERT_TRUE(sim->process.Control("list"));
    EXPECT_EQ(sim->Line("clients:").rfind("clients: ", 0), 0u);
  }
  const int fd = ConnectTo(server.port());
  ASSERT_TRUE(SendAll(fd, ToServer(246, 5, 32)));
  EXPECT_EQ(Frames(ReadFrames(fd, 1)).size(), 1u);
  ::close(fd);
  ::close(listener);
}

// The library through the relay: what it sets it reads back, and the far
// server received what a direct connection sends.
TEST(Relay, LibraryWorksThroughTheRelay) {
  Sim far, relay;
  ASSERT_TRUE(far.Start({"--trace"}));
  ASSERT_TRUE(relay.Start(Forward(far.port())));
  ASSERT_EQ(CxConnect(u"127.0.0.1", relay.port(), u"show"), 0);
  EXPECT_EQ(CxSendCommand(u"hello dome"), 0);
  EXPECT_EQ(CxObjectIntensity(20, 55, 0), 0);
  double intensity = 0;
  EXPECT_EQ(CxObjectGetIntensity(20, &intensity), 0);
  EXPECT_EQ(intensity, 55);
  int32_t number = 0;
  EXPECT_EQ(CxObjectGetNumber(u"Earth", &number), 0);
  EXPECT_EQ(number, 13);
  CxDisconnect();

  const auto farLines = far.Lines(5);
  ASSERT_EQ(farLines.size(), 5u);
  const auto relayLines = relay.Lines(9);  // five up, four answers: connect, echo, two replies
  std::vector<std::string> up;
  for (const auto& l : relayLines)
    if (l.find(" client>server ") != std::string::npos) up.push_back(Strip(l, "trace conn=1 client>server "));
  ASSERT_EQ(up.size(), 5u);
  for (std::size_t i = 0; i < up.size(); ++i) EXPECT_EQ(up[i], AfterConnection(farLines[i]));
  EXPECT_NE(std::find_if(relayLines.begin(), relayLines.end(),
                         [](const std::string& l) { return l.find("(reply to object number by name)") != l.npos; }),
            relayLines.end());
}

// A side that cannot take what the other sends holds the other back: the
// relay logs when it starts and when it stops, and every log line carries
// the time of day (UTC), as the library's trace does.
TEST(Relay, LogsWhenItHoldsASideBackWithTheTimeOfDay) {
  uint16_t farPort = 0;
  const int listener = Listen(farPort);
  ASSERT_GE(listener, 0);
  // A small window at the far end, so the relay's own buffer fills soon.
  const int small = 4096;
  ::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  LogFile log;
  Sim relay;
  ASSERT_TRUE(relay.Start({"--forward", "127.0.0.1:" + std::to_string(farPort), "--max-pending", "65536"}, &log));
  TakeProbe(listener);
  const int client = ConnectTo(relay.port());
  ASSERT_GE(client, 0);
  const int far = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(far, 0);

  // The client sends until the relay says it holds it back.
  Bytes frames;
  for (uint32_t i = 0; i < 64; ++i) {
    const Bytes f = ToServer(241, i, 1024);
    frames.insert(frames.end(), f.begin(), f.end());
  }
  const std::string held = "client #1: holding back the client: [0-9]+ bytes wait for the server";
  std::size_t sent = 0;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!log.Has(held)) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "never held back";
    const ssize_t n = ::send(client, frames.data(), frames.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) sent += static_cast<std::size_t>(n);
    if (n < 0) std::this_thread::sleep_for(5ms);
  }
  // The far end reads it all; then the client is read again.
  EXPECT_EQ(ReadBytes(far, sent).size(), sent);
  EXPECT_NE(log.Wait("client #1: no longer holding back the client: [0-9]+ bytes wait for the server"), "");

  const std::regex stamped(std::string("cxsim: (") + kTimeOfDay + ") .*");
  std::size_t lines = 0;
  for (const auto& line : log.Lines()) {
    if (line.rfind("cxsim: ", 0) != 0) continue;  // not the relay's (Wine's, say)
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, stamped)) << line;
    const double ago = std::fmod(SecondsOfDayNow() - SecondsOfDay(m[1].str()) + 86400, 86400);
    EXPECT_LT(ago, 60) << line;
    ++lines;
  }
  EXPECT_GE(lines, 4u);  // relaying, connected, relayed, held back, no longer
  ::close(client);
  ::close(far);
  ::close(listener);
}

// cxsim and its relay with their trace going to a pipe that nobody reads:
// clients are answered all the same; the trace lines that find no room are
// dropped, and once the pipe is read a line there, and one in the log, say
// how many.
TEST(Trace, OutputThatIsNotReadHoldsNoClientBack) {
  struct Case {
    const char* what;
    bool relay;
  };
  for (const Case c : {Case{"cxsim", false}, Case{"relay", true}}) {
    SCOPED_TRACE(c.what);
    Sim far, sim;
    LogFile log;
    if (c.relay) {
      ASSERT_TRUE(far.Start({}));
    }
    ASSERT_TRUE(sim.Start(c.relay ? Forward(far.port()) : std::vector<std::string>{"--trace"}, &log));
    const int fd = ConnectTo(sim.port());
    ASSERT_GE(fd, 0);
    // Far more trace than the pipe and the writer's queue hold.
    constexpr uint32_t kBatches = 40, kPerBatch = 1000;
    uint32_t sequence = 0;
    for (uint32_t b = 0; b < kBatches; ++b) {
      Bytes batch;
      for (uint32_t i = 0; i < kPerBatch; ++i) {
        const Bytes q = ToServer(246, sequence++, 32);
        batch.insert(batch.end(), q.begin(), q.end());
      }
      ASSERT_TRUE(SendAll(fd, batch));
      ASSERT_EQ(Frames(ReadFrames(fd, kPerBatch)).size(), kPerBatch) << "batch " << b;
    }
    EXPECT_NE(log.Wait("standard output is not read fast enough"), "");
    // A reply to a control line is kept (if it comes while trace lines are
    // dropped, or after).
    ASSERT_TRUE(sim.process.Control("list"));

    // Now read: the gap is told where it was, and the trace goes on.
    std::string line, gap;
    bool listed = false;
    const std::regex gapLine(std::string("trace ") + (c.relay ? std::string(kTimeOfDay) + " " : "") +
                             "([0-9]+) lines dropped: standard output was not read fast enough");
    std::smatch m;
    while ((gap.empty() || !listed) && sim.process.ReadLine(line, kPatience)) {
      listed = listed || line == "clients: 1";
      if (std::regex_match(line, m, gapLine)) gap = m[1].str();
    }
    ASSERT_NE(gap, "") << "no line tells of the dropped lines";
    EXPECT_GT(std::stoull(gap), 0u);
    EXPECT_TRUE(listed);
    EXPECT_NE(log.Wait(" " + gap + " lines of standard output dropped; it is written again"), "");
    ASSERT_TRUE(SendAll(fd, ToServer(246, sequence, 32)));
    EXPECT_EQ(Frames(ReadFrames(fd, 1)).size(), 1u);
    const std::string last = "seq=" + std::to_string(sequence) + " plugin=0 code=246";
    bool traced = false;
    while (!traced && sim.process.ReadLine(line, kPatience)) traced = line.find(last) != std::string::npos;
    EXPECT_TRUE(traced) << "the trace did not go on";
    ::close(fd);
  }
}

// The writer's queue, with a reader that has stopped: trace lines beyond
// the bound are dropped, other lines kept up to twice it, and the gap is
// told where it was once half the bound has been written.
TEST(LineWriter, DropsTraceLinesPastItsBoundAndTellsTheGap) {
  std::mutex mutex;
  std::condition_variable changed;
  bool reading = false;
  std::string written;
  std::vector<std::string> logged;
  cxsim::LineWriter::Options options;
  options.write = [&](const std::string& bytes, std::string&) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return reading; });
    written += bytes;
    return true;
  };
  options.bound = 1000;
  options.gapLine = [](uint64_t n) { return "gap " + std::to_string(n); };
  options.log = [&](const std::string& text) {
    const std::lock_guard lock(mutex);
    logged.push_back(text);
  };
  const auto line = [](int i) { return std::string(98, static_cast<char>('a' + i)) + std::to_string(i % 10); };
  std::string expected;
  {
    cxsim::LineWriter writer(options);
    for (int i = 0; i < 10; ++i) {  // 100 bytes each: the bound
      writer.Trace(line(i));
      expected += line(i) + "\n";
    }
    for (int i = 10; i < 16; ++i) writer.Trace(line(i));
    writer.Line("kept");
    writer.Trace("dropped, though there would be room for it");
    EXPECT_EQ(writer.Dropped(), 7u);
    EXPECT_FALSE(writer.Flush(20ms));
    {
      const std::lock_guard lock(mutex);
      reading = true;
    }
    changed.notify_all();
    EXPECT_TRUE(writer.Flush(kPatience));
    writer.Trace("after");
  }
  EXPECT_EQ(written, expected + "kept\ngap 7\nafter\n");
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_NE(logged[0].find("not read fast enough"), std::string::npos) << logged[0];
  EXPECT_EQ(logged[1].rfind("7 lines", 0), 0u) << logged[1];
}

// A reader that has gone (a pipe closed by `head`, say): told once, and
// later lines are dropped at once instead of waiting.
TEST(LineWriter, AReaderThatHasGoneIsToldOnceAndNothingWaitsForIt) {
  std::mutex mutex;
  int writes = 0;
  std::vector<std::string> logged;
  cxsim::LineWriter::Options options;
  options.write = [&](const std::string&, std::string& error) {
    const std::lock_guard lock(mutex);
    ++writes;
    error = "Broken pipe";
    return false;
  };
  options.gapLine = [](uint64_t n) { return "gap " + std::to_string(n); };
  options.log = [&](const std::string& text) {
    const std::lock_guard lock(mutex);
    logged.push_back(text);
  };
  cxsim::LineWriter writer(options);
  writer.Line("first");
  ASSERT_TRUE(writer.Flush(kPatience));
  writer.Trace("then a trace line");
  writer.Line("and another");
  EXPECT_TRUE(writer.Flush(0ms));
  EXPECT_EQ(writer.Dropped(), 2u);
  const std::lock_guard lock(mutex);
  EXPECT_EQ(writes, 1);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("Broken pipe"), std::string::npos) << logged[0];
}

}  // namespace
}  // namespace cxtest
