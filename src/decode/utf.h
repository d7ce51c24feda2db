// UTF-8 <-> UTF-16 for control-line texts and trace output.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace cx::decode {

// Malformed input becomes U+FFFD rather than failing: these texts come from
// a terminal or a peer and are only shown or passed on.
std::u16string Utf8ToUtf16(std::string_view in);
std::string Utf16ToUtf8(std::u16string_view in);

// The characters that change how the text around them is shown while
// nothing of themselves shows: the C1 controls (U+0085 among them), the line
// and paragraph separators, and the bidirectional marks and controls
// (U+202E shows "evil" as "live"). The dissector's tables carry this list.
struct CodeRange {
  char32_t first, last;
};
inline constexpr std::array<CodeRange, 6> kHiddenControls{
    {{0x80, 0x9F}, {0x061C, 0x061C}, {0x200E, 0x200F}, {0x2028, 0x2029}, {0x202A, 0x202E}, {0x2066, 0x2069}}};

// A character of kHiddenControls at s[at]: its UTF-8 length with its code
// point, or 0.
std::size_t HiddenControlAt(std::string_view s, std::size_t at, char32_t& cp);

// The text as shown to a person: C0 controls and DEL as \xHH, the
// characters above as \uHHHH, everything else as it is.
std::string VisibleText(std::string_view s);

}  // namespace cx::decode
