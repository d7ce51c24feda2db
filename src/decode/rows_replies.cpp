// Decoder rows of frames from the server: the texts, ticks and plug-in
// information request it sends on its own, and the replies, one row per
// request code. Offsets are frame offsets: data begin at 28, behind the
// 12-byte head and the rest of the command header.
#include "decode/layout.h"
#include "decode/trace.h"

namespace cx::decode {
namespace {

using K = FieldKind;
using Fields = std::vector<TraceField>;

TraceField I32(std::size_t offset, const char* label) { return {offset, K::I32, 0, label}; }
TraceField F64(std::size_t offset, const char* label) { return {offset, K::F64, 0, label}; }

// count int32 words from offset, labelled w1, w2, ...
Fields Words(std::size_t offset, std::size_t count) {
  static const char* const kLabels[] = {"w1",  "w2",  "w3",  "w4",  "w5",  "w6",  "w7",  "w8",
                                        "w9",  "w10", "w11", "w12", "w13", "w14", "w15", "w16",
                                        "w17", "w18", "w19", "w20", "w21", "w22", "w23", "w24"};
  Fields out;
  for (std::size_t i = 0; i < count && i < std::size(kLabels); ++i) out.push_back(I32(offset + 4 * i, kLabels[i]));
  return out;
}

}  // namespace

const std::vector<TraceRow>& FromServerRows() {
  static const std::vector<TraceRow> rows = {
      {code::kSystemMessage, "system message", {{28, K::Text16, 516, "text"}}},
      {code::kCommandText, "command text", {{28, K::Text16, 516, "text"}}},
      {code::kProcess, "process tick", {F64(28, "value")}},
      {code::kPluginInfo, "plug-in information request", {}},
  };
  return rows;
}

const std::vector<TraceRow>& ReplyRows() {
  static const std::vector<TraceRow> rows = [] {
    constexpr std::size_t kTextField = 524;  // 261 units and the terminator
    // The media players' record (251, 252).
    const Fields player = {I32(28, "state"),
                           I32(32, "frame"),
                           F64(36, "intensity"),
                           F64(44, "rate"),
                           F64(52, "seek"),
                           I32(60, "flag"),
                           {64, K::Text16, kTextField, "file"}};
    return std::vector<TraceRow>{
        // The state query's reply: the daily switch at 28, the state word,
        // three values (five for the eye) and the eye's on-earth word.
        {code::kObjectState,
         "object state query",
         {I32(28, "daily"), I32(32, "word"), F64(36, "v1"), F64(44, "v2"), F64(52, "v3"), F64(60, "v4"), F64(68, "v5"),
          I32(76, "on-earth")}},
        {code::kPluginInfoQuery,
         "plug-in information query",
         {I32(28, "plugin"), I32(32, "kind"), {36, K::Text16, 516, "name"}}},
        {code::kConnect, "connect", {I32(28, "plugin")}},
        {code::kObjectNumber, "object number by name", {I32(28, "object")}},
        {code::kPluginNumber, "plug-in number by name", {I32(28, "plugin")}},
        {246, "system version", {I32(28, "version"), I32(32, "edition")}},
        {247, "system information", Words(28, 2)},
        {248, "system statistics", Words(28, 24)},
        {249, "script information", Words(28, 10)},
        {250, "show information", {I32(28, "state"), {48, K::Text16, kTextField, "name"}}},
        {251, "scene video information", player},
        {252, "scene audio information", player},
        {253, "seat count", {I32(28, "count")}},
        {254, "seat team", {I32(28, "team")}},
        {255, "seat winner", {I32(32, "winner")}},
        {256, "seat tally", {I32(36, "first"), I32(40, "second")}},
        {257, "seat switches", {I32(28, "switches")}},
        {258, "seat axis", {F64(28, "axis")}},
    };
  }();
  return rows;
}

}  // namespace cx::decode
