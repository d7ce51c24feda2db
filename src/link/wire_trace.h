// The library's trace switch: with CXPLUGIN_TRACE set ("stderr", or a file
// name) every frame sent and received is written as one decoded line. The
// variable is read once, when the library is loaded; unset, each hook costs
// one test of a constant flag.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cx {

#ifdef CX_NO_WIRE_TRACE
inline void TraceSent(const uint8_t*, std::size_t) {}
inline void TraceReceived(const uint8_t*, std::size_t) {}
#else
extern const bool wireTraceOn;
void WriteTraceLine(bool sent, const uint8_t* frame, std::size_t length);

inline void TraceSent(const uint8_t* frame, std::size_t length) {
  if (wireTraceOn) [[unlikely]]
    WriteTraceLine(true, frame, length);
}
inline void TraceReceived(const uint8_t* frame, std::size_t length) {
  if (wireTraceOn) [[unlikely]]
    WriteTraceLine(false, frame, length);
}
#endif

}  // namespace cx
