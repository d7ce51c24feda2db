// Text forms of numbers and strings for trace and control-line output.
#pragma once

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

namespace cx::decode {

// The shortest text that reads back as the same value, appended to out.
template <typename T>
void AppendNumber(std::string& out, T v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// The shortest text that reads back as the same value.
template <typename T>
std::string Number(T v) {
  std::string out;
  AppendNumber(out, v);
  return out;
}

// Quoted, with quotes, backslashes and control characters escaped, so one
// record stays one line; with escapeHigh bytes from 0x80 too, for narrow
// texts that need not be UTF-8. Appended to out.
inline void AppendQuoted(std::string& out, std::string_view s, bool escapeHigh = false) {
  out += '"';
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7F || (escapeHigh && u >= 0x80)) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02x", u);
      out += esc;
    } else {
      out += c;
    }
  }
  out += '"';
}

inline std::string Quote(const std::string& s, bool escapeHigh = false) {
  std::string out;
  AppendQuoted(out, s, escapeHigh);
  return out;
}

}  // namespace cx::decode
