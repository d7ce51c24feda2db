// Loopback costs drift by tens of percent within a second, so a subject and
// its baseline alternate in short batches inside one benchmark, each batch
// timed on its own: drift then falls on both alike.
#pragma once

#include <benchmark/benchmark.h>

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

struct BatchTimes {
  Clock::duration subject{};
  Clock::duration baseline{};
};

// One batch of the subject and one of the baseline per iteration of the
// benchmark; the first failing step ends it with error.
template <typename Subject, typename Baseline, typename Settle>
BatchTimes AlternateBatches(benchmark::State& state, int count, Subject&& subject, Baseline&& baseline,
                            Settle&& settle, const char* error) {
  BatchTimes t;
  for (auto _ : state) {
    if (!TimedBatch(count, subject, settle, t.subject) || !TimedBatch(count, baseline, settle, t.baseline)) {
      state.SkipWithError(error);
      break;
    }
  }
  return t;
}

template <typename Subject, typename Baseline>
BatchTimes AlternateBatches(benchmark::State& state, int count, Subject&& subject, Baseline&& baseline,
                            const char* error) {
  const auto nothingToWaitFor = [] { return true; };
  return AlternateBatches(state, count, subject, baseline, nothingToWaitFor, error);
}

inline double PerSecond(double count, Clock::duration time) {
  return count / std::chrono::duration<double>(time).count();
}

}  // namespace cxbench
