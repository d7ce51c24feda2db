#include "link/wire_trace.h"

#ifndef CX_NO_WIRE_TRACE

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "decode/trace.h"
#include "platform/platform.h"

namespace cx {
namespace {

// Opened at load: standard error, or the named file (appended to, so
// several runs or processes can share one).
std::FILE* OpenTrace() {
  const char* where = std::getenv("CXPLUGIN_TRACE");
  if (!where || !*where) return nullptr;
  if (std::strcmp(where, "stderr") == 0) return stderr;
  std::FILE* f = std::fopen(where, "a");
  if (!f) std::fprintf(stderr, "cxplugin: cannot open trace file %s; tracing to stderr\n", where);
  return f ? f : stderr;
}

std::FILE* const traceFile = OpenTrace();

// Both directions share one conversation, so replies find their requests.
struct Tracer {
  platform::Mutex mutex;
  decode::Conversation conversation;
};
Tracer& TheTracer() {
  static Tracer t;
  return t;
}

}  // namespace

const bool wireTraceOn = traceFile != nullptr;

void WriteTraceLine(bool sent, const uint8_t* frame, std::size_t length) {
  Tracer& t = TheTracer();
  platform::LockGuard lock(t.mutex);
  const std::string decoded = sent ? t.conversation.ToServer(frame, length) : t.conversation.FromServer(frame, length);
  const std::string line = "cxplugin " + decode::TimeOfDay() +
                           " thread=" + std::to_string(platform::CurrentThreadId()) + (sent ? " sent " : " received ") +
                           decoded + "\n";
  std::fputs(line.c_str(), traceFile);
  std::fflush(traceFile);
}

}  // namespace cx

#endif
