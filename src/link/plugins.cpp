// Messages to other plug-ins of the server, addressed by name, and the
// projector traffic passed through to the server.
//
// A plug-in name is first turned into its number by the server (a request);
// the number then goes out with the command. Texts that do not fit their
// field are refused with 28, reported, before anything is sent. The
// projector functions check nothing else.
#include <cstddef>
#include <cstdint>

#include "cxplugin.h"
#include "link/errors.h"
#include "link/frame.h"
#include "link/link.h"

namespace cx {
namespace {

constexpr int32_t kPluginIsCode = 155;
constexpr int32_t kPluginCommandCode = 156;
constexpr int32_t kProjectorReplyCode = 165;
constexpr int32_t kProjectorMessageCode = 167;
constexpr int32_t kProjectorActiveCode = 168;
constexpr int32_t kPluginInfoCode = 234;
constexpr int32_t kPluginByNameCode = 245;

constexpr int32_t kPluginRange = 15;
constexpr uint32_t kHighestPlugin = 19;

constexpr std::size_t kLookupPayloadBytes = 124;
constexpr std::size_t kLookupNameOffset = 20;
constexpr std::size_t kLookupNameBytes = 104;  // 51 characters and terminator
constexpr std::size_t kPluginIsPayloadBytes = 544;
constexpr std::size_t kPluginCommandPayloadBytes = 536;
constexpr std::size_t kPluginTextOffset = 20;  // texts run to the payload's end
constexpr std::size_t kPluginInfoPayloadBytes = 28;
constexpr std::size_t kPluginInfoBytes = CX_PLUGIN_INFO_BYTES;
constexpr std::size_t kProjectorMessagePayloadBytes = 536;
constexpr std::size_t kProjectorTextOffset = 22;  // directly behind the 16-bit value

// Asks the server for the number of the named plug-in. Reports 28 when the
// name does not fit or no answer came; number is then left unset.
int32_t PluginNumberByName(const CxChar* name, uint32_t& number) {
  Payload<kLookupPayloadBytes> p(kPluginByNameCode);
  ReplyRecord reply;
  if (!p.put.Text(kLookupNameOffset, name, kLookupNameBytes) || !Request(p, reply))
    return ReportError(kCannotProcess);
  number = reply.read().U32(kInboundDataOffset);
  return kOk;
}

// The look-up and range check every plug-in function starts with: 0 with
// the number, or the code, already reported once.
int32_t NamedPlugin(const CxChar* name, int32_t& number) {
  uint32_t n = 0;
  if (const int32_t e = PluginNumberByName(name, n)) return e;
  if (n > kHighestPlugin) return ReportError(kPluginRange);
  number = static_cast<int32_t>(n);
  return kOk;
}

// Number and text behind the command header (155, 156). The text is placed
// first so that a text too long for its field stops the call before the
// look-up goes out.
template <std::size_t N>
int32_t PluginTextCommand(int32_t code, const CxChar* pluginName, const CxChar* text) {
  Payload<N> p(code);
  if (!p.put.Text(kPluginTextOffset, text, N - kPluginTextOffset)) return ReportError(kCannotProcess);
  int32_t number = 0;
  if (const int32_t e = NamedPlugin(pluginName, number)) return e;
  p.put.I32(kArgsOffset, number);
  return SendCommand(p);
}

// One int32 per value from offset 16.
template <typename... Ints>
int32_t IntsCommand(int32_t code, Ints... values) {
  Payload<kArgsOffset + 4 * sizeof...(Ints)> p(code);
  std::size_t off = kArgsOffset;
  ((p.put.I32(off, values), off += 4), ...);
  return SendCommand(p);
}

}  // namespace
}  // namespace cx

using namespace cx;

// The second argument is part of the interface and not used.
int32_t CXAPI CxPluginIs(const CxChar* pluginName, int32_t) {
  return PluginTextCommand<kPluginIsPayloadBytes>(kPluginIsCode, pluginName, pluginName);
}

int32_t CXAPI CxPluginCommand(const CxChar* pluginName, const CxChar* commandText) {
  return PluginTextCommand<kPluginCommandPayloadBytes>(kPluginCommandCode, pluginName, commandText);
}

// The block is the server's; it is copied whole and not interpreted.
int32_t CXAPI CxPluginGetInfo(const CxChar* pluginName, void* info) {
  int32_t number = 0;
  if (const int32_t e = NamedPlugin(pluginName, number)) return e;
  Payload<kPluginInfoPayloadBytes> p(kPluginInfoCode);
  p.put.I32(kArgsOffset, number);
  return RequestRecord(p, info, kPluginInfoBytes);
}

int32_t CXAPI CxProjectorReply(int32_t value1, int32_t value2, int32_t value3) {
  return IntsCommand(kProjectorReplyCode, value1, value2, value3);
}

int32_t CXAPI CxProjectorMessage(int32_t value1, int16_t value2, const CxChar* text) {
  Payload<kProjectorMessagePayloadBytes> p(kProjectorMessageCode);
  p.put.I32(kArgsOffset, value1);
  p.put.I16(kArgsOffset + 4, value2);
  if (!p.put.Text(kProjectorTextOffset, text, kProjectorMessagePayloadBytes - kProjectorTextOffset))
    return ReportError(kCannotProcess);
  return SendCommand(p);
}

int32_t CXAPI CxProjectorActiveInTree(int32_t value1, int32_t value2) {
  return IntsCommand(kProjectorActiveCode, value1, value2);
}
