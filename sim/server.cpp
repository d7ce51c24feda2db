#include "server.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <optional>
#include <string_view>
#include <vector>

#include "control.h"
#include "decode/describe.h"
#include "decode/trace.h"
#include "decode/utf.h"
#include "frames.h"
#include "link/frame_assembler.h"
#include "link/wire.h"
#include "output.h"
#include "platform/os.h"
#include "recorder.h"
#include "replies.h"
#include "state_model.h"

namespace cxsim {
namespace {

// Written through RequestStop(), by signal handlers and by other threads
// (a view's window that closes): a lock-free atomic.
std::atomic<int> g_stopRequested{0};
static_assert(std::atomic<int>::is_always_lock_free, "RequestStop must stay async-signal-safe");

constexpr std::size_t kMaxClients = 256;
constexpr std::size_t kReadChunk = 64 * 1024;
// What a rejected length field consumed: the sync and the length.
constexpr uint64_t kBadHeadBytes = 8;
// A flood passes over a client with this much unsent, so that it never
// drops a slow reader, only slows down for it.
constexpr std::size_t kFloodHoldBytes = 64 * 1024;
// Frames of one kind a flood sends in one turn of the loop; after a stall
// it starts afresh rather than catching up.
constexpr std::size_t kFloodBurst = 1000;
constexpr double kFloodTick = 0.5;

using Steady = std::chrono::steady_clock;

constexpr char kClosedByClient[] = "closed by the client";

}  // namespace

struct Server::Impl {
  struct Client {
    uint64_t id = 0;
    os::Socket socket = os::kNoSocket;
    std::string peer;
    std::optional<uint32_t> plugin;
    std::u16string name;
    cx::FrameAssembler assembler;
    std::vector<uint8_t> out;
    std::size_t outStart = 0;
    // Byte accounting, so skipped garbage and bad lengths are told once.
    uint64_t bytesFed = 0;
    uint64_t bytesInFrames = 0;
    uint64_t badLengthsTold = 0;
    uint64_t garbageTold = 0;
    Steady::time_point numberedAt{};  // when it got its plug-in number
    bool dead = false;

    std::size_t Pending() const { return out.size() - outStart; }
    std::string Label() const {
      std::string s = "client #" + std::to_string(id);
      if (plugin) s += " (plug-in " + std::to_string(*plugin) + ")";
      return s;
    }
  };

  explicit Impl(ServerOptions o) : options(std::move(o)) {
    state.edition = options.edition;
    if (options.clock) state.model.clock = options.clock;
  }

  ServerOptions options;
  os::Socket listener = os::kNoSocket;
  os::Socket wakeRead = os::kNoSocket;
  os::Socket control = os::kNoSocket;
  bool controlOpen = false;
  bool quit = false;
  ControlLineReader controlLines;
  std::vector<std::unique_ptr<Client>> clients;
  uint64_t nextClientId = 1;
  uint32_t nextSequence = 0;  // unsolicited frames to clients
  SimState state;

  // One kind of unsolicited frame sent at a steady rate (`flood`).
  struct Flood {
    Flood(const char* w, int32_t c) : word(w), code(c) {}
    const char* word;
    int32_t code;
    ControlTarget target;
    uint32_t rate = 0;  // a second; 0 is off
    Steady::time_point next{};
    uint64_t number = 0;  // K of the next frame
    uint64_t sent = 0;    // frames queued, over every target
  };
  // In FloodItem order, after Show.
  std::array<Flood, 3> floods{
      {{"msg", code::kSystemMessage}, {"cmd", code::kCommandText}, {"tick", code::kProcess}}};
  uint64_t floodHeldBack = 0;
  // `drop N after MS`: every client holding N is closed MS ms after it got
  // its number, or after the line for one that held it already.
  std::optional<ControlTarget> dropTarget;
  std::chrono::milliseconds dropAfter{0};
  Steady::time_point dropSince{};

  // Hand-over to views (options.hub): frames since the last snapshot and
  // whether anything changed.
  TraceRing traceRing;
  bool viewDirty = true;
  std::atomic<uint16_t> boundPort{0};
  Steady::time_point lastPublish{};
  void PublishView(bool now);
  // When the next snapshot may go out, while one is wanted.
  std::optional<Steady::time_point> NextPublish() const;

  bool Listen();
  void Loop();
  void Accept();
  void ReadClient(Client& c);
  void ReadControl();
  void HandleControlLine(std::string_view line);
  void Execute(const ControlCommand& cmd);
  void HandleFrame(Client& c, const uint8_t* frame, std::size_t length);
  void TellStreamErrors(Client& c);
  uint32_t AssignPlugin(Client& c);
  void Queue(Client& c, const std::vector<uint8_t>& frame);
  void Flush(Client& c);
  void Kill(Client& c, const std::string& why);
  // A close cxsim decides on: printed on stdout, then killed.
  void Drop(Client& c, const std::string& why);
  void Sweep();
  // Milliseconds until the next flood frame or scheduled drop is due; -1: none.
  int TimerWaitMs() const;
  void RunTimers();
  void SendFlood(std::size_t kind);
  void SetFlood(const ControlCommand& cmd);
  std::string DescribeFloods() const;
  Steady::time_point DropDue(const Client& c) const { return std::max(c.numberedAt, dropSince) + dropAfter; }
  void CountClients();
  static bool Holds(const Client& c, const ControlTarget& t) {
    return !c.dead && c.plugin && (t.all || *c.plugin == t.plugin);
  }
  std::vector<Client*> Targets(const ControlTarget& t);
  void ListClients();
  void SetSeats(const ControlCommand& cmd);
};

bool Server::Impl::Listen() {
  std::string bound, error;
  uint16_t listenerPort = 0;
  listener = os::Listen(options.host, options.port, bound, listenerPort, error);
  if (listener == os::kNoSocket) {
    Log("%s", error.c_str());
    return false;
  }
  boundPort = listenerPort;
  Out("listening on " + bound);
  return true;
}

void Server::Impl::Loop() {
  std::vector<os::PollItem> items;
  std::vector<Client*> polled;
  while (!quit && !g_stopRequested) {
    items.clear();
    polled.clear();
    items.push_back({.socket = wakeRead});
    items.push_back({.socket = listener});
    const std::size_t first = items.size() + (controlOpen ? 1 : 0);
    if (controlOpen) items.push_back({.socket = control});
    for (auto& c : clients) {
      items.push_back({.socket = c->socket, .wantWrite = c->Pending() > 0});
      polled.push_back(c.get());
    }
    int error = 0;
    if (!os::Poll(items, TimerWaitMs(), error)) {
      Log("poll failed: %s", os::ErrorText(error).c_str());
      return;
    }
    if (options.recorder) options.recorder->Turn();
    if (items[0].readable) os::DrainWake();
    if (items[1].readable) Accept();
    if (controlOpen && items[2].readable) ReadControl();
    for (std::size_t i = 0; i < polled.size(); ++i) {
      Client& c = *polled[i];
      const os::PollItem& ready = items[first + i];
      if (c.dead) continue;
      if (ready.writable) Flush(c);
      if (!c.dead && ready.readable) ReadClient(c);
    }
    RunTimers();
    Sweep();
    PublishView(false);
  }
}

std::optional<Steady::time_point> Server::Impl::NextPublish() const {
  if (!options.hub) return std::nullopt;
  if (state.model.MayMove(state.model.Now())) return lastPublish + SnapshotHub::kMovingInterval;
  if (viewDirty) return lastPublish + SnapshotHub::kInterval;
  return std::nullopt;
}

// A snapshot of something moving asks for one more, so that the last one
// published shows where the moves ended.
void Server::Impl::PublishView(bool now) {
  const std::optional<Steady::time_point> due = NextPublish();
  if (!due) return;
  const auto at = Steady::now();
  if (!now && at < *due) return;
  StateModel& model = state.model;
  if (model.MayMove(model.Now())) model.settleAt = SettleTime(model, model.Now());
  DomeSnapshot snapshot = TakeSnapshot(state);
  traceRing.Fill(snapshot);
  viewDirty = snapshot.moving;
  options.hub->Publish(std::move(snapshot));
  lastPublish = at;
}

void Server::Impl::Accept() {
  for (;;) {
    os::Socket accepted = os::kNoSocket;
    std::string peer;
    int error = 0;
    const os::Io io = os::Accept(listener, accepted, peer, error);
    if (io != os::Io::Done) {
      if (io == os::Io::Failed) Log("accept failed: %s", os::ErrorText(error).c_str());
      return;
    }
    if (clients.size() >= kMaxClients) {
      Log("refusing %s: %zu connections already", peer.c_str(), clients.size());
      os::Close(accepted);
      continue;
    }
    auto c = std::make_unique<Client>();
    c->id = nextClientId++;
    c->socket = accepted;
    c->peer = peer;
    Log("client #%llu connected from %s", static_cast<unsigned long long>(c->id), peer.c_str());
    if (options.recorder) {
      os::Endpoint local, remote;
      os::Endpoints(accepted, local, remote);
      options.recorder->Connected(c->id, remote, local);
    }
    clients.push_back(std::move(c));
    CountClients();
  }
}

void Server::Impl::ReadClient(Client& c) {
  static uint8_t buf[kReadChunk];
  std::size_t n = 0;
  int error = 0;
  const os::Io io = os::Receive(c.socket, buf, sizeof buf, n, error);
  if (io == os::Io::Again) return;
  if (io == os::Io::Failed) {
    Log("%s: receive failed: %s", c.Label().c_str(), os::ErrorText(error).c_str());
    Kill(c, "receive failed");
    return;
  }
  if (io == os::Io::Closed) {
    if (c.assembler.InFrame()) Log("%s vanished in the middle of a frame", c.Label().c_str());
    Kill(c, kClosedByClient);
    return;
  }
  if (options.recorder) options.recorder->Data(c.id, true, buf, n);
  c.bytesFed += n;
  c.assembler.Feed(buf, n, [&](const uint8_t* frame, uint32_t length) {
    c.bytesInFrames += length;
    HandleFrame(c, frame, length);
    return !c.dead;
  });
  TellStreamErrors(c);
}

void Server::Impl::TellStreamErrors(Client& c) {
  const uint64_t bad = c.assembler.badLengths();
  if (bad > c.badLengthsTold) {
    Log("%s: %llu frame head(s) with a length outside 16..8192 skipped", c.Label().c_str(),
        static_cast<unsigned long long>(bad - c.badLengthsTold));
    c.badLengthsTold = bad;
  }
  // Between frames every byte fed is accounted for: in a frame, in a
  // rejected head, or skipped while hunting for the sync word.
  if (c.assembler.InFrame() || c.dead) return;
  const uint64_t garbage = c.bytesFed - c.bytesInFrames - kBadHeadBytes * bad;
  if (garbage > c.garbageTold) {
    Log("%s: %llu byte(s) outside frames skipped", c.Label().c_str(),
        static_cast<unsigned long long>(garbage - c.garbageTold));
    c.garbageTold = garbage;
  }
}

void Server::Impl::HandleFrame(Client& c, const uint8_t* frame, std::size_t length) {
  if (options.trace) TraceLine("conn=" + std::to_string(c.id) + " " + DecodeFrame(frame, length));
  if (options.hub) {
    traceRing.Add(c.id, frame, length);
    viewDirty = true;
  }
  ++state.counters.framesReceived;
  if (const std::string fault = FrameFault(frame, length); !fault.empty()) {
    Log("%s: %s; dropped", c.Label().c_str(), fault.c_str());
    ++state.counters.framesDropped;
    return;
  }
  const cx::ByteReader request(frame, length);
  const int32_t code = request.I32(kFromClientCode);
  const uint32_t sequence = request.U32(kFromClientSequence);
  if (const std::string warning = CommandWarning(request, state.model); !warning.empty())
    Log("%s: warning: %s", c.Label().c_str(), warning.c_str());
  RecordCommand(request, state);
  uint32_t assigned = kNoPlugin;
  switch (code) {
    case code::kConnect:
      c.name = ReadName(request, kFromClientData, 104);
      assigned = AssignPlugin(c);
      if (c.plugin) state.plugins.Connected(*c.plugin, c.name);
      break;
    case code::kFreeText:
      Queue(c, TextFrame(code::kSystemMessage, nextSequence++,
                         ReadName(request, kFromClientData, length - kFromClientData)));
      break;
    case code::kPluginInfo:
      Out("info from " + c.Label() + ": " + DecodeFields(frame, length));
      break;
    default:
      break;
  }
  if (const ReplyRow* row = FindReply(code)) {
    const ReplyContext ctx{request, state, assigned};
    Queue(c, BuildReply(*row, sequence, ctx));
    ++state.counters.repliesSent;
  }
}

uint32_t Server::Impl::AssignPlugin(Client& c) {
  const std::string name = Quote(Utf16ToUtf8(c.name));
  if (!c.plugin) {
    for (uint32_t n = 0; n < kPluginSlots && !c.plugin; ++n) {
      bool taken = false;
      for (const auto& other : clients) taken = taken || (!other->dead && other->plugin == n);
      if (!taken) c.plugin = n;
    }
    if (c.plugin) c.numberedAt = Steady::now();
  }
  if (!c.plugin) {
    Log("client #%llu %s: every plug-in number for clients in use; answered %u",
        static_cast<unsigned long long>(c.id), name.c_str(), kNoPlugin);
    return kNoPlugin;
  }
  Log("client #%llu %s is plug-in %u", static_cast<unsigned long long>(c.id), name.c_str(), *c.plugin);
  return *c.plugin;
}

void Server::Impl::Queue(Client& c, const std::vector<uint8_t>& frame) {
  if (c.dead) return;
  if (c.Pending() + frame.size() > options.maxPendingBytes) {
    Log("%s does not read: %zu bytes pending; dropping it", c.Label().c_str(), c.Pending());
    Drop(c, "not reading");
    return;
  }
  if (options.recorder) options.recorder->Data(c.id, false, frame.data(), frame.size());
  c.out.insert(c.out.end(), frame.begin(), frame.end());
  Flush(c);
}

void Server::Impl::Flush(Client& c) {
  while (c.Pending() && !c.dead) {
    std::size_t n = 0;
    int error = 0;
    const os::Io io = os::Send(c.socket, c.out.data() + c.outStart, c.Pending(), n, error);
    if (io == os::Io::Done) {
      c.outStart += n;
    } else if (io == os::Io::Again) {
      break;
    } else {
      Log("%s: send failed: %s", c.Label().c_str(), os::ErrorText(error).c_str());
      Kill(c, "send failed");
    }
  }
  if (!c.Pending()) {
    c.out.clear();
    c.outStart = 0;
  } else if (c.outStart > c.out.size() / 2) {
    c.out.erase(c.out.begin(), c.out.begin() + static_cast<std::ptrdiff_t>(c.outStart));
    c.outStart = 0;
  }
}

void Server::Impl::Kill(Client& c, const std::string& why) {
  if (c.dead) return;
  c.dead = true;
  if (options.recorder) options.recorder->Closed(c.id, why == kClosedByClient);
  if (c.plugin) state.plugins.Gone(*c.plugin);
  CountClients();
  Log("%s gone: %s", c.Label().c_str(), why.c_str());
}

void Server::Impl::Drop(Client& c, const std::string& why) {
  if (c.dead) return;
  Out("dropped " + c.Label() + ": " + why);
  Kill(c, why);
}

int Server::Impl::TimerWaitMs() const {
  std::optional<Steady::time_point> soonest;
  const auto consider = [&](Steady::time_point t) {
    if (!soonest || t < *soonest) soonest = t;
  };
  for (const Flood& f : floods)
    if (f.rate) consider(f.next);
  if (const auto publish = NextPublish()) consider(*publish);
  if (dropTarget)
    for (const auto& c : clients)
      if (Holds(*c, *dropTarget)) consider(DropDue(*c));
  if (!soonest) return -1;
  const auto wait = *soonest - Steady::now();
  if (wait <= Steady::duration::zero()) return 0;
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
}

void Server::Impl::RunTimers() {
  const auto now = Steady::now();
  for (std::size_t kind = 0; kind < floods.size(); ++kind) {
    Flood& f = floods[kind];
    if (!f.rate) continue;
    const auto period = std::chrono::nanoseconds(1'000'000'000 / f.rate);
    for (std::size_t burst = 0; f.next <= now && burst < kFloodBurst; ++burst) {
      SendFlood(kind);
      f.next += period;
    }
    if (f.next <= now) f.next = now + period;
  }
  if (!dropTarget) return;
  for (auto& c : clients)
    if (Holds(*c, *dropTarget) && DropDue(*c) <= now)
      Drop(*c, "held its number " + std::to_string(dropAfter.count()) + " ms");
}

void Server::Impl::SendFlood(std::size_t kind) {
  Flood& f = floods[kind];
  const auto text = Utf8ToUtf16(std::string("flood ") + f.word + " #" + std::to_string(f.number));
  for (auto& c : clients) {
    if (!Holds(*c, f.target)) continue;
    if (c->Pending() > kFloodHoldBytes) {
      ++floodHeldBack;
      continue;
    }
    Queue(*c, f.code == code::kProcess ? TickFrame(nextSequence++, kFloodTick)
                                       : TextFrame(f.code, nextSequence++, text));
    ++f.sent;
  }
  ++f.number;
}

void Server::Impl::SetFlood(const ControlCommand& cmd) {
  if (cmd.off) {
    for (Flood& f : floods) f.rate = 0;
  } else if (cmd.flood != FloodItem::Show) {
    Flood& f = floods[static_cast<std::size_t>(cmd.flood) - 1];
    f.target = cmd.target;
    f.rate = cmd.rate;
    f.next = Steady::now();
  }
  Out(DescribeFloods());
}

std::string Server::Impl::DescribeFloods() const {
  std::string out = "flood";
  for (const Flood& f : floods) {
    out += std::string(" ") + f.word + " ";
    out += f.rate ? std::to_string(f.rate) + "/s to " + (f.target.all ? "all" : std::to_string(f.target.plugin))
                  : std::string("off");
    out += ", sent " + std::to_string(f.sent) + ";";
  }
  return out + " held back " + std::to_string(floodHeldBack);
}

void Server::Impl::CountClients() {
  uint32_t live = 0;
  for (const auto& c : clients) live += c->dead ? 0 : 1;
  state.counters.clients = live;
  viewDirty = true;
}

void Server::Impl::Sweep() {
  for (auto it = clients.begin(); it != clients.end();) {
    if ((*it)->dead) {
      os::Close((*it)->socket);
      it = clients.erase(it);
    } else {
      ++it;
    }
  }
}

void Server::Impl::ReadControl() {
  char buf[4096];
  std::size_t n = 0;
  int error = 0;
  const os::Io io = os::ReadControl(control, buf, sizeof buf, n, error);
  if (io == os::Io::Again) return;
  const auto handle = [this](std::string_view line) { HandleControlLine(line); };
  if (io != os::Io::Done) {
    controlLines.Finish(handle);
    controlOpen = false;
    Log("standard input closed; still serving (stop with SIGINT or SIGTERM)");
    return;
  }
  controlLines.Feed(buf, n, handle,
                    [] { Log("control line longer than %zu bytes ignored", ControlLineReader::kMaxLine); });
}

void Server::Impl::HandleControlLine(std::string_view line) {
  const ControlParse parsed = ParseControlLine(line);
  if (!parsed.error.empty()) Log("%s", parsed.error.c_str());
  if (parsed.command) Execute(*parsed.command);
}

std::vector<Server::Impl::Client*> Server::Impl::Targets(const ControlTarget& t) {
  std::vector<Client*> found;
  for (auto& c : clients)
    if (Holds(*c, t)) found.push_back(c.get());
  if (found.empty()) {
    if (t.all) Log("no client holds a plug-in number");
    else Log("no client holds plug-in %u", t.plugin);
  }
  return found;
}

void Server::Impl::Execute(const ControlCommand& cmd) {
  switch (cmd.verb) {
    case ControlVerb::Help: {
      std::string help = ControlHelp();
      if (!help.empty() && help.back() == '\n') help.pop_back();
      Out(help);
      return;
    }
    case ControlVerb::List: ListClients(); return;
    case ControlVerb::Quit: quit = true; return;
    case ControlVerb::Seats: SetSeats(cmd); return;
    case ControlVerb::ScriptInfo:
      if (!cmd.words.empty()) {
        state.scriptInfo.fill(0);
        std::copy(cmd.words.begin(), cmd.words.end(), state.scriptInfo.begin());
      }
      Out(DescribeScriptInfo(state));
      return;
    case ControlVerb::Date: Out(DescribeDates(state)); return;
    case ControlVerb::Object: Out(DescribeObject(state.model, cmd.words.at(0))); return;
    case ControlVerb::Eye:
      Out(DescribeEye(state.model));
      return;
    case ControlVerb::Plugins: Out(state.plugins.Describe()); return;
    case ControlVerb::Edition:
      state.edition = cmd.words.at(0);
      Out("edition " + std::to_string(state.edition));
      return;
    case ControlVerb::Flood: SetFlood(cmd); return;
    case ControlVerb::Snapshot:
      if (options.writeSnapshot)
        options.writeSnapshot(std::make_shared<DomeSnapshot>(TakeSnapshot(state)), cmd.file, cmd.rate);
      else
        Log("snapshot: this cxsim was built without the view");
      return;
    case ControlVerb::Drop:
      if (cmd.off) {
        dropTarget.reset();
        return;
      }
      if (cmd.dropAfterMs) {
        dropTarget = cmd.target;
        dropAfter = std::chrono::milliseconds(cmd.dropAfterMs);
        dropSince = Steady::now();
        return;
      }
      break;
    case ControlVerb::SystemMessage:
    case ControlVerb::CommandText:
    case ControlVerb::Tick:
    case ControlVerb::Info: break;
  }
  for (Client* c : Targets(cmd.target)) {
    switch (cmd.verb) {
      case ControlVerb::SystemMessage: Queue(*c, TextFrame(code::kSystemMessage, nextSequence++, cmd.text)); break;
      case ControlVerb::CommandText: Queue(*c, TextFrame(code::kCommandText, nextSequence++, cmd.text)); break;
      case ControlVerb::Tick: Queue(*c, TickFrame(nextSequence++, cmd.value)); break;
      case ControlVerb::Info: Queue(*c, InfoRequestFrame(nextSequence++)); break;
      case ControlVerb::Drop: Drop(*c, "dropped by control line"); break;
      default: break;
    }
  }
}

void Server::Impl::SetSeats(const ControlCommand& cmd) {
  SeatValues& s = state.seats;
  switch (cmd.seat) {
    case SeatItem::Show: break;
    case SeatItem::Count: s.count = cmd.words.at(0); break;
    case SeatItem::Team: s.team = cmd.words.at(0); break;
    case SeatItem::Winner: s.winner = cmd.words.at(0); break;
    case SeatItem::Tally:
      s.tally[0] = cmd.words.at(0);
      s.tally[1] = cmd.words.at(1);
      break;
    case SeatItem::Switches: s.switches = cmd.words.at(0); break;
    case SeatItem::Axis: s.axis = cmd.value; break;
  }
  Out(DescribeSeats(s));
}

void Server::Impl::ListClients() {
  std::size_t live = 0;
  for (const auto& c : clients) live += c->dead ? 0 : 1;
  Out("clients: " + std::to_string(live));
  for (const auto& c : clients) {
    if (c->dead) continue;
    Out("client conn=" + std::to_string(c->id) + " plugin=" + (c->plugin ? std::to_string(*c->plugin) : "-") +
        " name=" + Quote(Utf16ToUtf8(c->name)) + " peer=" + c->peer + " pending=" + std::to_string(c->Pending()));
  }
}

Server::Server(ServerOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

Server::~Server() {
  for (auto& c : impl_->clients) os::Close(c->socket);
  os::Close(impl_->listener);
  os::CloseWake();
}

int Server::Run() {
  std::string error;
  impl_->wakeRead = os::OpenWake(error);
  if (impl_->wakeRead == os::kNoSocket) {
    Log("%s", error.c_str());
    return 1;
  }
  if (!impl_->Listen()) return 1;
  if (impl_->options.listening) impl_->options.listening();
  if (impl_->options.readControl) {
    impl_->control = os::OpenControl(error);
    if (impl_->control == os::kNoSocket) {
      Log("%s", error.c_str());
      return 1;
    }
    impl_->controlOpen = true;
  }
  impl_->Loop();
  // A stop request ends this run only; a later server in the process starts afresh.
  g_stopRequested = 0;
  Log("stopping with %zu client(s)", impl_->clients.size());
  impl_->PublishView(true);
  if (impl_->options.hub) impl_->options.hub->Close();
  return 0;
}

uint16_t Server::BoundPort() const { return impl_->boundPort; }

DomeSnapshot Server::Snapshot() const { return TakeSnapshot(impl_->state); }

void Server::RequestStop() {
  g_stopRequested = 1;
  os::Wake();
}

}  // namespace cxsim
