// Decoder rows of the object kinds, the content loads of objects and the
// scene, the observer commands, the state query and the information
// queries. Offsets are frame offsets (payload offset + 16); each row's last
// field ends within the one length its code is sent in, since the fields
// also set the shortest frame cxsim accepts.
#include "decode/trace.h"

namespace cx::decode {

std::vector<TraceRow> QueryTraceRows() {
  using K = FieldKind;
  using Fields = std::vector<TraceField>;
  constexpr std::size_t kTextField = 524;  // 261 units and the terminator

  auto i32 = [](std::size_t offset, const char* label) { return TraceField{offset, K::I32, 0, label}; };
  auto f64 = [](std::size_t offset, const char* label) { return TraceField{offset, K::F64, 0, label}; };
  const TraceField object = i32(32, "object");

  // Kinds: 24-byte payloads with a value, 560-byte ones with a string at 36.
  const Fields kindValue = {object, i32(36, "value")};
  const Fields kindPath = {object, {52, K::Text16, kTextField, "path"}};
  const Fields kindText = {object, i32(36, "value"), {52, K::Text16, kTextField, "text"}};
  // Content loads: 544-byte payloads.
  const Fields load = {object, {36, K::Text16, kTextField, "path"}};
  const Fields eyeSwitch = {i32(32, "state")};
  const Fields none = {};

  return {
      {1, "empty", kindValue},
      {2, "light", kindValue},
      {3, "model", kindPath},
      {4, "model, .xa form", kindPath},
      {5, "text", kindText},
      {6, "dot", kindValue},
      {54, "video load", load},
      {65, "audio load", load},
      {75, "slide-set load", load},
      // Observer: the 112-byte location payload and two switches.
      {37,
       "eye location",
       {i32(32, "earth"), f64(40, "latitude"), f64(48, "longitude"), f64(56, "third"), f64(64, "fourth"),
        f64(72, "zone"), i32(80, "here"), i32(88, "zone-flag"), f64(96, "t")}},
      {44, "eye daily", eyeSwitch},
      {45, "eye precession", eyeSwitch},
      // Queries: the 32-byte state query, and the bare information queries.
      {231, "object state query", {object, i32(36, "selector")}},
      {246, "system version", none},
      {247, "system information", none},
      {248, "system statistics", none},
      {250, "show information", none},
      {251, "scene video information", none},
      {252, "scene audio information", none},
  };
}

}  // namespace cx::decode
