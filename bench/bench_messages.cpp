// System messages from the socket to the application, against raw recv() of
// the same bytes on a plain socket. The server side sends bursts of message
// frames (code 134, a 44-character text in the 516-byte field the stand-in
// server sends: 544 bytes each) as fast as the socket takes them, from the
// benchmark thread; the rate is messages per second, from the start of a
// burst to the last message of it arriving:
// - to a registered callback, which fetches the texts with CxGetMessage, on
//   the library's receive thread;
// - to a window (a socketpair), whose reader thread takes each record and
//   then fetches the texts, as an event loop would.
// The raw side's own thread receives into a buffer as large as the
// library's (8192 bytes) and only counts the bytes. Subject and baseline
// alternate, one burst each. The callback and the raw side wake the
// benchmark thread once their count reaches the end of the burst: a waiter
// polling a counter that is bumped for every message would take its cache
// line from the receiving thread every time, and the raw side bumps its
// counter only once for every receive.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "batch.h"
#include "compare.h"
#include "cxplugin.h"
#include "link/wire.h"
#include "loopback.h"

namespace {

constexpr int32_t kMessageCode = 134;
constexpr char16_t kText[] = u"object 12 reached its position 1.0, 2.0, 3.0";
constexpr std::size_t kTextFieldBytes = 516;
constexpr std::size_t kFrameBytes = cx::kInboundDataOffset + kTextFieldBytes;
constexpr int kFramesPerBurst = 1000;
constexpr std::size_t kReceiveBufferBytes = cx::kMaxFrameBytes;
constexpr int kArrivalTimeoutMs = 5000;
// A window reader that stops advancing for this long has lost posts.
constexpr auto kStall = std::chrono::milliseconds(50);
constexpr uint32_t kMessageId = 1001;
constexpr uint32_t kStopId = 1002;

std::vector<uint8_t> Burst() {
  std::vector<uint8_t> burst(kFramesPerBurst * kFrameBytes);
  for (int i = 0; i < kFramesPerBurst; ++i) {
    cx::ByteWriter put(burst.data() + i * kFrameBytes, kFrameBytes);
    put.U32(0, cx::kSyncWord);
    put.U32(4, kFrameBytes);
    put.U32(cx::kInboundSequenceOffset, static_cast<uint32_t>(i));
    put.I32(cx::kInboundCodeOffset, kMessageCode);
    put.Text(cx::kInboundDataOffset, kText, kTextFieldBytes);
  }
  return burst;
}

uint64_t DrainTexts() {
  uint64_t n = 0;
  while (CxGetMessage()) ++n;
  return n;
}

// What one thread counts as it arrives, and a wait for the count to reach a
// burst's end: the counting thread wakes the waiter then, once a burst.
class Arrivals {
 public:
  // Before the burst is sent.
  void Expect(uint64_t total) { target_.store(total, std::memory_order_release); }
  // On the counting thread only.
  void Add(uint64_t n) {
    count_ += n;
    if (count_ < target_.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> g(mutex_);
    reached_ = count_;
    arrived_.notify_one();
  }
  // False when the count did not reach the expected total within timeoutMs.
  bool Wait(int timeoutMs) {
    std::unique_lock<std::mutex> l(mutex_);
    const uint64_t total = target_.load(std::memory_order_relaxed);
    return arrived_.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] { return reached_ >= total; });
  }
  // Between bursts: what the counting thread has counted so far.
  uint64_t Reached() {
    std::lock_guard<std::mutex> g(mutex_);
    return reached_;
  }

 private:
  uint64_t count_ = 0;  // the counting thread's
  std::atomic<uint64_t> target_{UINT64_MAX};
  std::mutex mutex_;
  std::condition_variable arrived_;
  uint64_t reached_ = 0;
};

// The baseline's client: its own thread receives and counts bytes.
class RawReceiver {
 public:
  explicit RawReceiver(uint16_t port) : fd_(cxbench::ConnectLoopback(port)) {
    if (fd_ >= 0) thread_ = std::thread([this] { Receive(); });
  }
  ~RawReceiver() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    cxbench::CloseSocket(fd_);
  }
  RawReceiver(const RawReceiver&) = delete;
  RawReceiver& operator=(const RawReceiver&) = delete;

  bool connected() const { return fd_ >= 0; }
  Arrivals& bytes() { return bytes_; }

 private:
  void Receive() {
    std::vector<uint8_t> buffer(kReceiveBufferBytes);
    for (;;) {
      const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      bytes_.Add(static_cast<uint64_t>(n));
    }
  }

  const int fd_;
  Arrivals bytes_;
  std::thread thread_;
};

// The window: a datagram socketpair whose reader thread counts the message
// records, fetches the queued texts after each and notes when the last
// record came.
class WindowReader {
 public:
  WindowReader() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_DGRAM, 0, ends) != 0) return;
    libraryEnd_ = ends[0];
    readEnd_ = ends[1];
    thread_ = std::thread([this] { Read(); });
  }
  ~WindowReader() {
    if (thread_.joinable()) {
      Post(kStopId);
      thread_.join();
    }
    cxbench::CloseSocket(libraryEnd_);
    cxbench::CloseSocket(readEnd_);
  }
  WindowReader(const WindowReader&) = delete;
  WindowReader& operator=(const WindowReader&) = delete;

  CxWindow handle() const { return libraryEnd_; }
  uint64_t records() const { return records_.load(std::memory_order_acquire); }
  uint64_t texts() const { return texts_.load(std::memory_order_acquire); }
  cxbench::Clock::time_point lastRecord() const {
    return cxbench::Clock::time_point(cxbench::Clock::duration(lastRecord_.load(std::memory_order_acquire)));
  }

 private:
  void Post(uint32_t message) const {
    const CxWindowMessage m{message, 0, 0, 0};
    (void)::send(libraryEnd_, &m, sizeof m, MSG_NOSIGNAL);
  }
  void Read() {
    for (;;) {
      CxWindowMessage m{};
      const ssize_t n = ::recv(readEnd_, &m, sizeof m, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n != static_cast<ssize_t>(sizeof m) || m.message == kStopId) return;
      if (m.message != kMessageId) continue;
      texts_.fetch_add(DrainTexts(), std::memory_order_relaxed);
      lastRecord_.store(cxbench::Clock::now().time_since_epoch().count(), std::memory_order_release);
      records_.fetch_add(1, std::memory_order_release);
    }
  }

  int libraryEnd_ = -1;
  int readEnd_ = -1;
  std::atomic<uint64_t> records_{0};
  std::atomic<uint64_t> texts_{0};
  std::atomic<cxbench::Clock::rep> lastRecord_{0};
  std::thread thread_;
};

// The server for the library, the raw side with its own server, and the
// burst both are sent.
struct Peers {
  cxbench::LoopbackServer libraryServer{cxbench::LoopbackServer::Mode::Sink};
  cxbench::LoopbackServer rawServer{cxbench::LoopbackServer::Mode::Sink};
  RawReceiver raw{rawServer.port()};
  const std::vector<uint8_t> burst = Burst();
  uint64_t rawBytes = 0;

  bool Connect() { return raw.connected() && CxConnect(u"127.0.0.1", libraryServer.port(), u"bench") == CX_OK; }
  bool SendToLibrary() { return libraryServer.SendToClient(burst.data(), burst.size()); }
  bool RawBurst(cxbench::Clock::duration& total) {
    rawBytes += burst.size();
    raw.bytes().Expect(rawBytes);
    const auto send = [this] { return rawServer.SendToClient(burst.data(), burst.size()); };
    const auto received = [this] { return raw.bytes().Wait(kArrivalTimeoutMs); };
    return cxbench::TimedBatch(1, send, received, total);
  }
};

// Sets the benchmark's three rate counters.
void SetRates(benchmark::State& state, const char* subject, cxbench::Clock::duration subjectTime,
              cxbench::Clock::duration rawTime) {
  const double messages = static_cast<double>(state.iterations()) * kFramesPerBurst;
  const double library = cxbench::PerSecond(messages, subjectTime);
  const double raw = cxbench::PerSecond(messages, rawTime);
  state.counters[subject] = library;
  state.counters["raw_recv_per_s"] = raw;
  state.counters["ratio"] = library / raw;
}

// Made afresh for each run of the benchmark, before the callback is set.
Arrivals* callbackTexts = nullptr;

void CXCALLBACK OnMessage() { callbackTexts->Add(DrainTexts()); }

void BM_MessagesToCallback(benchmark::State& state) {
  Peers peers;
  if (!peers.Connect()) {
    state.SkipWithError("connect failed");
    return;
  }
  DrainTexts();  // the queue outlives connections
  Arrivals texts;
  callbackTexts = &texts;
  CxCallbackOnMessage(OnMessage);
  uint64_t expected = 0;
  const auto delivered = [&] { return texts.Wait(kArrivalTimeoutMs); };
  const auto sendBurst = [&] { return peers.SendToLibrary(); };
  cxbench::Clock::duration libraryTime{};
  cxbench::Clock::duration rawTime{};
  for (auto _ : state) {
    expected += kFramesPerBurst;
    texts.Expect(expected);
    if (!cxbench::TimedBatch(1, sendBurst, delivered, libraryTime) || !peers.RawBurst(rawTime)) {
      state.SkipWithError("messages lost");
      break;
    }
  }
  CxCallbackOnMessage(nullptr);
  CxDisconnect();
  SetRates(state, "callback_per_s", libraryTime, rawTime);
}

// Posts that do not fit the window's socket buffer are lost by design; a
// burst is then over when the reader stalls, and is timed to its last
// record. The losses are counted.
void BM_MessagesToWindow(benchmark::State& state) {
  Peers peers;
  WindowReader window;
  if (window.handle() < 0 || !peers.Connect()) {
    state.SkipWithError("connect failed");
    return;
  }
  DrainTexts();
  CxNotifyOnMessage(window.handle(), kMessageId);
  uint64_t sent = 0;
  cxbench::Clock::duration windowTime{};
  cxbench::Clock::duration rawTime{};
  for (auto _ : state) {
    const cxbench::Clock::time_point start = cxbench::Clock::now();
    if (!peers.SendToLibrary()) {
      state.SkipWithError("burst not sent");
      break;
    }
    sent += kFramesPerBurst;
    const cxbench::Clock::time_point deadline = start + std::chrono::milliseconds(kArrivalTimeoutMs);
    uint64_t seen = window.records();
    cxbench::Clock::time_point progress = cxbench::Clock::now();
    while (seen < sent) {
      const cxbench::Clock::time_point now = cxbench::Clock::now();
      if (now >= deadline || now - progress > kStall) break;
      std::this_thread::yield();
      if (const uint64_t r = window.records(); r != seen) {
        seen = r;
        progress = cxbench::Clock::now();
      }
    }
    if (window.lastRecord() < start) {
      state.SkipWithError("no record reached the window");
      break;
    }
    windowTime += window.lastRecord() - start;
    if (!peers.RawBurst(rawTime)) {
      state.SkipWithError("raw bytes lost");
      break;
    }
  }
  CxNotifyOnMessage(0, 0);
  CxDisconnect();
  SetRates(state, "window_per_s", windowTime, rawTime);
  // Texts still queued were delivered, only not yet fetched.
  const uint64_t texts = window.texts() + DrainTexts();
  state.counters["lost_posts"] = static_cast<double>(sent - window.records());
  state.counters["lost_texts"] = static_cast<double>(sent - texts);
}

BENCHMARK(BM_MessagesToCallback)->UseRealTime();
BENCHMARK(BM_MessagesToWindow)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  cxbench::Recorder recorder;
  if (!cxbench::RunBenchmarks(argc, argv, recorder)) return 1;
  const bool callback = cxbench::PrintComparison(
      recorder, {"BM_MessagesToCallback", "callback_per_s", "messages to a callback", "raw_recv_per_s",
                 "raw recv() of the same bytes", "messages/s", 0, "goal >= 0.8"});
  const bool window = cxbench::PrintComparison(
      recorder, {"BM_MessagesToWindow", "window_per_s", "messages to a window", "raw_recv_per_s",
                 "raw recv() of the same bytes", "messages/s", 0, "goal >= 0.5"});
  const auto posts = recorder.Counter("BM_MessagesToWindow", "lost_posts");
  const auto texts = recorder.Counter("BM_MessagesToWindow", "lost_texts");
  if (posts && texts) std::printf("window: %.0f posts and %.0f texts lost (median run)\n", *posts, *texts);
  return callback && window ? 0 : 1;
}
