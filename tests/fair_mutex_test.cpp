// The request turn's mutex on its own: it goes to its waiters in the order
// they asked, even to a thread that unlocks and at once locks again, and it
// still excludes.
#include "link/fair_mutex.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "support/wait.h"

namespace cxtest {
namespace {

TEST(FairMutex, GoesToTheWaitersInTheOrderTheyAskedBeforeTheOneThatJustLetGo) {
  constexpr int kWaiters = 3;
  constexpr int kHolder = kWaiters;
  cx::FairMutex turn;
  std::mutex orderMutex;
  std::vector<int> order;
  const auto took = [&](int who) {
    std::lock_guard<std::mutex> g(orderMutex);
    order.push_back(who);
  };

  turn.Lock();
  std::vector<std::thread> waiters;
  for (int k = 0; k < kWaiters; ++k) {
    waiters.emplace_back([&, k] {
      turn.Lock();
      took(k);
      turn.Unlock();
    });
    // One at a time, so that the queue's order is known.
    ASSERT_TRUE(WaitFor([&] { return turn.Waiting() == static_cast<std::size_t>(k + 1); })) << "waiter " << k;
  }
  // Let go and ask again at once: a plain mutex gives it straight back.
  turn.Unlock();
  turn.Lock();
  took(kHolder);
  turn.Unlock();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, kHolder}));
  EXPECT_EQ(turn.Waiting(), 0u);
}

TEST(FairMutex, ExcludesUnderContention) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 300;
  cx::FairMutex turn;
  long shared = 0;  // only touched while the mutex is held
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        turn.Lock();
        const long seen = shared;
        std::this_thread::yield();
        shared = seen + 1;
        turn.Unlock();
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(shared, static_cast<long>(kThreads) * kRounds);
  EXPECT_EQ(turn.Waiting(), 0u);
}

}  // namespace
}  // namespace cxtest
