#include "compare.h"

#include <cstdio>

namespace cxbench {

namespace {
// Five runs of 0.2 s each keep a binary's two benchmarks within a few seconds.
const char* const kDefaultFlags[] = {
    "--benchmark_repetitions=5",
    "--benchmark_min_time=0.2",
    "--benchmark_enable_random_interleaving=true",
    "--benchmark_display_aggregates_only=true",
};
}  // namespace

void Recorder::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run& r : runs) {
    if (r.error_occurred) continue;
    const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
    if (median || (r.run_type == Run::RT_Iteration && r.repetitions <= 1)) kept_[r.run_name.function_name] = r;
  }
}

std::optional<double> Recorder::Counter(const std::string& name, const std::string& counter) const {
  const auto run = kept_.find(name);
  if (run == kept_.end()) return std::nullopt;
  const auto c = run->second.counters.find(counter);
  if (c == run->second.counters.end()) return std::nullopt;
  return c->second.value;
}

bool PrintComparison(const Recorder& recorder, const Comparison& c) {
  const auto subject = recorder.Counter(c.benchmark, c.subjectCounter);
  const auto baseline = recorder.Counter(c.benchmark, c.baselineCounter);
  const auto ratio = recorder.Counter(c.benchmark, "ratio");
  if (!subject || !baseline || !ratio) {
    std::fprintf(stderr, "no comparison for %s: it did not run or failed\n", c.benchmark);
    return false;
  }
  std::printf("%s %.*f %s, %s %.*f %s, ratio %.2f (%s)\n", c.subjectLabel, c.decimals, *subject, c.unit,
              c.baselineLabel, c.decimals, *baseline, c.unit, *ratio, c.goal);
  return true;
}

bool RunBenchmarks(int argc, char** argv, Recorder& recorder) {
  // The defaults go first, so that the same flags given later win.
  std::vector<char*> args{argv[0]};
  for (const char* flag : kDefaultFlags) args.push_back(const_cast<char*>(flag));
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return false;
  benchmark::RunSpecifiedBenchmarks(&recorder);
  benchmark::Shutdown();
  return true;
}

}  // namespace cxbench
