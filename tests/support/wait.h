// Bounded waits on a condition. Every wait in the tests has a deadline, so
// a fault shows as a failed expectation, never as a hung test.
#pragma once

#include <chrono>
#include <thread>

namespace cxtest {

using namespace std::chrono_literals;

// Generous enough for a loaded machine under a sanitizer; only reached when
// something is wrong.
constexpr std::chrono::milliseconds kPatience = 5000ms;

// Polls done() until it holds or timeout passed; returns its last value.
template <typename Predicate>
bool WaitFor(Predicate&& done, std::chrono::milliseconds timeout = kPatience) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return done();
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Milliseconds since start, for checks on how long a call took.
inline long long MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace cxtest
