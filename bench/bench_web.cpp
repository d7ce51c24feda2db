// cxsim's command throughput with a browser's load on its HTTP side against
// none, and the time from a command to its event on a stream.
//
// One cxsim with --http. The library sends it batches of position commands
// (each ends with a query, so it is timed until cxsim has handled all of
// it), in turn with a browser and without: eight event streams and a page
// stand-in that fetches the picture and the state on every event it hears
// (as the page does), all opened before the batch and closed after it.
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "batch.h"
#include "compare.h"
#include "cxplugin.h"
#include "support/sim_process.h"

namespace {

constexpr int kStreams = 8;
constexpr int kCommandsPerBatch = 100000;  // a few hundred ms: the page refreshes several times in each
constexpr int kLatencySamples = 60;
constexpr auto kPause = std::chrono::milliseconds(600);
constexpr auto kStartTimeout = std::chrono::milliseconds(5000);

// Event arrivals on the streams, and the page stand-in's fetches.
struct Browser {
  explicit Browser(uint16_t port) : port(port) {}

  uint16_t port;
  std::atomic<bool> loadOn{false};
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::condition_variable heard;
  uint64_t events = 0;  // change events read on stream 0
  int open = 0;         // streams greeted and not yet closed
  cxbench::Clock::time_point lastEvent{};
  std::atomic<uint64_t> pictures{0};  // fetched while a subject batch ran
  std::atomic<bool> counting{false};
  std::vector<std::thread> threads;

  void Start() {
    for (int i = 0; i < kStreams; ++i) threads.emplace_back([this, i] { Stream(i); });
    threads.emplace_back([this] { Page(); });
  }
  ~Browser() {
    stop = true;
    heard.notify_all();
    for (auto& t : threads) t.join();
  }

  // Follows /events while the load is on; the first event read is the greeting.
  void Stream(int index) {
    while (!stop) {
      if (!loadOn) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      httplib::Client client("127.0.0.1", port);
      bool greeted = false;
      client.Get("/events", [&](const char* data, std::size_t size) {
        if (std::string_view(data, size).find("event: change") == std::string_view::npos) return loadOn && !stop;
        {
          std::lock_guard lock(mutex);
          if (!greeted) ++open;
          greeted = true;
          if (index == 0) {
            ++events;
            lastEvent = cxbench::Clock::now();
          }
        }
        heard.notify_all();
        return loadOn && !stop;
      });
      {
        std::lock_guard lock(mutex);
        if (greeted) --open;
      }
      heard.notify_all();
    }
  }

  // Opens or closes the browser's load; opening waits for every stream.
  bool Load(bool on) {
    loadOn = on;
    std::unique_lock lock(mutex);
    return heard.wait_for(lock, std::chrono::seconds(2), [&] { return open == (on ? kStreams : 0); }) || !on;
  }

  // Fetches what the page fetches after each event, while the load is on.
  void Page() {
    httplib::Client client("127.0.0.1", port);
    uint64_t seen = 0;
    while (!stop) {
      {
        std::unique_lock lock(mutex);
        heard.wait_for(lock, std::chrono::milliseconds(50), [&] { return stop || events != seen; });
        if (events == seen || !loadOn) continue;
        seen = events;
      }
      if (client.Get("/dome.png?size=512") && client.Get("/state.json") && counting) ++pictures;
    }
  }
};

bool Settle() {
  double az = 0, el = 0, r = 0;
  return CxObjectGetPositionSpherical(1, &az, &el, &r) == 0;
}

bool Batch(uint16_t port, cxbench::Clock::duration& total) {
  if (CxConnect(u"127.0.0.1", port, u"bench") != 0) return false;
  int i = 0;
  const auto step = [&i] {
    ++i;
    return CxObjectPositionSpherical(1 + i % 64, i % 360, 45.0, 10.0, 0, 0, 0, 0) == 0;
  };
  const bool ok = cxbench::TimedBatch(kCommandsPerBatch, step, Settle, total);
  CxDisconnect();
  return ok;
}

cxtest::SimProcess g_web;
Browser* g_browser = nullptr;
cxbench::Clock::duration g_loadTime{};  // the subject's batches, all runs

void BM_CommandsWithBrowserVsNone(benchmark::State& state) {
  cxbench::BatchTimes t;
  for (auto _ : state) {
    // Each batch follows the same pause: for the server to notice closed
    // streams (at its next write, a ping at most 500 ms away), and so that
    // both start alike.
    const bool opened = g_browser->Load(true);
    std::this_thread::sleep_for(kPause);
    g_browser->counting = true;
    const bool subject = opened && Batch(g_web.port(), t.subject);
    g_browser->counting = false;
    g_browser->Load(false);
    std::this_thread::sleep_for(kPause);
    if (!subject || !Batch(g_web.port(), t.baseline)) {
      state.SkipWithError("commands failed");
      break;
    }
  }
  g_loadTime += t.subject;
  const double sent = static_cast<double>(state.iterations()) * kCommandsPerBatch;
  state.counters["with_browser_per_s"] = cxbench::PerSecond(sent, t.subject);
  state.counters["no_browser_per_s"] = cxbench::PerSecond(sent, t.baseline);
  state.counters["ratio"] = state.counters["with_browser_per_s"] / state.counters["no_browser_per_s"];
}
BENCHMARK(BM_CommandsWithBrowserVsNone)->UseRealTime()->Iterations(3);

// From the library's send to the event read on a stream, after a quiet
// spell (so no coalescing window is open).
void PrintEventLatency() {
  if (!g_browser->Load(true)) return;
  if (CxConnect(u"127.0.0.1", g_web.port(), u"latency") != 0) return;
  std::vector<double> ms;
  for (int i = 0; i < kLatencySamples; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    std::unique_lock lock(g_browser->mutex);
    const uint64_t before = g_browser->events;
    const auto sent = cxbench::Clock::now();
    lock.unlock();
    if (CxObjectIntensity(5, i % 100, 0) != 0) break;
    lock.lock();
    if (!g_browser->heard.wait_for(lock, std::chrono::seconds(2), [&] { return g_browser->events != before; }))
      continue;
    ms.push_back(std::chrono::duration<double, std::milli>(g_browser->lastEvent - sent).count());
  }
  CxDisconnect();
  g_browser->Load(false);
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  std::printf("command to event: median %.2f ms, 95th percentile %.2f ms, max %.2f ms over %zu commands\n",
              ms[ms.size() / 2], ms[ms.size() * 95 / 100], ms.back(), ms.size());
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  if (!g_web.Start(CXSIM_PATH, {"--http", "0", "--no-control"}, kStartTimeout, error)) {
    std::fprintf(stderr, "bench_web: %s\n", error.c_str());
    return 1;
  }
  std::string line;
  if (!g_web.ReadLine(line, kStartTimeout) || line.rfind("dome page at ", 0) != 0) {
    std::fprintf(stderr, "bench_web: no page address from cxsim ('%s')\n", line.c_str());
    return 1;
  }
  const uint16_t httpPort = static_cast<uint16_t>(std::stoul(line.substr(line.rfind(':') + 1)));
  Browser browser(httpPort);
  g_browser = &browser;
  browser.Start();

  cxbench::Recorder recorder;
  if (!cxbench::RunBenchmarks(argc, argv, recorder)) return 1;
  std::printf("the page stand-in fetched the picture and the state %llu times during the batches, %.1f a second\n",
              static_cast<unsigned long long>(browser.pictures.load()),
              static_cast<double>(browser.pictures.load()) / std::chrono::duration<double>(g_loadTime).count());
  const bool ok =
      cxbench::PrintComparison(recorder, {"BM_CommandsWithBrowserVsNone", "with_browser_per_s", "8 streams + page",
                                          "no_browser_per_s", "no browser", "commands/s", 0, "goal >= 0.9"});
  PrintEventLatency();
  return ok ? 0 : 1;
}
