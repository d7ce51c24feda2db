#include "recorder.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "packets.h"
#include "pcapng.h"

namespace cxsim {
namespace {

using Steady = std::chrono::steady_clock;

// The writer takes what waits this often, or as soon as this much does.
constexpr auto kGather = std::chrono::milliseconds(50);
constexpr std::size_t kWakeBytes = Recorder::kRingBytes / 8;
// Ring room data leave for connections' openings and closings.
constexpr std::size_t kControlReserve = 256 * 1024;
// A new run of dropped data is logged at most this often.
constexpr uint64_t kDropNoticeNs = 10'000'000'000;
constexpr uint32_t kSnapLength = 262144;
// A read's bytes go in segments of at most this much (an IP packet holds 64 KiB).
constexpr std::size_t kSegmentBytes = 32 * 1024;

// kGap: bytes dropped before the next event, their bytes as two uint64
// (from the client, from the server); with the flag, dropped last and
// acknowledged.
enum Kind : uint8_t { kConnected, kData, kClosed, kGap };

// What the serving thread queues: this head, then `length` bytes.
struct Event {
  uint8_t kind;
  uint8_t flag;  // kData: from the client; kClosed: by the client; kGap: acknowledged
  uint32_t length;
  uint64_t connection;
  uint64_t ns;
};

CXSIM_PRINTF(1, 2) void Log(const char* fmt, ...) {
  char line[1024];
  std::va_list args;
  va_start(args, fmt);
  std::vsnprintf(line, sizeof line, fmt, args);
  va_end(args);
  std::fprintf(stderr, "cxsim: %s\n", line);
}

// Wall-clock nanoseconds that never step back: the system clock at the
// start plus the steady clock since.
uint64_t NowNs() {
  static const auto steadyStart = Steady::now();
  static const auto wallStart =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return static_cast<uint64_t>(wallStart) + static_cast<uint64_t>((Steady::now() - steadyStart).count());
}

// A connection's TCP state as the file shows it; both ends start at
// sequence number 0.
struct Connection {
  os::Endpoint client, server;
  uint32_t next[2] = {1, 1};  // the next sequence number, from the client and from the server
};

class PacketWriter {
 public:
  explicit PacketWriter(std::vector<uint8_t>& out) : out_(out) {}

  void Segment(uint64_t ns, Connection& c, bool fromClient, uint8_t flags, const uint8_t* data, std::size_t n) {
    packets::Segment s;
    s.from = fromClient ? c.client : c.server;
    s.to = fromClient ? c.server : c.client;
    s.seq = c.next[fromClient ? 0 : 1];
    s.ack = c.next[fromClient ? 1 : 0];
    s.flags = flags;
    s.payload = data;
    s.payloadBytes = n;
    const std::size_t start = pcapng::BeginPacket(out_, ns);
    packets::AppendEthernet(out_, s);
    pcapng::EndPacket(out_, start);
    c.next[fromClient ? 0 : 1] += static_cast<uint32_t>(n) + ((flags & (packets::kSyn | packets::kFin)) ? 1 : 0);
  }

 private:
  std::vector<uint8_t>& out_;
};

}  // namespace

std::unique_ptr<Recorder> Recorder::Open(const std::string& path, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    error = "cannot record to " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  std::vector<uint8_t> head;
  pcapng::AppendSectionHeader(head, "cxsim");
  pcapng::AppendInterface(head, packets::kLinkEthernet, kSnapLength, "cxsim",
                          "the bytes cxsim received and sent on the link");
  if (std::fwrite(head.data(), 1, head.size(), file) != head.size() || std::fflush(file) != 0) {
    error = "cannot record to " + path + ": " + std::strerror(errno);
    std::fclose(file);
    return nullptr;
  }
  return std::unique_ptr<Recorder>(new Recorder(path, file));
}

Recorder::Recorder(std::string path, std::FILE* file)
    : path_(std::move(path)), file_(file), startNs_(NowNs()), ring_(new uint8_t[kRingBytes]()), turnNs_(startNs_) {
  // Zeroed, so its pages are in memory before serving starts.
  writer_ = std::thread([this] { Write(); });
}

Recorder::~Recorder() { Finish(); }

void Recorder::Turn() { turnNs_ = NowNs(); }

void Recorder::Connected(uint64_t connection, const os::Endpoint& client, const os::Endpoint& server) {
  const os::Endpoint ends[2] = {client, server};
  Push(kConnected, connection, false, ends, sizeof ends);
}

void Recorder::Data(uint64_t connection, bool fromClient, const uint8_t* bytes, std::size_t length) {
  if (length) Push(kData, connection, fromClient, bytes, length);
}

void Recorder::Closed(uint64_t connection, bool byClient) { Push(kClosed, connection, byClient, nullptr, 0); }

void Recorder::Put(uint64_t at, const void* data, std::size_t n) {
  const std::size_t offset = at % kRingBytes, first = std::min(n, kRingBytes - offset);
  std::memcpy(ring_.get() + offset, data, first);
  std::memcpy(ring_.get(), static_cast<const uint8_t*>(data) + first, n - first);
}

void Recorder::Push(uint8_t kind, uint64_t connection, bool flag, const void* data, std::size_t length) {
  if (finished_) return;
  const uint64_t head = head_.load(std::memory_order_relaxed);
  const std::size_t need = sizeof(Event) + length;
  const std::size_t room = need + (kind == kData ? kControlReserve : 0);  // frames leave room for the rest
  uint64_t used = head - tailSeen_;
  if (used + room > kRingBytes) {
    tailSeen_ = tail_.load(std::memory_order_acquire);
    used = head - tailSeen_;
  }
  if (used + room > kRingBytes) {
    if (kind != kData) {
      Log("recording to %s: the writer has fallen so far behind that a connection's %s is lost", path_.c_str(),
          kind == kConnected ? "opening" : "closing");
      return;
    }
    ++piecesDropped_;
    bytesDropped_ += length;
    skipped_[connection][flag ? 0 : 1] += length;
    if (!dropping_ && turnNs_ >= droppingToldNs_ + kDropNoticeNs) {
      Log("recording to %s falls behind the disk: dropping what it receives and sends", path_.c_str());
      droppingToldNs_ = turnNs_;
    }
    dropping_ = true;
    return;
  }
  if (!skipped_.empty())
    if (const auto it = skipped_.find(connection); it != skipped_.end()) {
      const auto gap = it->second;
      skipped_.erase(it);
      if (used + need + sizeof(Event) + sizeof gap > kRingBytes) return;  // frames being dropped still
      Push(kGap, connection, false, gap.data(), sizeof gap);
      Push(kind, connection, flag, data, length);
      return;
    }
  Event e{};  // padding zeroed too: the bytes are copied whole
  e.kind = kind;
  e.flag = flag;
  e.length = static_cast<uint32_t>(length);
  e.connection = connection;
  e.ns = turnNs_;
  if (kind == kData) {
    ++piecesQueued_;
    bytesQueued_ += length;
    dropping_ = false;
  }
  const std::size_t offset = head % kRingBytes;
  if (offset + need <= kRingBytes) {  // most events: in one piece
    std::memcpy(ring_.get() + offset, &e, sizeof e);
    if (length) std::memcpy(ring_.get() + offset + sizeof e, data, length);
  } else {
    Put(head, &e, sizeof e);
    if (length) Put(head + sizeof e, data, length);
  }
  head_.store(head + need, std::memory_order_release);
  // Woken once until the writer runs: the exchange only when it may be due.
  if (used + need > kWakeBytes && !woken_.load(std::memory_order_relaxed) &&
      !woken_.exchange(true, std::memory_order_relaxed))
    wake_.notify_one();
}

void Recorder::Write() {
  std::unordered_map<uint64_t, Connection> connections;
  std::vector<uint8_t> batch, out;
  bool failed = false;
  uint64_t tail = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(wakeMutex_);
      wake_.wait_for(lock, kGather,
                     [&] { return finishing_.load() || head_.load(std::memory_order_relaxed) - tail > kWakeBytes; });
    }
    woken_.store(false, std::memory_order_relaxed);
    // Finishing is seen before the last events, which come before it.
    const bool last = finishing_.load(std::memory_order_acquire);
    const uint64_t head = head_.load(std::memory_order_acquire);
    // Read in place; copied only when it wraps round the ring's end.
    const std::size_t size = head - tail, offset = tail % kRingBytes;
    const uint8_t* events = ring_.get() + offset;
    if (offset + size > kRingBytes) {
      batch.resize(size);
      std::memcpy(batch.data(), events, kRingBytes - offset);
      std::memcpy(batch.data() + (kRingBytes - offset), ring_.get(), size - (kRingBytes - offset));
      events = batch.data();
    }

    out.clear();
    PacketWriter packets(out);
    for (std::size_t at = 0; at + sizeof(Event) <= size;) {
      Event e;
      std::memcpy(&e, events + at, sizeof e);
      const uint8_t* data = events + at + sizeof e;
      at += sizeof e + e.length;
      Connection& c = connections[e.connection];
      switch (e.kind) {
        case kConnected: {
          os::Endpoint ends[2];
          std::memcpy(ends, data, sizeof ends);
          c = Connection{ends[0], ends[1]};
          c.next[0] = c.next[1] = 0;
          packets.Segment(e.ns, c, true, packets::kSyn, nullptr, 0);
          packets.Segment(e.ns, c, false, packets::kSyn | packets::kAck, nullptr, 0);
          packets.Segment(e.ns, c, true, packets::kAck, nullptr, 0);
          break;
        }
        case kData:
          for (std::size_t sent = 0; sent < e.length; sent += kSegmentBytes)
            packets.Segment(e.ns, c, e.flag, packets::kPsh | packets::kAck, data + sent,
                            std::min<std::size_t>(kSegmentBytes, e.length - sent));
          break;
        case kClosed: {
          const bool byClient = e.flag;
          packets.Segment(e.ns, c, byClient, packets::kFin | packets::kAck, nullptr, 0);
          packets.Segment(e.ns, c, !byClient, packets::kFin | packets::kAck, nullptr, 0);
          packets.Segment(e.ns, c, byClient, packets::kAck, nullptr, 0);
          connections.erase(e.connection);
          break;
        }
        case kGap: {
          // Dropped frames leave a hole in the sequence numbers.
          uint64_t bytes[2];
          std::memcpy(bytes, data, sizeof bytes);
          c.next[0] += static_cast<uint32_t>(bytes[0]);
          c.next[1] += static_cast<uint32_t>(bytes[1]);
          if (e.flag && bytes[0]) packets.Segment(e.ns, c, false, packets::kAck, nullptr, 0);
          if (e.flag && bytes[1]) packets.Segment(e.ns, c, true, packets::kAck, nullptr, 0);
          break;
        }
        default:
          break;
      }
    }
    tail = head;
    tail_.store(tail, std::memory_order_release);
    if (last) {
      // The producer has stopped: its counters are settled.
      pcapng::Statistics s;
      s.ns = s.endNs = NowNs();
      s.startNs = startNs_;
      s.received = piecesQueued_ + piecesDropped_;
      s.dropped = piecesDropped_;
      s.comment = std::to_string(bytesQueued_) + " bytes recorded, " + std::to_string(bytesDropped_) +
                  " dropped because the disk did not keep up";
      pcapng::AppendStatistics(out, s);
    }
    if (!failed && !out.empty() &&
        (std::fwrite(out.data(), 1, out.size(), file_) != out.size() || std::fflush(file_) != 0)) {
      Log("recording to %s failed: %s; nothing more is written", path_.c_str(), std::strerror(errno));
      failed = true;
    }
    if (last) return;
  }
}

void Recorder::Finish() {
  if (finished_) return;
  // Frames dropped since a connection's last event still leave their hole.
  const auto skipped = std::move(skipped_);
  skipped_.clear();
  for (const auto& [connection, bytes] : skipped) {
    Event e{};
    e.kind = kGap;
    e.flag = true;
    e.length = sizeof bytes;
    e.connection = connection;
    e.ns = NowNs();
    // The serving is over: wait for the writer to make room.
    while (head_.load() - tail_.load() + sizeof e + sizeof bytes > kRingBytes)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const uint64_t head = head_.load(std::memory_order_relaxed);
    Put(head, &e, sizeof e);
    Put(head + sizeof e, bytes.data(), sizeof bytes);
    head_.store(head + sizeof e + sizeof bytes, std::memory_order_release);
  }
  finished_ = true;
  {
    std::lock_guard<std::mutex> lock(wakeMutex_);
    finishing_.store(true, std::memory_order_release);
  }
  wake_.notify_one();
  writer_.join();
  std::fclose(file_);
  if (piecesDropped_)
    Log("recorded %llu bytes to %s; %llu bytes (%llu reads and frames) dropped because the disk did not keep up",
        static_cast<unsigned long long>(bytesQueued_), path_.c_str(), static_cast<unsigned long long>(bytesDropped_),
        static_cast<unsigned long long>(piecesDropped_));
  else
    Log("recorded %llu bytes to %s", static_cast<unsigned long long>(bytesQueued_), path_.c_str());
}

}  // namespace cxsim
