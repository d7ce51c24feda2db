// Codes and frame layouts as cxsim sees them: frames from clients carry a
// 16-byte frame head before their command header, frames to clients a
// 12-byte one (data from offset 28).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace cxsim {

namespace code {
constexpr int32_t kSystemMessage = 134;
constexpr int32_t kPluginIs = 155;
constexpr int32_t kCommandText = 156;
constexpr int32_t kProjectorReply = 165;
constexpr int32_t kProjectorMessage = 167;
constexpr int32_t kProjectorActive = 168;
constexpr int32_t kObjectState = 231;
constexpr int32_t kPluginInfoQuery = 234;
constexpr int32_t kConnect = 240;
constexpr int32_t kFreeText = 241;
constexpr int32_t kProcess = 242;
constexpr int32_t kPluginInfo = 243;
constexpr int32_t kObjectNumber = 244;
constexpr int32_t kPluginNumber = 245;
}  // namespace code

// Offsets in a frame received from a client.
constexpr std::size_t kFromClientPlugin = 8;
constexpr std::size_t kFromClientSequence = 12;
constexpr std::size_t kFromClientCode = 16;
constexpr std::size_t kFromClientData = 32;
constexpr std::size_t kFromClientMinBytes = 32;  // frame head + command header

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
