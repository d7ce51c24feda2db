// The trace switch's cost: free-text commands through libraries loaded into
// this process with dlopen (each keeps its own state), sending to one sink
// in alternating batches.
// - Unset: the library as built (the switch compiled in) against the same
//   library compiled without it.
// - Tracing to a file: a copy of the library file loaded with CXPLUGIN_TRACE
//   naming a file (a second load of the same file would give the same
//   library), against the library as built with the variable unset; the
//   figure is the cost per command, traced over unset.
#include <dlfcn.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "batch.h"
#include "compare.h"
#include "cxplugin.h"
#include "loopback.h"

namespace {

constexpr int kFramesPerBatch = 200;
constexpr int kSinkTimeoutMs = 5000;

// The calls the benchmark makes, from one loaded copy of the library.
struct Library {
  explicit Library(const char* path) : handle(::dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
    if (!handle) {
      std::fprintf(stderr, "cannot load %s: %s\n", path, ::dlerror());
      return;
    }
    connect = reinterpret_cast<decltype(connect)>(::dlsym(handle, "CxConnect"));
    send = reinterpret_cast<decltype(send)>(::dlsym(handle, "CxSendCommand"));
    disconnect = reinterpret_cast<decltype(disconnect)>(::dlsym(handle, "CxDisconnect"));
  }
  ~Library() {
    if (handle) ::dlclose(handle);
  }
  bool ok() const { return connect && send && disconnect; }
  void* handle;
  decltype(&CxConnect) connect = nullptr;
  decltype(&CxSendCommand) send = nullptr;
  decltype(&CxDisconnect) disconnect = nullptr;
};

void BM_SwitchOffVsCompiledOut(benchmark::State& state) {
  if (std::getenv("CXPLUGIN_TRACE")) {
    state.SkipWithError("unset CXPLUGIN_TRACE: this measures the switch when off");
    return;
  }
  Library withSwitch(CX_LIBRARY_WITH_SWITCH);
  Library without(CX_LIBRARY_WITHOUT_SWITCH);
  cxbench::LoopbackServer sink(cxbench::LoopbackServer::Mode::Sink, {.number = 0, .replyTail = {}, .clients = 2});
  if (!withSwitch.ok() || !without.ok() || withSwitch.connect(u"127.0.0.1", sink.port(), u"switch") != 0 ||
      without.connect(u"127.0.0.1", sink.port(), u"baseline") != 0) {
    state.SkipWithError("load or connect failed");
    return;
  }
  const auto sendWith = [&] { return withSwitch.send(u"object 12 position 1.0 2.0 3.0 x") == 0; };
  const auto sendWithout = [&] { return without.send(u"object 12 position 1.0 2.0 3.0 x") == 0; };
  uint64_t frames = 2;  // the connect requests
  const auto arrived = [&] {
    frames += kFramesPerBatch;
    return sink.WaitForFrames(frames, kSinkTimeoutMs);
  };
  const cxbench::BatchTimes times =
      cxbench::AlternateBatches(state, kFramesPerBatch, sendWith, sendWithout, arrived, "frames lost");
  withSwitch.disconnect();
  without.disconnect();
  const double sent = static_cast<double>(state.iterations()) * kFramesPerBatch;
  const double on = cxbench::PerSecond(sent, times.subject);
  const double off = cxbench::PerSecond(sent, times.baseline);
  state.counters["with_switch_per_s"] = on;
  state.counters["compiled_out_per_s"] = off;
  state.counters["ratio"] = on / off;
}

BENCHMARK(BM_SwitchOffVsCompiledOut)->UseRealTime();

// A folder of its own in the temporary folder, removed with what is in it.
struct TempFolder {
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "cxtrace.XXXXXX").string();
    if (::mkdtemp(pattern.data())) path = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
};

void BM_TraceToFileVsUnset(benchmark::State& state) {
  if (std::getenv("CXPLUGIN_TRACE")) {
    state.SkipWithError("unset CXPLUGIN_TRACE: this sets it for one copy of the library");
    return;
  }
  TempFolder folder;
  std::error_code error;
  const std::filesystem::path copy = folder.path / "libcxplugin_traced.so";
  const std::filesystem::path trace = folder.path / "trace.log";
  if (folder.path.empty() || !std::filesystem::copy_file(CX_LIBRARY_WITH_SWITCH, copy, error)) {
    state.SkipWithError("cannot copy the library");
    return;
  }
  Library unset(CX_LIBRARY_WITH_SWITCH);
  ::setenv("CXPLUGIN_TRACE", trace.c_str(), 1);
  Library traced(copy.c_str());
  ::unsetenv("CXPLUGIN_TRACE");
  cxbench::LoopbackServer sink(cxbench::LoopbackServer::Mode::Sink, {.number = 0, .replyTail = {}, .clients = 2});
  if (!unset.ok() || !traced.ok() || traced.connect(u"127.0.0.1", sink.port(), u"traced") != 0 ||
      unset.connect(u"127.0.0.1", sink.port(), u"unset") != 0) {
    state.SkipWithError("load or connect failed");
    return;
  }
  const auto sendTraced = [&] { return traced.send(u"object 12 position 1.0 2.0 3.0 x") == 0; };
  const auto sendUnset = [&] { return unset.send(u"object 12 position 1.0 2.0 3.0 x") == 0; };
  uint64_t frames = 2;  // the connect requests
  const auto arrived = [&] {
    frames += kFramesPerBatch;
    return sink.WaitForFrames(frames, kSinkTimeoutMs);
  };
  const cxbench::BatchTimes times =
      cxbench::AlternateBatches(state, kFramesPerBatch, sendTraced, sendUnset, arrived, "frames lost");
  traced.disconnect();  // the trace then holds every line written
  unset.disconnect();
  const double sent = static_cast<double>(state.iterations()) * kFramesPerBatch;
  const double tracedUs = 1e6 / cxbench::PerSecond(sent, times.subject);
  const double unsetUs = 1e6 / cxbench::PerSecond(sent, times.baseline);
  state.counters["traced_us"] = tracedUs;
  state.counters["unset_us"] = unsetUs;
  state.counters["ratio"] = tracedUs / unsetUs;
  // Lines written for the commands, and lines dropped, as the trace says.
  uint64_t lines = 0, dropped = 0;
  std::ifstream in(trace);
  for (std::string line; std::getline(in, line);) {
    if (line.find(" sent ") != std::string::npos) ++lines;
    if (const auto at = line.find(" dropped "); at != std::string::npos)
      dropped += std::strtoull(line.c_str() + at + 9, nullptr, 10);
  }
  state.counters["traced_lines"] = static_cast<double>(lines);
  state.counters["dropped_lines"] = static_cast<double>(dropped);
}

BENCHMARK(BM_TraceToFileVsUnset)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  cxbench::Recorder recorder;
  if (!cxbench::RunBenchmarks(argc, argv, recorder)) return 1;
  const bool off =
      cxbench::PrintComparison(recorder, {"BM_SwitchOffVsCompiledOut", "with_switch_per_s", "switch compiled in, unset",
                                          "compiled_out_per_s", "compiled out", "frames/s", 0, "goal >= 0.98"});
  const bool on = cxbench::PrintComparison(recorder, {"BM_TraceToFileVsUnset", "traced_us", "tracing to a file",
                                                      "unset_us", "unset", "us per command", 2, "goal <= 1.3"});
  const auto lines = recorder.Counter("BM_TraceToFileVsUnset", "traced_lines");
  const auto dropped = recorder.Counter("BM_TraceToFileVsUnset", "dropped_lines");
  if (lines && dropped) std::printf("trace: %.0f lines written, %.0f dropped (median run)\n", *lines, *dropped);
  return off && on ? 0 : 1;
}
