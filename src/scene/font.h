// The font reference that text objects send after their text.
#pragma once

#include <cstddef>

#include "cxplugin.h"

namespace cx {

// "\", the font name and three style suffixes, with its terminator.
constexpr std::size_t kFontPathUnits = 264;
// The longest font name CxSetFont takes: the rest of the buffer holds the
// backslash, ".B.I.3" and the terminator.
constexpr std::size_t kMaxFontNameUnits = kFontPathUnits - 8;

// The current font reference, zero-terminated; the library's own buffer,
// changed in place by CxSetFont and CxInitFont (no lock: callers set the
// font before they create text objects).
const CxChar* FontPath();

}  // namespace cx
