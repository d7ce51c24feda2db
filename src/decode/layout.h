// Codes and the two frame layouts of the link: frames to the server carry
// a 16-byte head (sync, length, plug-in, sequence) before their command
// header, frames from the server a 12-byte one (sync, length, sequence;
// code at 12, data from 28).
#pragma once

#include <cstddef>
#include <cstdint>

namespace cx::decode {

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

// Offsets in a frame sent by the server.
constexpr std::size_t kFromServerSequence = 8;
constexpr std::size_t kFromServerCode = 12;
constexpr std::size_t kFromServerData = 28;
constexpr std::size_t kFromServerMinBytes = 28;

}  // namespace cx::decode
