#include "recorder.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstring>

#include "packets.h"
#include "pcapng.h"

namespace cxsim {
namespace {

using Clock = std::chrono::steady_clock;

// The writer gathers events this long, or until this many bytes wait.
constexpr auto kGather = std::chrono::milliseconds(50);
constexpr std::size_t kWakeBytes = 256 * 1024;
constexpr uint32_t kSnapLength = 262144;

// kGap: frames dropped at the end, told by acknowledging their bytes.
enum Kind : uint8_t { kConnected, kFrame, kClosed, kGap };

// What the serving thread queues: this head, then `length` bytes.
struct Event {
  uint8_t kind;
  uint8_t flag;  // kFrame: from the client; kClosed: by the client
  uint32_t length;
  uint64_t connection;
  uint64_t ns;
  uint64_t skipped[2];  // bytes of dropped frames before it: from the client, from the server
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
  static const auto steadyStart = Clock::now();
  static const auto wallStart =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return static_cast<uint64_t>(wallStart) + static_cast<uint64_t>((Clock::now() - steadyStart).count());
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
                          "frames cxsim received and sent, one TCP segment each");
  if (std::fwrite(head.data(), 1, head.size(), file) != head.size() || std::fflush(file) != 0) {
    error = "cannot record to " + path + ": " + std::strerror(errno);
    std::fclose(file);
    return nullptr;
  }
  return std::unique_ptr<Recorder>(new Recorder(path, file));
}

Recorder::Recorder(std::string path, std::FILE* file) : path_(std::move(path)), file_(file), startNs_(NowNs()) {
  writer_ = std::thread([this] { Write(); });
}

Recorder::~Recorder() { Finish(); }

void Recorder::Connected(uint64_t connection, const os::Endpoint& client, const os::Endpoint& server) {
  const os::Endpoint ends[2] = {client, server};
  Push(kConnected, connection, false, ends, sizeof ends);
}

void Recorder::Frame(uint64_t connection, bool fromClient, const uint8_t* frame, std::size_t length) {
  Push(kFrame, connection, fromClient, frame, length);
}

void Recorder::Closed(uint64_t connection, bool byClient) { Push(kClosed, connection, byClient, nullptr, 0); }

void Recorder::Push(uint8_t kind, uint64_t connection, bool flag, const void* data, std::size_t length) {
  Event e{};  // padding zeroed too: the bytes are copied whole
  e.kind = kind;
  e.flag = flag;
  e.length = static_cast<uint32_t>(length);
  e.connection = connection;
  e.ns = NowNs();
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (finishing_) return;
    // Only frames are dropped: the writer needs every opening and closing.
    if (kind == kFrame && queued_.size() + sizeof e + length > kMaxQueuedBytes) {
      ++framesDropped_;
      bytesDropped_ += length;
      skipped_[connection][flag ? 0 : 1] += length;
      if (!dropping_) Log("recording to %s falls behind the disk: dropping frames", path_.c_str());
      dropping_ = true;
      return;
    }
    if (const auto it = skipped_.find(connection); it != skipped_.end()) {
      e.skipped[0] = it->second[0];
      e.skipped[1] = it->second[1];
      skipped_.erase(it);
    }
    if (kind == kFrame) {
      ++framesQueued_;
      dropping_ = false;
    }
    const std::size_t before = queued_.size();
    const auto* head = reinterpret_cast<const uint8_t*>(&e);
    queued_.insert(queued_.end(), head, head + sizeof e);
    if (length)
      queued_.insert(queued_.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
    wake = before == 0 || (before < kWakeBytes && queued_.size() >= kWakeBytes);
  }
  if (wake) wake_.notify_one();
}

void Recorder::Write() {
  std::unordered_map<uint64_t, Connection> connections;
  std::vector<uint8_t> batch, out;
  bool failed = false;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return finishing_ || !queued_.empty(); });
    wake_.wait_for(lock, kGather, [this] { return finishing_ || queued_.size() >= kWakeBytes; });
    batch.swap(queued_);
    const bool last = finishing_;
    lock.unlock();

    out.clear();
    PacketWriter packets(out);
    for (std::size_t at = 0; at + sizeof(Event) <= batch.size();) {
      Event e;
      std::memcpy(&e, batch.data() + at, sizeof e);
      const uint8_t* data = batch.data() + at + sizeof e;
      at += sizeof e + e.length;
      Connection& c = connections[e.connection];
      // Dropped frames leave a hole in the sequence numbers.
      c.next[0] += static_cast<uint32_t>(e.skipped[0]);
      c.next[1] += static_cast<uint32_t>(e.skipped[1]);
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
        case kFrame:
          packets.Segment(e.ns, c, e.flag, packets::kPsh | packets::kAck, data, e.length);
          break;
        case kClosed: {
          const bool byClient = e.flag;
          packets.Segment(e.ns, c, byClient, packets::kFin | packets::kAck, nullptr, 0);
          packets.Segment(e.ns, c, !byClient, packets::kFin | packets::kAck, nullptr, 0);
          packets.Segment(e.ns, c, byClient, packets::kAck, nullptr, 0);
          connections.erase(e.connection);
          break;
        }
        case kGap:
          if (e.skipped[0]) packets.Segment(e.ns, c, false, packets::kAck, nullptr, 0);
          if (e.skipped[1]) packets.Segment(e.ns, c, true, packets::kAck, nullptr, 0);
          break;
        default:
          break;
      }
    }
    batch.clear();
    if (last) {
      std::lock_guard<std::mutex> counts(mutex_);
      pcapng::Statistics s;
      s.ns = s.endNs = NowNs();
      s.startNs = startNs_;
      s.received = framesQueued_ + framesDropped_;
      s.dropped = framesDropped_;
      s.comment = std::to_string(framesQueued_) + " frames recorded, " + std::to_string(framesDropped_) +
                  " dropped because the disk did not keep up";
      pcapng::AppendStatistics(out, s);
    }
    if (!failed && !out.empty() &&
        (std::fwrite(out.data(), 1, out.size(), file_) != out.size() || std::fflush(file_) != 0)) {
      Log("recording to %s failed: %s; nothing more is written", path_.c_str(), std::strerror(errno));
      failed = true;
    }
    lock.lock();
    if (last) return;
  }
}

void Recorder::Finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (finishing_) return;
    // Frames dropped since a connection's last event still leave their hole.
    for (const auto& [connection, bytes] : skipped_) {
      Event e{};
      e.kind = kGap;
      e.connection = connection;
      e.ns = NowNs();
      e.skipped[0] = bytes[0];
      e.skipped[1] = bytes[1];
      const auto* head = reinterpret_cast<const uint8_t*>(&e);
      queued_.insert(queued_.end(), head, head + sizeof e);
    }
    skipped_.clear();
    finishing_ = true;
  }
  wake_.notify_one();
  writer_.join();
  std::fclose(file_);
  std::lock_guard<std::mutex> lock(mutex_);
  if (framesDropped_)
    Log("recorded %llu frames to %s; %llu frames (%llu bytes) dropped because the disk did not keep up",
        static_cast<unsigned long long>(framesQueued_), path_.c_str(), static_cast<unsigned long long>(framesDropped_),
        static_cast<unsigned long long>(bytesDropped_));
  else
    Log("recorded %llu frames to %s", static_cast<unsigned long long>(framesQueued_), path_.c_str());
}

}  // namespace cxsim
