// A mutex that goes to its waiters in the order they asked for it.
#pragma once

#include <cstddef>

#include "platform/platform.h"

namespace cx {

// Unlock hands the mutex straight to the longest waiter, so a thread that
// unlocks and locks again at once queues behind the others instead of taking
// it back before they wake. The requests of several application threads take
// their turns this way: none is passed over while the others go on. Not
// recursive; lock and unlock on the same thread.
class FairMutex {
 public:
  FairMutex() = default;
  FairMutex(const FairMutex&) = delete;
  FairMutex& operator=(const FairMutex&) = delete;

  void Lock();
  void Unlock();
  // Threads queued in Lock, for tests.
  std::size_t Waiting();

 private:
  struct Waiter {
    platform::Event wake;
    bool granted = false;  // under mutex_
    Waiter* next = nullptr;
  };

  platform::Mutex mutex_;  // everything below
  bool held_ = false;
  Waiter* head_ = nullptr;
  Waiter* tail_ = nullptr;
};

}  // namespace cx
