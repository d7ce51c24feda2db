#include "replay.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "capture_file.h"
#include "decode/layout.h"
#include "decode/trace.h"
#include "link/frame.h"
#include "link/frame_assembler.h"
#include "link/wire.h"
#include "platform/os.h"
#include "relay.h"

namespace cxsim {
namespace {

namespace code = cx::decode::code;
using Steady = std::chrono::steady_clock;

// As long as the library waits for a reply.
constexpr auto kReplyWait = std::chrono::milliseconds(5000);
constexpr std::size_t kReadChunk = 64 * 1024;
// Plug-in numbers above this are none (the connect reply of a full server).
constexpr uint32_t kLastPlugin = 19;
// Requests whose data start with a plug-in number that names another client.
constexpr int32_t kNamesPlugin[] = {code::kPluginIs, code::kCommandText, code::kPluginInfoQuery};
constexpr std::size_t kNamedPlugin = 32;
constexpr std::size_t kReplyData = cx::kInboundDataOffset;
// The command header's sender word in a frame to the server: plug-in number + 2.
constexpr std::size_t kSender = cx::kFrameHeaderBytes + cx::kSenderOffset;

constexpr char kUsage[] =
    "usage: cxsim replay FILE --to HOST:PORT [--speed X] [--check]\n"
    "  FILE            a recording (cxsim --record) or a capture of the link (pcap or\n"
    "                  pcapng, from dumpcap or tcpdump)\n"
    "  --to HOST:PORT  the server to send to: a real server or a cxsim\n"
    "  --speed X       X times the recorded pace, X > 0 (default 1)\n"
    "  --check         compare each reply with the recorded one and print every\n"
    "                  difference with the frame it answered\n"
    "Each recorded client gets a connection of its own. A frame goes out at its\n"
    "recorded time and after the replies the recording shows before it (up to 5 s\n"
    "each). Sequence numbers start at 0 on each connection; the plug-in number of\n"
    "the server's connect reply replaces the recorded one.\n"
    "Exit status: 0 every frame sent (with --check: and every reply equal), 1\n"
    "otherwise, 2 bad arguments.\n";

std::atomic<int> g_stopRequested{0};
void RequestStop() {
  g_stopRequested = 1;
  os::Wake();
}

CXSIM_PRINTF(1, 2) void Log(const char* fmt, ...) {
  std::va_list args;
  va_start(args, fmt);
  std::fputs("cxsim replay: ", stderr);
  std::vfprintf(stderr, fmt, args);
  std::fputc('\n', stderr);
  va_end(args);
}

void Out(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

uint32_t U32(const std::vector<uint8_t>& f, std::size_t at) { return cx::ByteReader(f.data(), f.size()).U32(at); }
void SetU32(std::vector<uint8_t>& f, std::size_t at, uint32_t v) { cx::ByteWriter(f.data(), f.size()).U32(at, v); }

std::string Seconds(double t) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", t);
  return text;
}

// A decoded line cut into its parts: blanks inside quotes and parentheses
// do not cut.
std::vector<std::string> Parts(const std::string& line) {
  std::vector<std::string> parts;
  std::string part;
  bool quoted = false;
  int depth = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted && c == '\\' && i + 1 < line.size()) {
      part += c;
      part += line[++i];
      continue;
    }
    if (c == '"') quoted = !quoted;
    if (!quoted && c == '(') ++depth;
    if (!quoted && c == ')' && depth > 0) --depth;
    if (c == ' ' && !quoted && depth == 0) {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

// One frame a recorded client sent, and what the recording shows around it.
struct Request {
  double t = 0;
  const std::vector<uint8_t>* bytes = nullptr;
  const std::vector<uint8_t>* reply = nullptr;  // the recorded reply
  // Earlier requests whose replies the recording shows before this frame.
  std::vector<std::size_t> after;
  // The connect request whose reply gave the plug-in number it carries.
  std::optional<std::size_t> numberedBy;
  int32_t Code() const { return cx::ByteReader(bytes->data(), bytes->size()).I32(cx::decode::kFromClientCode); }
};

struct RecordedClient {
  uint32_t number = 0;
  std::string ends;  // "CLIENT > SERVER" as recorded
  std::vector<Request> requests;
};

// Pairs each recorded reply with its request by sequence number, as the
// decoder's conversations do.
std::vector<RecordedClient> Plan(const CaptureRead& read) {
  std::vector<RecordedClient> clients(read.clients.size());
  struct Pending {
    std::map<uint32_t, std::size_t> bySequence;
    std::vector<std::size_t> answered;  // since the client's last frame
    std::optional<std::size_t> lastConnect;
  };
  std::vector<Pending> pending(clients.size());
  for (std::size_t i = 0; i < clients.size(); ++i) {
    clients[i].number = static_cast<uint32_t>(i);
    clients[i].ends = read.clients[i];
  }
  for (const CapturedFrame& f : read.frames) {
    RecordedClient& c = clients.at(f.client);
    Pending& p = pending[f.client];
    const cx::ByteReader r(f.bytes.data(), f.bytes.size());
    if (f.fromClient) {
      Request q;
      q.t = f.t;
      q.bytes = &f.bytes;
      q.after = std::move(p.answered);
      p.answered.clear();
      q.numberedBy = p.lastConnect;
      p.bySequence[r.U32(cx::decode::kFromClientSequence)] = c.requests.size();
      c.requests.push_back(std::move(q));
      continue;
    }
    if (cx::decode::IsUnsolicited(r.I32(cx::decode::kFromServerCode))) continue;
    const auto it = p.bySequence.find(r.U32(cx::decode::kFromServerSequence));
    if (it == p.bySequence.end()) continue;  // a reply to no request the recording has
    Request& q = c.requests[it->second];
    q.reply = &f.bytes;
    p.answered.push_back(it->second);
    if (q.Code() == code::kConnect) p.lastConnect = it->second;
    p.bySequence.erase(it);
  }
  return clients;
}

struct Options {
  std::string file;
  RelayTarget to;
  double speed = 1.0;
  bool check = false;
};

class Replay {
 public:
  Replay(Options options, std::vector<RecordedClient> clients) : options_(std::move(options)) {
    for (RecordedClient& c : clients) {
      if (c.requests.empty()) {
        Log("client %u (%s) sent no frames; nothing to replay", c.number, c.ends.c_str());
        continue;
      }
      auto live = std::make_unique<Connection>();
      live->sent.resize(c.requests.size());
      live->recorded = std::move(c);
      total_ += live->recorded.requests.size();
      firstT_ = std::min(firstT_, live->recorded.requests.front().t);
      connections_.push_back(std::move(live));
    }
  }

  int Run();

 private:
  struct Sent {
    Steady::time_point at{};
    bool answered = false;
    bool givenUp = false;
    uint32_t plugin = 0;  // a connect request's: the number the server gave
  };
  struct Connection {
    RecordedClient recorded;
    enum class State { Waiting, Connecting, Open, Done } state = State::Waiting;
    os::Socket socket = os::kNoSocket;
    std::size_t next = 0;  // the next request to send
    std::vector<Sent> sent;
    std::map<uint32_t, std::size_t> inFlight;  // sequence sent -> request
    std::set<std::size_t> awaiting;            // sent, with a recorded reply not yet matched
    uint32_t nextSequence = 0;
    std::vector<uint8_t> out;
    std::size_t outStart = 0;
    cx::FrameAssembler assembler;
    uint64_t unsolicited = 0;
    std::string Label() const { return "client " + std::to_string(recorded.number); }
  };

  Steady::time_point Due(const Request& r) const {
    return start_ +
           std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>((r.t - firstT_) / options_.speed));
  }
  bool Blocked(const Connection& c) const {
    for (const std::size_t a : c.recorded.requests[c.next].after)
      if (!c.sent[a].answered && !c.sent[a].givenUp) return true;
    return false;
  }
  void Step(Connection& c, Steady::time_point now);
  void Send(Connection& c, std::size_t i, Steady::time_point now);
  void Flush(Connection& c);
  void Read(Connection& c);
  void FromServer(Connection& c, const uint8_t* frame, std::size_t length);
  void Compare(Connection& c, std::size_t i, std::vector<uint8_t> live);
  void Difference(const Connection& c, std::size_t i, const std::string& what, const std::vector<uint8_t>* recorded,
                  const std::vector<uint8_t>* live);
  void End(Connection& c, const std::string& why);
  std::optional<Steady::time_point> Wake(const Connection& c) const;

  Options options_;
  std::vector<std::unique_ptr<Connection>> connections_;
  std::map<uint32_t, uint32_t> plugins_;  // recorded plug-in number -> the one the server gave
  std::size_t total_ = 0;
  std::size_t framesSent_ = 0;
  std::size_t repliesCompared_ = 0;
  std::size_t differences_ = 0;
  double firstT_ = 1e300;
  Steady::time_point start_{};
};

void Replay::Step(Connection& c, Steady::time_point now) {
  if (c.state == Connection::State::Waiting && now >= Due(c.recorded.requests.front())) {
    std::string error;
    c.socket = os::Connect(options_.to.host, options_.to.port, error);
    if (c.socket == os::kNoSocket) {
      End(c, error);
      return;
    }
    c.state = Connection::State::Connecting;
  }
  if (c.state != Connection::State::Open) return;
  // Replies the recording has and the server did not give in time.
  for (auto it = c.awaiting.begin(); it != c.awaiting.end();) {
    if (now < c.sent[*it].at + kReplyWait) {
      ++it;
      continue;
    }
    c.sent[*it].givenUp = true;
    Difference(c, *it, "no reply within 5 s", c.recorded.requests[*it].reply, nullptr);
    it = c.awaiting.erase(it);
  }
  while (c.next < c.recorded.requests.size() && now >= Due(c.recorded.requests[c.next]) && !Blocked(c))
    Send(c, c.next++, now);
  if (c.next == c.recorded.requests.size() && c.awaiting.empty() && c.outStart == c.out.size()) End(c, "");
}

void Replay::Send(Connection& c, std::size_t i, Steady::time_point now) {
  const Request& r = c.recorded.requests[i];
  std::vector<uint8_t> frame = *r.bytes;
  const uint32_t sequence = c.nextSequence++;
  SetU32(frame, cx::decode::kFromClientSequence, sequence);
  // The number the recorded client had, where it carries it, is the one
  // this connection was given.
  if (r.numberedBy && c.sent[*r.numberedBy].answered) {
    const uint32_t was = U32(*c.recorded.requests[*r.numberedBy].reply, kReplyData);
    const uint32_t given = c.sent[*r.numberedBy].plugin;
    if (U32(frame, cx::decode::kFromClientPlugin) == was) SetU32(frame, cx::decode::kFromClientPlugin, given);
    if (frame.size() >= kSender + 4 && U32(frame, kSender) == was + 2) SetU32(frame, kSender, given + 2);
  }
  if (std::find(std::begin(kNamesPlugin), std::end(kNamesPlugin), r.Code()) != std::end(kNamesPlugin) &&
      frame.size() >= kNamedPlugin + 4)
    if (const auto it = plugins_.find(U32(frame, kNamedPlugin)); it != plugins_.end())
      SetU32(frame, kNamedPlugin, it->second);
  c.inFlight[sequence] = i;
  c.sent[i].at = now;
  if (r.reply) c.awaiting.insert(i);
  c.out.insert(c.out.end(), frame.begin(), frame.end());
  ++framesSent_;
  Flush(c);
}

void Replay::Flush(Connection& c) {
  while (c.outStart < c.out.size() && c.state == Connection::State::Open) {
    std::size_t n = 0;
    int error = 0;
    const os::Io io = os::Send(c.socket, c.out.data() + c.outStart, c.out.size() - c.outStart, n, error);
    if (io == os::Io::Done) {
      c.outStart += n;
    } else if (io == os::Io::Again) {
      break;
    } else {
      End(c, "send failed: " + os::ErrorText(error));
    }
  }
  if (c.outStart == c.out.size()) {
    c.out.clear();
    c.outStart = 0;
  }
}

void Replay::Read(Connection& c) {
  static uint8_t buf[kReadChunk];
  std::size_t n = 0;
  int error = 0;
  const os::Io io = os::Receive(c.socket, buf, sizeof buf, n, error);
  if (io == os::Io::Again) return;
  if (io != os::Io::Done) {
    End(c, io == os::Io::Closed ? "the server closed the connection" : "receive failed: " + os::ErrorText(error));
    return;
  }
  c.assembler.Feed(buf, n, [&](const uint8_t* frame, uint32_t length) {
    FromServer(c, frame, length);
    return c.state == Connection::State::Open;
  });
}

void Replay::FromServer(Connection& c, const uint8_t* frame, std::size_t length) {
  const cx::ByteReader r(frame, length);
  if (cx::decode::IsUnsolicited(r.I32(cx::decode::kFromServerCode))) {
    ++c.unsolicited;
    return;
  }
  std::vector<uint8_t> live(frame, frame + length);
  const auto it = c.inFlight.find(r.U32(cx::decode::kFromServerSequence));
  if (it == c.inFlight.end()) {
    if (options_.check) {
      ++differences_;
      Out("difference: " + c.Label() +
          ": a reply to no frame sent: " + cx::decode::DecodeServerFrame(frame, length, -1));
    }
    return;
  }
  const std::size_t i = it->second;
  c.inFlight.erase(it);
  Sent& s = c.sent[i];
  s.answered = true;
  c.awaiting.erase(i);
  const Request& q = c.recorded.requests[i];
  if (q.Code() == code::kConnect) {
    s.plugin = r.U32(kReplyData);
    if (q.reply) {
      const uint32_t was = U32(*q.reply, kReplyData);
      if (was <= kLastPlugin && s.plugin <= kLastPlugin) plugins_[was] = s.plugin;
      Log("%s (%s) is plug-in %u (recorded: %u)", c.Label().c_str(), c.recorded.ends.c_str(), s.plugin, was);
    }
  }
  if (options_.check && !s.givenUp) Compare(c, i, std::move(live));
}

void Replay::Compare(Connection& c, std::size_t i, std::vector<uint8_t> live) {
  const Request& q = c.recorded.requests[i];
  if (!q.reply) {
    Difference(c, i, "a reply the recording does not have", nullptr, &live);
    return;
  }
  const std::vector<uint8_t>& recorded = *q.reply;
  ++repliesCompared_;
  SetU32(live, cx::decode::kFromServerSequence, U32(recorded, cx::decode::kFromServerSequence));
  // Plug-in numbers the server hands out are renumbered, not compared;
  // that it gave one (or none) is.
  const uint32_t was = U32(recorded, kReplyData), is = U32(live, kReplyData);
  if (live.size() >= kReplyData + 4 && recorded.size() >= kReplyData + 4) {
    if (q.Code() == code::kConnect && (was <= kLastPlugin) == (is <= kLastPlugin)) SetU32(live, kReplyData, was);
    if (q.Code() == code::kPluginNumber)
      if (const auto it = plugins_.find(was); it != plugins_.end() && it->second == is) SetU32(live, kReplyData, was);
  }
  if (live != recorded) Difference(c, i, "the reply differs", &recorded, &live);
}

void Replay::Difference(const Connection& c, std::size_t i, const std::string& what,
                        const std::vector<uint8_t>* recorded, const std::vector<uint8_t>* live) {
  if (!options_.check) {
    Log("%s: %s to the frame at %s", c.Label().c_str(), what.c_str(), Seconds(c.recorded.requests[i].t).c_str());
    return;
  }
  ++differences_;
  const Request& q = c.recorded.requests[i];
  std::string text = "difference: " + c.Label() + ", frame at " + Seconds(q.t) + ": " +
                     cx::decode::DecodeFrame(q.bytes->data(), q.bytes->size()) + "\n  " + what;
  const auto decode = [&](const std::vector<uint8_t>& f) {
    return cx::decode::DecodeServerFrame(f.data(), f.size(), q.Code());
  };
  if (recorded) text += "\n  recorded: " + decode(*recorded);
  if (live) text += "\n  replayed: " + decode(*live);
  if (recorded && live) {
    const auto a = Parts(decode(*recorded)), b = Parts(decode(*live));
    std::string fields;
    if (a.size() == b.size()) {
      for (std::size_t k = 0; k < a.size(); ++k)
        if (a[k] != b[k]) fields += (fields.empty() ? "" : ", ") + a[k] + " -> " + b[k];
    }
    if (!fields.empty()) {
      text += "\n  fields:   " + fields;
    } else if (a == b) {
      // The same fields: the bytes differ where no field of the row lies.
      std::size_t first = 0;
      while (first < recorded->size() && first < live->size() && (*recorded)[first] == (*live)[first]) ++first;
      text += "\n  bytes from offset " + std::to_string(first) + " differ, outside the decoded fields";
    }
  }
  Out(text);
}

void Replay::End(Connection& c, const std::string& why) {
  if (c.state == Connection::State::Done) return;
  if (!why.empty() || c.next < c.recorded.requests.size())
    Log("%s: %s after %zu of %zu frames", c.Label().c_str(), why.empty() ? "stopped" : why.c_str(), c.next,
        c.recorded.requests.size());
  for (const std::size_t i : c.awaiting) Difference(c, i, "no reply: " + why, c.recorded.requests[i].reply, nullptr);
  c.awaiting.clear();
  c.state = Connection::State::Done;
  os::Close(c.socket);
  c.socket = os::kNoSocket;
}

std::optional<Steady::time_point> Replay::Wake(const Connection& c) const {
  std::optional<Steady::time_point> at;
  const auto consider = [&](Steady::time_point t) {
    if (!at || t < *at) at = t;
  };
  if (c.state == Connection::State::Waiting) consider(Due(c.recorded.requests.front()));
  if (c.state != Connection::State::Open) return at;
  for (const std::size_t i : c.awaiting) consider(c.sent[i].at + kReplyWait);
  if (c.next < c.recorded.requests.size() && !Blocked(c)) consider(Due(c.recorded.requests[c.next]));
  return at;
}

int Replay::Run() {
  std::string error;
  const os::Socket wake = os::OpenWake(error);
  if (wake == os::kNoSocket) {
    Log("%s", error.c_str());
    return 1;
  }
  Out("replaying " + std::to_string(total_) + " frames of " + std::to_string(connections_.size()) + " client(s) to " +
      options_.to.host + ":" + std::to_string(options_.to.port));
  start_ = Steady::now();
  std::vector<os::PollItem> items;
  std::vector<Connection*> polled;
  for (;;) {
    const auto now = Steady::now();
    bool running = false;
    std::optional<Steady::time_point> next;
    for (auto& c : connections_) {
      if (g_stopRequested) End(*c, "replay stopped");
      Step(*c, now);
      running = running || c->state != Connection::State::Done;
      if (const auto t = Wake(*c); t && (!next || *t < *next)) next = *t;
    }
    if (!running) break;
    items.clear();
    polled.clear();
    items.push_back({.socket = wake});
    for (auto& c : connections_) {
      if (c->state != Connection::State::Connecting && c->state != Connection::State::Open) continue;
      const bool connecting = c->state == Connection::State::Connecting;
      items.push_back(
          {.socket = c->socket, .wantRead = !connecting, .wantWrite = connecting || c->outStart < c->out.size()});
      polled.push_back(c.get());
    }
    int timeout = -1;
    if (next) {
      const auto wait = *next - Steady::now();
      timeout = wait <= Steady::duration::zero()
                    ? 0
                    : static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
    }
    int pollError = 0;
    if (!os::Poll(items, timeout, pollError)) {
      Log("poll failed: %s", os::ErrorText(pollError).c_str());
      return 1;
    }
    if (items[0].readable) os::DrainWake();
    for (std::size_t k = 0; k < polled.size(); ++k) {
      Connection& c = *polled[k];
      const os::PollItem& ready = items[k + 1];
      if (c.state == Connection::State::Connecting && (ready.readable || ready.writable)) {
        if (const int err = os::ConnectError(c.socket)) {
          End(c, "cannot connect to " + options_.to.host + ":" + std::to_string(options_.to.port) + ": " +
                     os::ErrorText(err));
          continue;
        }
        c.state = Connection::State::Open;
        continue;
      }
      if (c.state == Connection::State::Open && ready.writable) Flush(c);
      if (c.state == Connection::State::Open && ready.readable) Read(c);
    }
  }
  os::CloseWake();

  uint64_t unsolicited = 0;
  for (const auto& c : connections_) unsolicited += c->unsolicited;
  std::string summary = "replayed " + std::to_string(framesSent_) + " of " + std::to_string(total_) + " frames";
  if (options_.check)
    summary += "; " + std::to_string(repliesCompared_) + " replies compared, " + std::to_string(differences_) +
               (differences_ == 1 ? " difference" : " differences");
  summary += "; " + std::to_string(unsolicited) + " frames from the server on its own";
  Out(summary);
  return framesSent_ == total_ && differences_ == 0 ? 0 : 1;
}

bool ParseSpeed(const char* text, double& out) {
  if (!text || !*text) return false;
  char* end = nullptr;
  errno = 0;
  out = std::strtod(text, &end);
  return errno == 0 && *end == '\0' && std::isfinite(out) && out > 0;
}

int Refuse(const std::string& why) {
  std::fprintf(stderr, "cxsim replay: %s\n", why.c_str());
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int ReplayMain(int argc, char** argv) {
  Options options;
  bool haveTarget = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--to") {
      if (!value) return Refuse("--to needs a value");
      if (!ParseRelayTarget(value, options.to)) return Refuse("bad value '" + std::string(value) + "' for --to");
      haveTarget = true;
      ++i;
    } else if (arg == "--speed") {
      if (!value) return Refuse("--speed needs a value");
      if (!ParseSpeed(value, options.speed)) return Refuse("bad value '" + std::string(value) + "' for --speed");
      ++i;
    } else if (arg == "--check") {
      options.check = true;
    } else if (arg.substr(0, 1) == "-") {
      return Refuse("unknown option '" + std::string(arg) + "'");
    } else if (options.file.empty()) {
      options.file = arg;
    } else {
      return Refuse("unexpected argument '" + std::string(arg) + "'");
    }
  }
  if (options.file.empty()) return Refuse("which file? (a recording or a capture)");
  if (!haveTarget) return Refuse("--to HOST:PORT is needed: the server to replay to");

  std::string error;
  if (!os::StartProcess(&RequestStop, error)) {
    Log("%s", error.c_str());
    return 1;
  }
  const CaptureRead read = ReadCapture(options.file);
  if (!read.error.empty()) {
    std::fprintf(stderr, "cxsim replay: %s\n", read.error.c_str());
    return 1;
  }
  if (read.clients.empty()) {
    std::fprintf(stderr, "cxsim replay: %s holds no connection of the link\n", options.file.c_str());
    return 1;
  }
  Replay replay(options, Plan(read));
  return replay.Run();
}

}  // namespace cxsim
