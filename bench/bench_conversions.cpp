// The angle conversions with the library's own sine, cosine, arc sine and
// arc tangent, against the same formulas with the C library's: directions
// to server vectors (the commands) and server vectors back to directions
// (the queries), over angles of everyday size, where the reduction takes
// the fast path. Each benchmark times both in alternating batches.
#include <cmath>
#include <cstdio>
#include <random>
#include <utility>
#include <vector>

#include "batch.h"
#include "compare.h"
#include "objects/units.h"

namespace {

constexpr int kPerBatch = 1000;

struct Inputs {
  std::vector<double> azimuth, elevation;
  std::vector<cx::Vec3> vectors;
};

const Inputs& TheInputs() {
  static const Inputs in = [] {
    Inputs v;
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> angle(-7.0, 7.0);
    std::uniform_real_distribution<double> coordinate(-100.0, 100.0);
    for (int i = 0; i < kPerBatch; ++i) {
      v.azimuth.push_back(angle(random));
      v.elevation.push_back(angle(random));
      v.vectors.push_back({coordinate(random), coordinate(random), coordinate(random)});
    }
    return v;
  }();
  return in;
}

cx::Vec3 CLibraryToXyz(double a, double e, double r) {
  return {r * std::sin(a) * std::cos(e), r * std::sin(e), r * std::cos(a) * std::cos(e)};
}
cx::Direction CLibraryToSpherical(const cx::Vec3& v) {
  const double r = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return {std::atan2(v.x, v.z), r != 0.0 ? std::asin(v.y / r) : 0.0, r};
}

// Runs one conversion over the inputs per step, its results kept alive.
template <typename Convert>
auto Over(Convert convert) {
  return [convert, i = 0]() mutable {
    benchmark::DoNotOptimize(convert(i));
    i = (i + 1) % kPerBatch;
    return true;
  };
}

void Report(benchmark::State& state, const cxbench::BatchTimes& t, const char* subject, const char* baseline) {
  const double n = static_cast<double>(state.iterations()) * kPerBatch;
  const double own = 1e9 / cxbench::PerSecond(n, t.subject);
  const double c = 1e9 / cxbench::PerSecond(n, t.baseline);
  state.counters[subject] = own;
  state.counters[baseline] = c;
  state.counters["ratio"] = own / c;
}

void BM_ToXyzVsCLibrary(benchmark::State& state) {
  const Inputs& in = TheInputs();
  auto own = Over([&](int i) { return cx::SphericalToXyz(in.azimuth[i], in.elevation[i], 2.5); });
  auto c = Over([&](int i) { return CLibraryToXyz(in.azimuth[i], in.elevation[i], 2.5); });
  Report(state, cxbench::AlternateBatches(state, kPerBatch, own, c, "conversion failed"), "own_ns", "c_library_ns");
}

void BM_ToSphericalVsCLibrary(benchmark::State& state) {
  const Inputs& in = TheInputs();
  auto own = Over([&](int i) { return cx::XyzToSpherical(in.vectors[i]); });
  auto c = Over([&](int i) { return CLibraryToSpherical(in.vectors[i]); });
  Report(state, cxbench::AlternateBatches(state, kPerBatch, own, c, "conversion failed"), "own_ns", "c_library_ns");
}

BENCHMARK(BM_ToXyzVsCLibrary);
BENCHMARK(BM_ToSphericalVsCLibrary);

}  // namespace

int main(int argc, char** argv) {
  cxbench::Recorder recorder;
  if (!cxbench::RunBenchmarks(argc, argv, recorder)) return 1;
  bool ok = true;
  const std::pair<const char*, const char*> conversions[] = {{"BM_ToXyzVsCLibrary", "own to XYZ"},
                                                             {"BM_ToSphericalVsCLibrary", "own to spherical"}};
  for (const auto& [name, label] : conversions)
    ok = cxbench::PrintComparison(recorder,
                                  {name, "own_ns", label, "c_library_ns", "C library", "ns", 1, "goal <= 1.5"}) &&
         ok;
  return ok ? 0 : 1;
}
