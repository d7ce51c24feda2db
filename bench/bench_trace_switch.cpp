// The trace switch's cost when CXPLUGIN_TRACE is unset: free-text commands
// through the library as built (the switch compiled in) against the same
// library compiled without it, both loaded into this process with dlopen
// (each keeps its own state) and sending to one sink in alternating batches.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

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

}  // namespace

int main(int argc, char** argv) {
  cxbench::Recorder recorder;
  if (!cxbench::RunBenchmarks(argc, argv, recorder)) return 1;
  return cxbench::PrintComparison(recorder,
                                  {"BM_SwitchOffVsCompiledOut", "with_switch_per_s", "switch compiled in, unset",
                                   "compiled_out_per_s", "compiled out", "frames/s", 0, "goal >= 0.98"})
             ? 0
             : 1;
}
