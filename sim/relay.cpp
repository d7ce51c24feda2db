#include "relay.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <optional>
#include <string_view>
#include <vector>

#include "control.h"
#include "decode/trace.h"
#include "link/frame_assembler.h"
#include "output.h"
#include "platform/os.h"
#include "recorder.h"

namespace cxsim {
namespace {

volatile std::sig_atomic_t g_stopRequested = 0;

constexpr std::size_t kReadChunk = 64 * 1024;
constexpr uint64_t kBadHeadBytes = 8;  // what a rejected length consumed: sync and length
// While the server cannot be reached, how often it is tried again.
constexpr auto kRetryServer = std::chrono::milliseconds(500);
// "listening on" waits for the first try of the server at most this long.
constexpr auto kFirstTryWait = std::chrono::seconds(1);

using Steady = std::chrono::steady_clock;

// One end of a relayed connection: its socket, the bytes waiting to be
// written to it, and a decoder of what it sends.
struct Side {
  const char* name;  // "client" or "server"
  os::Socket socket = os::kNoSocket;
  std::vector<uint8_t> out;
  std::size_t outStart = 0;
  bool closed = false;    // it sent its end of stream, or failed
  bool heldBack = false;  // not read while the other side has max-pending bytes to take
  cx::FrameAssembler assembler;
  // Byte accounting, so skipped garbage and bad lengths are told once.
  uint64_t bytesFed = 0;
  uint64_t bytesInFrames = 0;
  uint64_t badLengthsTold = 0;
  uint64_t garbageTold = 0;

  explicit Side(const char* n) : name(n) {}
  std::size_t Pending() const { return out.size() - outStart; }
};

}  // namespace

bool ParseRelayTarget(const std::string& text, RelayTarget& out) {
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
  std::string host = text.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  unsigned long port = 0;
  for (const char c : text.substr(colon + 1)) {
    if (c < '0' || c > '9') return false;
    port = port * 10 + static_cast<unsigned long>(c - '0');
    if (port > 65535) return false;
  }
  if (port == 0) return false;
  out = {host, static_cast<uint16_t>(port)};
  return true;
}

struct Relay::Impl {
  struct Pair {
    uint64_t id = 0;
    std::string peer;
    Side client{"client"};
    Side server{"server"};
    bool connecting = true;  // to the server
    bool dead = false;
    cx::decode::Conversation conversation;
    std::string Label() const { return "client #" + std::to_string(id); }
  };

  Impl(ServerOptions o, RelayTarget t) : options(std::move(o)), target(std::move(t)) {}

  ServerOptions options;
  RelayTarget target;
  std::string bound;
  uint16_t boundPort = 0;
  os::Socket listener = os::kNoSocket;
  // Whether the server can be reached, as the last connection made to it
  // found. Clients are taken only while it can: while it cannot, the
  // listener does not listen, so a client's connect fails as it would
  // without the relay, and a connection of the relay's own (closed once it
  // is up, nothing sent) tries the server every kRetryServer.
  enum class Reach { Unknown, Up, Down } reach = Reach::Unknown;
  os::Socket probe = os::kNoSocket;
  Steady::time_point nextProbe{};
  Steady::time_point announceBy{};
  bool announced = false;  // "listening on" printed
  os::Socket wakeRead = os::kNoSocket;
  os::Socket control = os::kNoSocket;
  bool controlOpen = false;
  bool quit = false;
  ControlLineReader controlLines;
  std::vector<std::unique_ptr<Pair>> pairs;
  uint64_t nextId = 1;

  bool Listen();
  void Announce();
  void Loop();
  int WaitMs() const;
  void StartProbe();
  void ProbeDone();
  void ServerDown(const std::string& why);
  void ServerUp();
  bool ListenAgain();
  void HoldBack(Pair& p, Side& self, const Side& peer);
  void Accept();
  bool ConnectServer(Pair& p);
  void ConnectDone(Pair& p);
  void Read(Pair& p, Side& from, Side& to);
  void Trace(Pair& p, Side& from, const uint8_t* data, std::size_t n);
  void TellStreamErrors(Pair& p, Side& s);
  void Flush(Pair& p, Side& s);
  void Close(Pair& p, const std::string& why);
  void CloseFinished(Pair& p);
  void Sweep();
  void ReadControl();
  void ListPairs();
};

// Binds and listens; clients wait there until the first try of the server
// has told whether they can be taken.
bool Relay::Impl::Listen() {
  std::string error;
  listener = os::Listen(options.host, options.port, bound, boundPort, error);
  if (listener == os::kNoSocket) {
    Log("%s", error.c_str());
    return false;
  }
  Log("relaying every client to %s:%u", target.host.c_str(), target.port);
  announceBy = Steady::now() + kFirstTryWait;
  StartProbe();
  return true;
}

void Relay::Impl::Announce() {
  if (announced) return;
  announced = true;
  Out("listening on " + bound);
}

void Relay::Impl::Loop() {
  constexpr std::size_t kNone = ~std::size_t{0};
  std::vector<os::PollItem> items;
  std::vector<Pair*> polled;
  while (!quit && !g_stopRequested) {
    items.clear();
    polled.clear();
    items.push_back({.socket = wakeRead});
    const auto add = [&](bool wanted, os::PollItem item) {
      if (!wanted) return kNone;
      items.push_back(item);
      return items.size() - 1;
    };
    const std::size_t listenerAt = add(reach == Reach::Up && listener != os::kNoSocket, {.socket = listener});
    const std::size_t controlAt = add(controlOpen, {.socket = control});
    const std::size_t probeAt = add(probe != os::kNoSocket, {.socket = probe, .wantRead = false, .wantWrite = true});
    const std::size_t first = items.size();
    for (auto& p : pairs) {
      // A side is read only while the other has room for what it sends,
      // so a slow reader slows its peer down instead of losing bytes.
      const auto wanted = [&](Side& self, const Side& peer) {
        HoldBack(*p, self, peer);
        return os::PollItem{
            .socket = self.socket, .wantRead = !self.closed && !self.heldBack, .wantWrite = self.Pending() > 0};
      };
      items.push_back(wanted(p->client, p->server));
      items.push_back(p->connecting ? os::PollItem{.socket = p->server.socket, .wantRead = false, .wantWrite = true}
                                    : wanted(p->server, p->client));
      polled.push_back(p.get());
    }
    int error = 0;
    if (!os::Poll(items, WaitMs(), error)) {
      Log("poll failed: %s", os::ErrorText(error).c_str());
      return;
    }
    if (options.recorder) options.recorder->Turn();
    if (items[0].readable) os::DrainWake();
    if (probeAt != kNone && (items[probeAt].readable || items[probeAt].writable)) ProbeDone();
    if (reach == Reach::Down && probe == os::kNoSocket && Steady::now() >= nextProbe) StartProbe();
    if (!announced && Steady::now() >= announceBy) Announce();
    if (listenerAt != kNone && items[listenerAt].readable) Accept();
    if (controlAt != kNone && items[controlAt].readable) ReadControl();
    for (std::size_t i = 0; i < polled.size(); ++i) {
      Pair& p = *polled[i];
      const os::PollItem& client = items[first + 2 * i];
      const os::PollItem& server = items[first + 2 * i + 1];
      if (!p.dead && p.connecting && (server.readable || server.writable)) ConnectDone(p);
      if (!p.dead && !p.connecting && server.writable) Flush(p, p.server);
      if (!p.dead && client.writable) Flush(p, p.client);
      if (!p.dead && client.readable) Read(p, p.client, p.server);
      if (!p.dead && !p.connecting && server.readable) Read(p, p.server, p.client);
      if (!p.dead) CloseFinished(p);
    }
    Sweep();
  }
}

// Until the next try of the server or the latest "listening on"; -1: none.
int Relay::Impl::WaitMs() const {
  std::optional<Steady::time_point> due;
  if (reach == Reach::Down && probe == os::kNoSocket) due = nextProbe;
  if (!announced) due = due ? std::min(*due, announceBy) : announceBy;
  if (!due) return -1;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*due - Steady::now()).count();
  return static_cast<int>(std::clamp<long long>(ms, 0, 60'000));
}

void Relay::Impl::StartProbe() {
  std::string error;
  probe = os::Connect(target.host, target.port, error);
  if (probe == os::kNoSocket) ServerDown(error);
}

void Relay::Impl::ProbeDone() {
  const int err = os::ConnectError(probe);
  os::Close(probe);
  probe = os::kNoSocket;
  if (err)
    ServerDown("server " + target.host + ":" + std::to_string(target.port) +
               " cannot be reached: " + os::ErrorText(err));
  else
    ServerUp();
}

// The listener stops listening (clients that have not been taken yet are
// reset) until the server can be reached again.
void Relay::Impl::ServerDown(const std::string& why) {
  nextProbe = Steady::now() + kRetryServer;
  if (reach != Reach::Down) {
    Log("%s; refusing clients until it can be", why.c_str());
    int error = 0;
    if (listener != os::kNoSocket && !os::PauseListening(listener, error))
      Log("cannot keep %s while refusing clients: %s", bound.c_str(), os::ErrorText(error).c_str());
  }
  reach = Reach::Down;
  Announce();
}

void Relay::Impl::ServerUp() {
  if (reach == Reach::Down) {
    if (!ListenAgain()) {
      nextProbe = Steady::now() + kRetryServer;
      return;
    }
    Log("server %s:%u can be reached again; taking clients", target.host.c_str(), target.port);
  }
  reach = Reach::Up;
  Announce();
}

bool Relay::Impl::ListenAgain() {
  int code = 0;
  if (listener != os::kNoSocket) {
    if (os::ResumeListening(listener, code)) return true;
    Log("cannot listen on %s again: %s", bound.c_str(), os::ErrorText(code).c_str());
    os::Close(listener);
    listener = os::kNoSocket;
    return false;
  }
  std::string again, error;
  uint16_t port = 0;
  listener = os::Listen(options.host, boundPort, again, port, error);
  if (listener == os::kNoSocket) Log("%s", error.c_str());
  return listener != os::kNoSocket;
}

// Told when a side starts and stops being held back.
void Relay::Impl::HoldBack(Pair& p, Side& self, const Side& peer) {
  const bool held = !self.closed && peer.Pending() >= options.maxPendingBytes;
  if (held == self.heldBack) return;
  self.heldBack = held;
  if (held)
    Log("%s: holding back the %s: %zu bytes wait for the %s", p.Label().c_str(), self.name, peer.Pending(), peer.name);
  else
    Log("%s: no longer holding back the %s: %zu bytes wait for the %s", p.Label().c_str(), self.name, peer.Pending(),
        peer.name);
}

void Relay::Impl::Accept() {
  // A client whose server connection cannot be started stops the taking.
  while (reach == Reach::Up) {
    os::Socket accepted = os::kNoSocket;
    std::string peer;
    int error = 0;
    const os::Io io = os::Accept(listener, accepted, peer, error);
    if (io != os::Io::Done) {
      if (io == os::Io::Failed) Log("accept failed: %s", os::ErrorText(error).c_str());
      return;
    }
    auto p = std::make_unique<Pair>();
    p->id = nextId++;
    p->client.socket = accepted;
    p->peer = peer;
    Log("client #%llu connected from %s", static_cast<unsigned long long>(p->id), p->peer.c_str());
    if (!ConnectServer(*p)) {
      os::Close(accepted);
      continue;
    }
    if (options.recorder) {
      os::Endpoint local, remote;
      os::Endpoints(accepted, local, remote);
      options.recorder->Connected(p->id, remote, local);
    }
    pairs.push_back(std::move(p));
  }
}

// Starts the pair's own connection to the server; false (the client to be
// closed) when it cannot even be started.
bool Relay::Impl::ConnectServer(Pair& p) {
  std::string error;
  p.server.socket = os::Connect(target.host, target.port, error);
  if (p.server.socket == os::kNoSocket) {
    Log("%s: closed: %s", p.Label().c_str(), error.c_str());
    ServerDown(error);
    return false;
  }
  return true;
}

void Relay::Impl::ConnectDone(Pair& p) {
  if (const int err = os::ConnectError(p.server.socket)) {
    const std::string why =
        "server " + target.host + ":" + std::to_string(target.port) + " cannot be reached: " + os::ErrorText(err);
    Log("%s: closed: %s", p.Label().c_str(), why.c_str());
    // Refusing first: once this client sees its close, the next one's
    // connect fails.
    ServerDown(why);
    Close(p, "");
    return;
  }
  p.connecting = false;
  ServerUp();
  Log("%s relayed to %s:%u", p.Label().c_str(), target.host.c_str(), target.port);
  Flush(p, p.server);
}

void Relay::Impl::Read(Pair& p, Side& from, Side& to) {
  static uint8_t buf[kReadChunk];
  std::size_t n = 0;
  int error = 0;
  const os::Io io = os::Receive(from.socket, buf, sizeof buf, n, error);
  if (io == os::Io::Again) return;
  if (io == os::Io::Failed) {
    Log("%s: receive from the %s failed: %s", p.Label().c_str(), from.name, os::ErrorText(error).c_str());
    from.closed = true;
    return;
  }
  if (io == os::Io::Closed) {
    if (from.assembler.InFrame()) Log("%s: the %s closed in the middle of a frame", p.Label().c_str(), from.name);
    Log("%s: closed by the %s", p.Label().c_str(), from.name);
    from.closed = true;
    return;
  }
  // Forwarded first and unchanged; decoding only watches.
  to.out.insert(to.out.end(), buf, buf + n);
  if (&to == &p.client || !p.connecting) Flush(p, to);
  Trace(p, from, buf, n);
}

void Relay::Impl::Trace(Pair& p, Side& from, const uint8_t* data, std::size_t n) {
  const bool toServer = &from == &p.client;
  const std::string prefix = "conn=" + std::to_string(p.id) + (toServer ? " client>server " : " server>client ");
  if (options.recorder) options.recorder->Data(p.id, toServer, data, n);
  from.bytesFed += n;
  from.assembler.Feed(data, n, [&](const uint8_t* frame, uint32_t length) {
    from.bytesInFrames += length;
    if (options.trace)
      TraceLine(prefix +
                (toServer ? p.conversation.ToServer(frame, length) : p.conversation.FromServer(frame, length)));
    return true;
  });
  TellStreamErrors(p, from);
}

void Relay::Impl::TellStreamErrors(Pair& p, Side& s) {
  const uint64_t bad = s.assembler.badLengths();
  if (bad > s.badLengthsTold) {
    Log("%s: %llu frame head(s) from the %s with a length outside 16..8192, "
        "passed on",
        p.Label().c_str(), static_cast<unsigned long long>(bad - s.badLengthsTold), s.name);
    s.badLengthsTold = bad;
  }
  if (s.assembler.InFrame()) return;
  const uint64_t garbage = s.bytesFed - s.bytesInFrames - kBadHeadBytes * bad;
  if (garbage > s.garbageTold) {
    Log("%s: %llu byte(s) from the %s outside frames, passed on", p.Label().c_str(),
        static_cast<unsigned long long>(garbage - s.garbageTold), s.name);
    s.garbageTold = garbage;
  }
}

void Relay::Impl::Flush(Pair& p, Side& s) {
  while (s.Pending()) {
    std::size_t n = 0;
    int error = 0;
    const os::Io io = os::Send(s.socket, s.out.data() + s.outStart, s.Pending(), n, error);
    if (io == os::Io::Done) {
      s.outStart += n;
    } else if (io == os::Io::Again) {
      break;
    } else {
      Log("%s: send to the %s failed: %s", p.Label().c_str(), s.name, os::ErrorText(error).c_str());
      // What it can no longer take is dropped with the connection.
      s.closed = true;
      s.out.clear();
      s.outStart = 0;
      return;
    }
  }
  if (!s.Pending()) {
    s.out.clear();
    s.outStart = 0;
  } else if (s.outStart > s.out.size() / 2) {
    s.out.erase(s.out.begin(), s.out.begin() + static_cast<std::ptrdiff_t>(s.outStart));
    s.outStart = 0;
  }
}

// Once one side has closed and what it sent has reached the other side,
// the other side is closed too.
void Relay::Impl::CloseFinished(Pair& p) {
  if (p.client.closed && (p.connecting || !p.server.Pending() || p.server.closed))
    Close(p, "closing its server connection");
  else if (p.server.closed && (!p.client.Pending() || p.client.closed))
    Close(p, "closing the client");
}

void Relay::Impl::Close(Pair& p, const std::string& why) {
  if (p.dead) return;
  p.dead = true;
  if (options.recorder) options.recorder->Closed(p.id, p.client.closed);
  if (!why.empty()) Log("%s: %s", p.Label().c_str(), why.c_str());
}

void Relay::Impl::Sweep() {
  for (auto it = pairs.begin(); it != pairs.end();) {
    if ((*it)->dead) {
      os::Close((*it)->client.socket);
      os::Close((*it)->server.socket);
      it = pairs.erase(it);
    } else {
      ++it;
    }
  }
}

// Only `list` and `quit` apply to a relay; the other control lines act on
// a server's own state, which a relay does not have.
void Relay::Impl::ReadControl() {
  char buf[4096];
  std::size_t n = 0;
  int error = 0;
  const os::Io io = os::ReadControl(control, buf, sizeof buf, n, error);
  if (io == os::Io::Again) return;
  const auto handle = [this](std::string_view line) {
    if (line == "quit")
      quit = true;
    else if (line == "list")
      ListPairs();
    else if (!line.empty())
      Log("relay: only 'list' and 'quit' apply");
  };
  if (io != os::Io::Done) {
    controlLines.Finish(handle);
    controlOpen = false;
    Log("standard input closed; still relaying (stop with SIGINT or SIGTERM)");
    return;
  }
  controlLines.Feed(buf, n, handle,
                    [] { Log("control line longer than %zu bytes ignored", ControlLineReader::kMaxLine); });
}

void Relay::Impl::ListPairs() {
  Out("clients: " + std::to_string(pairs.size()));
  for (const auto& p : pairs)
    Out("client conn=" + std::to_string(p->id) + " peer=" + p->peer + (p->connecting ? " connecting" : " relayed") +
        " to-client=" + std::to_string(p->client.Pending()) + " to-server=" + std::to_string(p->server.Pending()));
}

Relay::Relay(ServerOptions options, RelayTarget target)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(target))) {
  StampLines();
}

Relay::~Relay() {
  for (auto& p : impl_->pairs) {
    os::Close(p->client.socket);
    os::Close(p->server.socket);
  }
  os::Close(impl_->listener);
  os::Close(impl_->probe);
  os::CloseWake();
}

int Relay::Run() {
  std::string error;
  impl_->wakeRead = os::OpenWake(error);
  if (impl_->wakeRead == os::kNoSocket) {
    Log("%s", error.c_str());
    return 1;
  }
  if (!impl_->Listen()) return 1;
  if (impl_->options.readControl) {
    impl_->control = os::OpenControl(error);
    if (impl_->control == os::kNoSocket) {
      Log("%s", error.c_str());
      return 1;
    }
    impl_->controlOpen = true;
  }
  impl_->Loop();
  Log("stopping with %zu relayed client(s)", impl_->pairs.size());
  return 0;
}

void Relay::RequestStop() {
  g_stopRequested = 1;
  os::Wake();
}

}  // namespace cxsim
