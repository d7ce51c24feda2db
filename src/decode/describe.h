// Text forms of numbers and strings for trace and control-line output.
#pragma once

#include <charconv>
#include <cstdio>
#include <string>

#include "decode/utf.h"

namespace cx::decode {

// The shortest text that reads back as the same value.
template <typename T>
std::string Number(T v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Quoted, with quotes, backslashes and control characters escaped, so one
// record stays one line and shows what it holds: C0 controls and DEL as
// \xHH, the controls that hide or reorder text (HiddenControlAt) as \uHHHH;
// with escapeHigh bytes from 0x80 as \xHH too, for narrow texts that need
// not be UTF-8.
inline std::string Quote(const std::string& s, bool escapeHigh = false) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    const char c = s[i];
    const auto u = static_cast<unsigned char>(c);
    char esc[12];
    char32_t cp = 0;
    std::size_t hidden = 0;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7F || (escapeHigh && u >= 0x80)) {
      std::snprintf(esc, sizeof esc, "\\x%02x", u);
      out += esc;
    } else if (u >= 0x80 && (hidden = HiddenControlAt(s, i, cp)) != 0) {
      std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(cp));
      out += esc;
      i += hidden;
      continue;
    } else {
      out += c;
    }
    ++i;
  }
  return out + "\"";
}

}  // namespace cx::decode
