// Content types and the file-name rule that decides which files a media
// player may be given. Only the name is looked at; the file is never opened.
#pragma once

#include <cstdint>

#include "cxplugin.h"

namespace cx {

constexpr int32_t kFiletypeNotValid = 6;

// Selects one list of accepted extensions. Any other value accepts nothing.
enum class ContentType : int32_t {
  Sft = 0,
  Model = 1,
  Video = 2,
  Audio = 3,
  Library = 4,
  Slide = 5,
  Table = 6,
  Picture = 7,
  Database = 8,
};

// True when the path's extension is one the type accepts. The dot is
// searched backward from the first control character (the terminator or an
// earlier one); the compared text runs from the dot to the terminator.
bool IsContentFile(const CxChar* path, ContentType type);

// True when text, up to its terminator, equals the lowercase extension
// accepted, folding only the letters A to Z.
bool SameExtension(const CxChar* text, const CxChar* accepted);

}  // namespace cx
