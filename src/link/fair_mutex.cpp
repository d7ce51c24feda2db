#include "link/fair_mutex.h"

namespace cx {

namespace {
// A wait is only ever ended by Unlock; the slice merely bounds each sleep.
constexpr uint32_t kWaitSliceMs = 1000;
}  // namespace

void FairMutex::Lock() {
  mutex_.Lock();
  if (!held_) {
    held_ = true;  // free means nobody waits: Unlock hands over to a waiter
    mutex_.Unlock();
    return;
  }
  Waiter me;
  (tail_ ? tail_->next : head_) = &me;
  tail_ = &me;
  while (!me.granted) {
    mutex_.Unlock();
    me.wake.WaitFor(kWaitSliceMs);
    mutex_.Lock();
  }
  // Seen under mutex_, so Unlock is done with `me` before it goes.
  mutex_.Unlock();
}

void FairMutex::Unlock() {
  platform::LockGuard g(mutex_);
  Waiter* next = head_;
  if (!next) {
    held_ = false;
    return;
  }
  head_ = next->next;
  if (!head_) tail_ = nullptr;
  next->granted = true;  // held_ stays true: the mutex passes to it
  next->wake.Set();
}

std::size_t FairMutex::Waiting() {
  platform::LockGuard g(mutex_);
  std::size_t n = 0;
  for (const Waiter* w = head_; w; w = w->next) ++n;
  return n;
}

}  // namespace cx
