// UTF-8 <-> UTF-16 for control-line texts and trace output.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cx::decode {

// Malformed input becomes U+FFFD rather than failing: these texts come from
// a terminal or a peer and are only shown or passed on.
std::u16string Utf8ToUtf16(std::string_view in);
std::string Utf16ToUtf8(std::u16string_view in);

// A character that changes how the text around it is shown while nothing
// of itself shows: a C1 control (U+0085 among them), the line and paragraph
// separators U+2028 and U+2029, or a bidirectional mark or control
// (U+061C, U+200E, U+200F, U+202A..U+202E, U+2066..U+2069; U+202E shows
// "evil" as "live"). Its UTF-8 length at s[at] with its code point, or 0.
std::size_t HiddenControlAt(std::string_view s, std::size_t at, char32_t& cp);

// The text as shown to a person: C0 controls and DEL as \xHH, the
// characters above as \uHHHH, everything else as it is.
std::string VisibleText(std::string_view s);

}  // namespace cx::decode
