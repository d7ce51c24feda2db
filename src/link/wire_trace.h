// The library's trace switch: with CXPLUGIN_TRACE set ("stderr", or a file
// name) every frame sent and received is written as one decoded line. The
// variable is read once, when the library is loaded; unset, each hook costs
// one test of a constant flag.
//
// Set, a hook only copies the frame with its time and thread into a bounded
// buffer; a writer thread of the trace decodes and writes the lines, in the
// order the hooks ran. When the buffer is full the frame's line is dropped,
// and the writer says how many were.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace cx {

#ifdef CX_NO_WIRE_TRACE
inline void TraceSent(const uint8_t*, std::size_t) {}
inline void TraceReceived(const uint8_t*, std::size_t) {}
inline void FlushTrace() {}
inline void StopTrace() {}
#else
// The queue and writer behind the switch: frames queued with their time and
// thread, decoded and written by a thread of the writer's own, in the order
// queued. A frame that does not fit into bufferBytes is dropped, and the
// writer writes how many were after the lines before them.
class TraceWriter {
 public:
  TraceWriter(std::FILE* out, std::size_t bufferBytes);
  ~TraceWriter();  // stops, and frees what it holds once the thread ended
  TraceWriter(const TraceWriter&) = delete;
  TraceWriter& operator=(const TraceWriter&) = delete;

  void Queue(bool sent, const uint8_t* frame, std::size_t length);
  // Returns once every frame queued so far is written (or after a second,
  // when the output does not take it).
  void Flush();
  // Writes what is queued and ends the thread (waiting two seconds at
  // most); frames queued later are dropped.
  void Stop();

 private:
  struct State;
  State* const state_;
};

extern const bool wireTraceOn;
void QueueTraceLine(bool sent, const uint8_t* frame, std::size_t length);

inline void TraceSent(const uint8_t* frame, std::size_t length) {
  if (wireTraceOn) [[unlikely]]
    QueueTraceLine(true, frame, length);
}
inline void TraceReceived(const uint8_t* frame, std::size_t length) {
  if (wireTraceOn) [[unlikely]]
    QueueTraceLine(false, frame, length);
}
// TraceWriter::Flush and Stop of the switch's writer, when tracing.
void FlushTrace();
void StopTrace();
#endif

}  // namespace cx
