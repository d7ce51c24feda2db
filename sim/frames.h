// Frames cxsim sends to clients, and its plug-in numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "decode/layout.h"

namespace cxsim {

// cxsim speaks in the shared decoder's codes, layouts and texts.
using namespace cx::decode;

// Plug-in numbers handed out; a client beyond them is answered with kNoPlugin.
constexpr uint32_t kPluginSlots = 20;
constexpr uint32_t kNoPlugin = kPluginSlots;

// Text field of message and command frames sent to clients: 257 units and
// the terminator, the size of the library's own system-message field.
constexpr std::size_t kTextFieldBytes = 516;

// A zeroed frame of 28 + dataBytes with sync, length, sequence and code set.
std::vector<uint8_t> NewClientFrame(int32_t code, uint32_t sequence, std::size_t dataBytes);
// A 134 or 156 frame; a text longer than the field is cut.
std::vector<uint8_t> TextFrame(int32_t code, uint32_t sequence, std::u16string_view text);
std::vector<uint8_t> TickFrame(uint32_t sequence, double value);
std::vector<uint8_t> InfoRequestFrame(uint32_t sequence);

}  // namespace cxsim
