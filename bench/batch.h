// Loopback costs drift by tens of percent within a second, so a subject and
// its baseline alternate in short batches inside one benchmark, each batch
// timed on its own: drift then falls on both alike.
#pragma once

#include <chrono>

namespace cxbench {

using Clock = std::chrono::steady_clock;

// Runs step `count` times, then settle once (waiting for the far side to
// have it all), and adds the time of the whole to total; false as soon as
// either fails.
template <typename Step, typename Settle>
bool TimedBatch(int count, Step&& step, Settle&& settle, Clock::duration& total) {
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < count; ++i)
    if (!step()) return false;
  const bool settled = settle();
  total += Clock::now() - start;
  return settled;
}

template <typename Step>
bool TimedBatch(int count, Step&& step, Clock::duration& total) {
  const auto nothingToWaitFor = [] { return true; };
  return TimedBatch(count, step, nothingToWaitFor, total);
}

inline double PerSecond(double count, Clock::duration time) {
  return count / std::chrono::duration<double>(time).count();
}

}  // namespace cxbench
