// UTF-16 literals and small text helpers in the interface's CxChar type.
#pragma once

#include <cstddef>

#include "cxplugin.h"

#if defined(_WIN32)
#define CX_TEXT(s) L##s
#else
#define CX_TEXT(s) u##s
#endif

namespace cx {

inline bool IsHighSurrogate(CxChar u) { return u >= 0xD800 && u <= 0xDBFF; }

// Copies text into out (capacity units, terminator included); false, leaving
// out empty, when it does not fit.
inline bool CopyText(CxChar* out, std::size_t capacity, const CxChar* text) {
  std::size_t n = 0;
  while (text && text[n]) ++n;
  if (n + 1 > capacity) {
    if (capacity) out[0] = 0;
    return false;
  }
  for (std::size_t i = 0; i < n; ++i) out[i] = text[i];
  out[n] = 0;
  return true;
}

}  // namespace cx
