// cxsim --record: command throughput with every frame recorded to a pcapng
// file against cxsim without recording. The two run side by side and
// alternate in batches of position commands, each batch ending with a
// query whose answer shows the server has handled (and queued for the
// recording) all of it.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "batch.h"
#include "compare.h"
#include "decode/trace.h"
#include "link/wire.h"
#include "loopback.h"
#include "support/sim_process.h"

namespace {

using namespace std::chrono_literals;

constexpr int32_t kPositionCode = 35;
constexpr int32_t kStateQueryCode = 231;
constexpr int32_t kObjects = 200;
constexpr int kCommandsPerBatch = 2000;

std::vector<uint8_t> Frame(int32_t code, uint32_t sequence) {
  std::vector<uint8_t> f(cx::decode::RequiredLength(code), 0);
  cx::ByteWriter put(f.data(), f.size());
  put.U32(0, cx::kSyncWord);
  put.U32(4, static_cast<uint32_t>(f.size()));
  put.U32(12, sequence);
  put.I32(16, code);
  put.I32(24, 2);
  return f;
}

// A cxsim process, a raw client connection to it and one batch of
// position commands that walks the objects around the sky.
struct Sim {
  cxtest::SimProcess process;
  int fd = -1;
  uint32_t sequence = 0;
  std::vector<uint8_t> batch;
  bool Start(const std::vector<std::string>& args, std::string& error) {
    if (!process.Start(CXSIM_PATH, args, 10s, error)) return false;
    fd = cxbench::ConnectLoopback(process.port());
    for (int i = 0; i < kCommandsPerBatch; ++i) {
      auto f = Frame(kPositionCode, sequence++);
      cx::ByteWriter put(f.data(), f.size());
      put.I32(32, i % kObjects + 1);
      put.I32(36, 1);
      put.F64(40, 5.0 * std::sin(i * 0.01));
      put.F64(48, 6.0);
      put.F64(56, 5.0 * std::cos(i * 0.01));
      batch.insert(batch.end(), f.begin(), f.end());
    }
    return fd >= 0;
  }
  // One state query, waited for: every frame before it has been handled.
  bool Settle() {
    const uint32_t asked = sequence++;
    auto q = Frame(kStateQueryCode, asked);
    if (!cxbench::SendAll(fd, q.data(), q.size())) return false;
    for (;;) {
      uint8_t head[8];
      if (!cxbench::ReceiveAll(fd, head, sizeof head)) return false;
      const uint32_t length = cx::GetU32(head + 4);
      if (length < 12 || length > 8192) return false;
      std::vector<uint8_t> rest(length - sizeof head);
      if (!cxbench::ReceiveAll(fd, rest.data(), rest.size())) return false;
      if (cx::GetU32(rest.data()) == asked) return true;
    }
  }
  bool Send() { return cxbench::SendAll(fd, batch.data(), batch.size()) && Settle(); }
  ~Sim() { cxbench::CloseSocket(fd); }
};

void BM_ThroughputRecordingVsNot(benchmark::State& state) {
  char pattern[] = "/tmp/cx_bench_record_XXXXXX";
  const std::filesystem::path dir = mkdtemp(pattern);
  Sim recording;
  Sim plain;
  std::string error;
  if (!recording.Start({"--no-control", "--record", (dir / "bench.pcapng").string()}, error) ||
      !plain.Start({"--no-control"}, error)) {
    state.SkipWithError(("cxsim did not start: " + error).c_str());
    std::filesystem::remove_all(dir);
    return;
  }
  // Each step is a whole batch of commands and its query.
  const cxbench::BatchTimes times = cxbench::AlternateBatches(
      state, 1, [&] { return recording.Send(); }, [&] { return plain.Send(); }, "send failed");
  const double commands = static_cast<double>(state.iterations()) * kCommandsPerBatch;
  state.counters["recording_per_s"] = cxbench::PerSecond(commands, times.subject);
  state.counters["not_recording_per_s"] = cxbench::PerSecond(commands, times.baseline);
  state.counters["ratio"] = state.counters["recording_per_s"] / state.counters["not_recording_per_s"];
  std::filesystem::remove_all(dir);
}

BENCHMARK(BM_ThroughputRecordingVsNot)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  cxbench::Recorder recorder;
  if (!cxbench::RunBenchmarks(argc, argv, recorder)) return 1;
  const bool printed =
      cxbench::PrintComparison(recorder, {"BM_ThroughputRecordingVsNot", "recording_per_s", "recording",
                                          "not_recording_per_s", "not recording", "commands/s", 0, "goal >= 0.95"});
  return printed ? 0 : 1;
}
