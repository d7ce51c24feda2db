// Requests from many threads while the server pushes texts and ticks: every
// request must get its own answer, and every pushed frame must reach its
// callback once, in the order sent. The server pushes either without a
// pause or in bursts with pauses between them, so that requests meet pushed
// frames both while the receive thread reads and while the callers read
// their replies themselves.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cxplugin.h"
#include "support/fake_server.h"
#include "support/recorders.h"
#include "support/wait.h"

namespace cxtest {
namespace {

constexpr int kThreads = 8;
constexpr int kRequestsPerThread = 400;
constexpr int32_t kNameCode = 244;
constexpr int32_t kMessageCode = 134;
constexpr int32_t kCommandCode = 156;
constexpr int32_t kProcessCode = 242;
constexpr int kFramesPerPush = 24;     // one Send: whole frames, as the server writes them
constexpr int32_t kTickUnit = 100000;  // a tick of k arrives as k * 100000
constexpr int32_t kLastTick = 20000;   // k * 100000 stays in the int32 range

// "m 17", "c 17": the kind and the count of the pushed text.
Text Numbered(char kind, int64_t k) {
  std::string s = std::string(1, kind) + " " + std::to_string(k);
  return Text(s.begin(), s.end());
}

// Set on the threads that make requests: callbacks never run on them.
thread_local bool asking = false;

// What the callbacks saw, checked as it comes: each kind counts up by one
// from 0, on the library's own thread. The first few faults are kept in full.
struct Arrivals {
  std::mutex mutex;
  int64_t next[3] = {0, 0, 0};  // messages, commands, ticks
  std::vector<std::string> faults;

  void Take(int kind, int64_t k) {
    std::lock_guard<std::mutex> g(mutex);
    if ((k != next[kind] || asking) && faults.size() < 10)
      faults.push_back("kind " + std::to_string(kind) + ": " + std::to_string(k) + " where " +
                       std::to_string(next[kind]) + " was due" +
                       (asking ? ", called back on a requesting thread" : ""));
    next[kind] = k + 1;
  }
  int64_t Next(int kind) {
    std::lock_guard<std::mutex> g(mutex);
    return next[kind];
  }
};
Arrivals arrivals;

int64_t NumberIn(const CxChar* text, char kind) {
  if (!text || text[0] != kind || text[1] != ' ') return -1;
  int64_t k = 0;
  for (const CxChar* p = text + 2; *p; ++p) {
    if (*p < '0' || *p > '9') return -1;
    k = k * 10 + (*p - '0');
  }
  return k;
}

void CXCALLBACK OnMessage() {
  while (const CxChar* t = CxGetMessage()) arrivals.Take(0, NumberIn(t, 'm'));
}
void CXCALLBACK OnCommand() {
  while (const CxChar* t = CxGetCommand()) arrivals.Take(1, NumberIn(t, 'c'));
}
void CXCALLBACK OnTick(int32_t value) { arrivals.Take(2, value % kTickUnit == 0 ? value / kTickUnit : -1); }

// The answer to "T-R" (thread T, request R): both, so any mix-up shows.
uint32_t AnswerFor(int thread, int request) { return static_cast<uint32_t>(thread * 100000 + request); }

struct Pacing {
  const char* name;
  std::chrono::microseconds pause;  // between pushes; 0: as fast as the socket takes them
};
void PrintTo(const Pacing& p, std::ostream* os) { *os << p.name; }

class Stress : public ::testing::TestWithParam<Pacing> {
 protected:
  void SetUp() override {
    ResetLink();
    arrivals.next[0] = arrivals.next[1] = arrivals.next[2] = 0;
    arrivals.faults.clear();
  }
  void TearDown() override { ResetLink(); }
  FakeServer server;
};

TEST_P(Stress, EightThreadsAskWhileTheServerPushesEveryAnswerAndEveryFrameArrivesInOrder) {
  // The name is "T-R"; the answer encodes both.
  server.SetResponder([](const Bytes& f) {
    if (OutCode(f) != kNameCode) return Bytes{};
    const Text name = TextAt(f, 36);
    const std::size_t dash = name.find(CX_TEXT('-'));
    int thread = 0, request = 0;
    for (std::size_t i = 0; i < dash; ++i) thread = thread * 10 + (name[i] - '0');
    for (std::size_t i = dash + 1; i < name.size(); ++i) request = request * 10 + (name[i] - '0');
    return AnswerU32(f, AnswerFor(thread, request));
  });
  ASSERT_EQ(CxConnect(CX_TEXT("127.0.0.1"), server.port(), CX_TEXT("stress")), 0);
  CxCallbackOnError(RecordError);
  CxCallbackOnMessage(OnMessage);
  CxCallbackOnCommand(OnCommand);
  ASSERT_EQ(CxCallbackOnProcess(OnTick, 1), 0);

  std::atomic<bool> pushing{true};
  int64_t pushed[3] = {0, 0, 0};
  std::thread pusher([&] {
    std::mt19937 random(7);
    while (pushing) {
      Bytes frames;
      for (int i = 0; i < kFramesPerPush; ++i) {
        const int kind = static_cast<int>(random() % 3);
        if (kind == 2 && pushed[2] > kLastTick) continue;
        const int64_t k = pushed[kind]++;
        if (kind == 2)
          frames = Concat({frames, InboundF64(kProcessCode, static_cast<double>(k))});
        else
          frames = Concat({frames, InboundText(kind == 0 ? kMessageCode : kCommandCode, Numbered("mc"[kind], k))});
      }
      if (!server.Send(0, frames)) return;
      if (GetParam().pause.count()) std::this_thread::sleep_for(GetParam().pause);
    }
  });

  std::vector<std::thread> askers;
  std::atomic<int> wrong{0};
  std::atomic<int> failed{0};
  for (int t = 0; t < kThreads; ++t)
    askers.emplace_back([&, t] {
      asking = true;
      for (int r = 0; r < kRequestsPerThread; ++r) {
        const std::string name = std::to_string(t) + "-" + std::to_string(r);
        const Text text(name.begin(), name.end());
        int32_t number = -1;
        if (CxObjectGetNumber(text.c_str(), &number) != 0)
          ++failed;
        else if (number != static_cast<int32_t>(AnswerFor(t, r)))
          ++wrong;
      }
    });
  for (auto& a : askers) a.join();
  pushing = false;
  pusher.join();

  EXPECT_EQ(failed, 0);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(errorCalls.Count(), 0u);
  ASSERT_TRUE(WaitFor([&] {
    return arrivals.Next(0) == pushed[0] && arrivals.Next(1) == pushed[1] && arrivals.Next(2) == pushed[2];
  })) << "messages "
      << arrivals.Next(0) << " of " << pushed[0] << ", commands " << arrivals.Next(1) << " of " << pushed[1]
      << ", ticks " << arrivals.Next(2) << " of " << pushed[2];
  std::lock_guard<std::mutex> g(arrivals.mutex);
  EXPECT_TRUE(arrivals.faults.empty()) << arrivals.faults.size() << " faults, first: " << arrivals.faults[0];
}

INSTANTIATE_TEST_SUITE_P(Pushes, Stress,
                         ::testing::Values(Pacing{"WithoutPause", std::chrono::microseconds(0)},
                                           Pacing{"InBursts", std::chrono::microseconds(300)}),
                         [](const ::testing::TestParamInfo<Pacing>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace cxtest
