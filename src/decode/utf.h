// UTF-8 <-> UTF-16 for control-line texts and trace output.
#pragma once

#include <string>
#include <string_view>

namespace cx::decode {

// Malformed input becomes U+FFFD rather than failing: these texts come from
// a terminal or a peer and are only shown or passed on.
std::u16string Utf8ToUtf16(std::string_view in);
std::string Utf16ToUtf8(std::u16string_view in);

}  // namespace cx::decode
