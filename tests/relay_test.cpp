// cxsim --forward: the relay between clients and a server. Raw clients and
// a far end of the test's own check the bytes; a second cxsim as the far
// server checks that every code arrives and is answered as over a direct
// connection; the library runs through it as a show would.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "cxplugin.h"
#include "decode/layout.h"
#include "decode/trace.h"
#include "link/frame_assembler.h"
#include "link/wire.h"
#include "support/raw_session.h"
#include "support/sim_process.h"

namespace cxtest {
namespace {

using namespace std::chrono_literals;
using namespace raw;

// ---- processes

struct Sim {
  SimProcess process;
  bool Start(std::vector<std::string> args) {
    std::string error;
    const bool ok = process.Start(CXSIM_PATH, args, kPatience, error);
    EXPECT_TRUE(ok) << error;
    return ok;
  }
  uint16_t port() const { return process.port(); }
  // The next n lines that begin with prefix; others are passed over.
  std::vector<std::string> Lines(std::size_t n, const std::string& prefix = "trace ") {
    std::vector<std::string> lines;
    std::string line;
    while (lines.size() < n && process.ReadLine(line, kPatience))
      if (line.rfind(prefix, 0) == 0) lines.push_back(line);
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

// ---- tests

TEST(Relay, CarriesBytesUnchangedBothWaysWhateverTheirCuts) {
  uint16_t farPort = 0;
  const int listener = Listen(farPort);
  ASSERT_GE(listener, 0);
  Sim relay;
  ASSERT_TRUE(relay.Start(Forward(farPort)));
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

TEST(Relay, ServerThatCannotBeReachedClosesTheClient) {
  uint16_t deadPort = 0;
  const int bound = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(bound, reinterpret_cast<sockaddr*>(&a), sizeof a),
            0);  // bound, not listening: refused
  ::getsockname(bound, reinterpret_cast<sockaddr*>(&a), &len);
  deadPort = ntohs(a.sin_port);
  Sim relay;
  ASSERT_TRUE(relay.Start(Forward(deadPort)));
  const int client = ConnectTo(relay.port());
  ASSERT_GE(client, 0);
  EXPECT_TRUE(PeerCloses(client));
  ::close(client);

  // The library sees a connect that fails, not a hang.
  const auto started = std::chrono::steady_clock::now();
  EXPECT_NE(CxConnect(u"127.0.0.1", relay.port(), u"relay"), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  CxDisconnect();
  ::close(bound);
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

  const auto directLines = direct.Lines(session.size());
  const auto farLines = far.Lines(session.size());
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
  for (std::size_t i = 0; i < up.size(); ++i) EXPECT_EQ(up[i], Strip(farLines[i], "trace conn=1 ")) << i;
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
  for (std::size_t i = 0; i < up.size(); ++i) EXPECT_EQ(up[i], Strip(farLines[i], "trace conn=1 "));
  EXPECT_NE(std::find_if(relayLines.begin(), relayLines.end(),
                         [](const std::string& l) { return l.find("(reply to object number by name)") != l.npos; }),
            relayLines.end());
}

}  // namespace
}  // namespace cxtest
