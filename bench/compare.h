// Each benchmark binary measures a subject and its baseline in the same run
// and ends with one line comparing them. Timings swing from one run to the
// next, so by default every benchmark runs five times (separate benchmarks
// interleaved at random) and the line is made of the medians. Flags given
// on the command line override these defaults.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace cxbench {

// Prints the usual console table and keeps each benchmark's figures: the
// median over its repetitions, or its last run when it ran once.
class Recorder : public benchmark::ConsoleReporter {
 public:
  Recorder() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override;

  // A counter (rates per second) of the benchmark registered as `name`;
  // nothing when it did not run or failed.
  std::optional<double> Counter(const std::string& name, const std::string& counter) const;

 private:
  std::map<std::string, Run> kept_;
};

// One summary line: a benchmark's subject and baseline figures (counters
// in the same unit) and its ratio counter, against the goal:
//   SUBJECT VALUE UNIT, BASELINE VALUE UNIT, ratio R (GOAL)
// bench/run_all.sh tabulates these lines (bench/table.py reads them), so
// labels hold no comma and units no digit.
struct Comparison {
  const char* benchmark;
  const char* subjectCounter;
  const char* subjectLabel;
  const char* baselineCounter;
  const char* baselineLabel;
  const char* unit;
  int decimals;
  const char* goal;  // e.g. "goal >= 0.9", or "no goal"
};

// Prints the line; false, saying so on stderr, when a figure is missing.
bool PrintComparison(const Recorder& recorder, const Comparison& c);

// Parses the benchmark flags over the defaults above and runs what they
// select, reporting to recorder. False on unknown arguments.
bool RunBenchmarks(int argc, char** argv, Recorder& recorder);

}  // namespace cxbench
