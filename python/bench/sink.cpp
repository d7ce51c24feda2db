// The C side of the Python position benchmark, loaded by bench_position.py
// through ctypes: the benchmarks' loopback sink, on a thread of its own so
// that it never waits for the interpreter, and the C client's batch of the
// same position commands, through the same library instance and connection.
#include <cstdint>
#include <memory>

#include "cxplugin.h"
#include "loopback.h"

namespace {
std::unique_ptr<cxbench::LoopbackServer> sink;
}

extern "C" {

// Starts the sink; its port, or 0 when it could not listen.
int32_t cxpy_sink_start() {
  sink = std::make_unique<cxbench::LoopbackServer>(cxbench::LoopbackServer::Mode::Sink);
  return sink->port();
}

// 1 once the sink has received `count` frames in all, 0 after timeoutMs.
int32_t cxpy_sink_wait(uint64_t count, int32_t timeoutMs) { return sink->WaitForFrames(count, timeoutMs) ? 1 : 0; }

void cxpy_sink_stop() { sink.reset(); }

// `count` position commands from C, as bench_position's client sends them;
// the number that succeeded.
int32_t cxpy_positions(int32_t object, int32_t count) {
  int32_t sent = 0;
  for (int32_t i = 0; i < count; ++i)
    if (CxObjectPosition(object, 1.0, 2.0, 3.0, 0, 1.5f, 0.0f, 0.0f) == CX_OK) ++sent;
  return sent;
}
}
