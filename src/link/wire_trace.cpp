#include "link/wire_trace.h"

#ifndef CX_NO_WIRE_TRACE

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "decode/trace.h"
#include "link/wire.h"
#include "platform/platform.h"

namespace cx {
namespace {

// Opened at load: standard error, or the named file (appended to, so
// several runs or processes can share one).
std::FILE* OpenTrace() {
  const char* where = std::getenv("CXPLUGIN_TRACE");
  if (!where || !*where) return nullptr;
  if (std::strcmp(where, "stderr") == 0) return stderr;
  std::FILE* f = std::fopen(where, "a");
  if (!f) std::fprintf(stderr, "cxplugin: cannot open trace file %s; tracing to stderr\n", where);
  return f ? f : stderr;
}

std::FILE* const traceFile = OpenTrace();

// Room for some 40000 typical frames: a writer that falls behind by a few
// milliseconds loses nothing.
constexpr uint64_t kBufferBytes = 4u << 20;
// While lines come the writer writes them this often; with none queued it
// sleeps until the next comes, looking this often whether it is to stop.
constexpr uint32_t kWritePeriodMs = 10;
constexpr uint32_t kIdleLookMs = 1000;
constexpr uint32_t kFlushWaitMs = 1000;
constexpr uint32_t kStopWaitMs = 2000;

// What a hook queues: this head, then the frame, padded to 8 bytes.
struct QueuedHead {
  uint32_t length;
  uint32_t sent;
  uint64_t thread;
  int64_t microseconds;  // UTC since the epoch
};

uint64_t Padded(uint64_t n) { return (n + 7) & ~uint64_t{7}; }

}  // namespace

// A ring of bytes between the hooks and the writer thread. Hooks take turns
// at the head under a lock; the writer alone moves the tail, and takes no
// lock.
struct TraceWriter::State {
  State(std::FILE* out, std::size_t bytes) : out_(out), size_(bytes), ring_(new uint8_t[bytes]) {
    hasWriter_ = platform::StartThread(writer_, &State::Run, this);
  }
  ~State() { delete[] ring_; }

  void Queue(bool sent, const uint8_t* frame, std::size_t length) {
    using namespace std::chrono;
    const QueuedHead head{static_cast<uint32_t>(length), sent ? 1u : 0u, platform::CurrentThreadId(),
                          duration_cast<microseconds>(system_clock::now().time_since_epoch()).count()};
    const uint64_t need = sizeof head + Padded(length);
    bool wake;
    {
      platform::SpinLockGuard g(queueLock_);
      const uint64_t at = published_.load(std::memory_order_relaxed);
      const uint64_t used = at - tail_.load(std::memory_order_acquire);
      if (stopping_.load(std::memory_order_relaxed) || used + need > size_) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return;
      }
      CopyIn(at, &head, sizeof head);
      CopyIn(at + sizeof head, frame, length);
      published_.store(at + need);
      // A sleeping writer is woken, and a busy one once the ring is half full.
      wake = idle_.load() || (used <= size_ / 2 && used + need > size_ / 2);
    }
    if (!hasWriter_) {
      platform::LockGuard g(writeLock_);
      WriteQueued();
    } else if (wake) {
      wake_.Set();
    }
  }

  void Flush() {
    const uint64_t target = published_.load();
    const uint64_t deadline = platform::MonotonicMs() + kFlushWaitMs;
    wake_.Set();
    while (tail_.load(std::memory_order_acquire) < target && platform::MonotonicMs() < deadline) written_.WaitFor(1);
  }

  // False when the writer did not end in time (its output takes nothing).
  bool Stop() {
    stopping_ = true;
    wake_.Set();
    return !hasWriter_ || platform::JoinThread(writer_, kStopWaitMs);
  }

  static void Run(void* self) { static_cast<State*>(self)->Write(); }

  void Write() {
    for (;;) {
      const bool wrote = WriteQueued();
      if (stopping_ && tail_.load() == published_.load()) return;
      if (wrote) {
        wake_.WaitFor(kWritePeriodMs);
        continue;
      }
      idle_ = true;
      if (tail_.load() == published_.load() && !stopping_) wake_.WaitFor(kIdleLookMs);
      idle_ = false;
    }
  }

  // Decodes and writes every queued frame, then the count of those dropped;
  // false when there was nothing to write.
  bool WriteQueued() {
    uint64_t at = tail_.load(std::memory_order_relaxed);
    const uint64_t end = published_.load(std::memory_order_acquire);
    const uint64_t dropped = dropped_.exchange(0, std::memory_order_relaxed);
    if (at == end && dropped == 0) return false;
    while (at != end) {
      QueuedHead head;
      CopyOut(at, &head, sizeof head);
      CopyOut(at + sizeof head, frame_, head.length);
      const std::string decoded =
          head.sent ? conversation_.ToServer(frame_, head.length) : conversation_.FromServer(frame_, head.length);
      const std::string line = "cxplugin " + decode::TimeOfDay(head.microseconds) +
                               " thread=" + std::to_string(head.thread) + (head.sent ? " sent " : " received ") +
                               decoded + "\n";
      std::fputs(line.c_str(), out_);
      at += sizeof head + Padded(head.length);
      tail_.store(at, std::memory_order_release);
    }
    if (dropped) {
      using namespace std::chrono;
      const int64_t now = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
      std::fprintf(out_, "cxplugin %s dropped %llu lines: the trace could not keep up\n",
                   decode::TimeOfDay(now).c_str(), static_cast<unsigned long long>(dropped));
    }
    std::fflush(out_);
    written_.Set();
    return true;
  }

  void CopyIn(uint64_t at, const void* bytes, std::size_t n) {
    const uint64_t offset = at % size_;
    const std::size_t first = static_cast<std::size_t>(n < size_ - offset ? n : size_ - offset);
    if (first) std::memcpy(ring_ + offset, bytes, first);
    if (n > first) std::memcpy(ring_, static_cast<const uint8_t*>(bytes) + first, n - first);
  }
  void CopyOut(uint64_t at, void* bytes, std::size_t n) const {
    const uint64_t offset = at % size_;
    const std::size_t first = static_cast<std::size_t>(n < size_ - offset ? n : size_ - offset);
    if (first) std::memcpy(bytes, ring_ + offset, first);
    if (n > first) std::memcpy(static_cast<uint8_t*>(bytes) + first, ring_, n - first);
  }

  std::FILE* const out_;
  const uint64_t size_;
  uint8_t* const ring_;
  platform::SpinLock queueLock_;
  // Bytes ever queued and ever written; positions in the ring modulo its
  // size. The first moves under queueLock_, the second only by the writer.
  std::atomic<uint64_t> published_{0};
  std::atomic<uint64_t> tail_{0};
  std::atomic<uint64_t> dropped_{0};
  std::atomic<bool> idle_{false};
  std::atomic<bool> stopping_{false};
  platform::Event wake_;
  platform::Event written_;
  platform::Thread writer_;
  bool hasWriter_ = false;
  // Without a writer thread the hooks write, one at a time.
  platform::Mutex writeLock_;
  // The writer's: both directions share one conversation, so replies find
  // their requests.
  decode::Conversation conversation_;
  uint8_t frame_[kMaxFrameBytes];
};

TraceWriter::TraceWriter(std::FILE* out, std::size_t bufferBytes) : state_(new State(out, bufferBytes)) {}
// A writer still blocked on its output keeps what it uses.
TraceWriter::~TraceWriter() {
  if (state_->Stop()) delete state_;
}
void TraceWriter::Queue(bool sent, const uint8_t* frame, std::size_t length) { state_->Queue(sent, frame, length); }
void TraceWriter::Flush() { state_->Flush(); }
void TraceWriter::Stop() { state_->Stop(); }

namespace {
// The switch's writer, made at the first traced frame and kept to the end: a
// hook on a thread still running while the library unloads finds it
// stopped, not gone.
std::atomic<TraceWriter*> liveWriter{nullptr};
TraceWriter& TheWriter() {
  static TraceWriter* const w = [] {
    auto* made = new TraceWriter(traceFile, kBufferBytes);
    liveWriter = made;
    return made;
  }();
  return *w;
}

}  // namespace

const bool wireTraceOn = traceFile != nullptr;

void QueueTraceLine(bool sent, const uint8_t* frame, std::size_t length) { TheWriter().Queue(sent, frame, length); }

void FlushTrace() {
  if (TraceWriter* w = liveWriter.load()) w->Flush();
}

void StopTrace() {
  if (TraceWriter* w = liveWriter.load()) w->Stop();
}

}  // namespace cx

#endif
