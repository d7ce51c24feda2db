// Decoder rows of the scene, sky date, show, script, clock, system and seat
// commands. The scene's placement, motion, trail and media commands share
// their codes with the object commands and are decoded by those rows; the
// system message has its row with the link's own codes. Offsets are frame
// offsets (payload offset + 16); each row's last field ends within the one
// length its code is sent in, since the fields also set the shortest frame
// cxsim accepts.
#include "decode/trace.h"

namespace cx::decode {

std::vector<TraceRow> SceneTraceRows() {
  using K = FieldKind;
  using Fields = std::vector<TraceField>;
  constexpr std::size_t kNameField = 524;  // 261 units and the terminator

  auto i32 = [](std::size_t offset, const char* label) { return TraceField{offset, K::I32, 0, label}; };
  auto f64 = [](std::size_t offset, const char* label) { return TraceField{offset, K::F64, 0, label}; };
  const TraceField object = i32(32, "object");

  const Fields none = {};
  const Fields value = {object, f64(40, "value"), f64(48, "t")};
  const Fields colour = {object, f64(40, "c1"), f64(48, "c2"), f64(56, "c3"), f64(64, "t")};
  const Fields angles = {object,        i32(36, "sub"), f64(40, "v1"), f64(48, "v2"),
                         f64(56, "v3"), f64(64, "t1"),  f64(72, "t2"), f64(80, "t3")};
  const Fields durations = {f64(80, "t1"), f64(88, "t2"), f64(96, "t3")};
  auto dateFields = [&](Fields head) {
    head.insert(head.end(), durations.begin(), durations.end());
    return head;
  };
  const Fields name = {{32, K::Text16, kNameField, "name"}};
  const Fields a = {i32(32, "a")};
  const Fields ab = {i32(32, "a"), i32(36, "b")};

  return {
      // Scene commands without an object counterpart.
      {53, "scene video intensity", value},
      {74, "scene slide-set intensity", value},
      {93, "scene ambient", colour},
      {94, "scene colour", colour},
      {97, "scene intensity", value},
      {99, "initialise scene", none},
      {100, "initialise everything", none},
      {101, "reset scene", none},
      {103, "sorting on", {i32(32, "value")}},
      {104, "sorting off", {i32(32, "value")}},
      {105, "zoom", value},
      {106, "zoom attitude", angles},
      // Sky date: 96-byte payloads.
      {109,
       "sky date",
       dateFields({f64(32, "jd"), f64(40, "second"), i32(48, "mode"), i32(56, "local"), i32(60, "sunrise"),
                   i32(64, "sunset"), i32(68, "julian")})},
      {111, "sky date now", dateFields({i32(48, "mode")})},
      {112, "date rate", dateFields({f64(32, "rate"), i32(48, "mode")})},
      {113, "date step", dateFields({f64(32, "step"), i32(48, "mode")})},
      // Shows, clock and system.
      {120, "close show", none},
      {121, "pause show", none},
      {122, "play show", none},
      {124, "stop show", none},
      {125, "open show", name},
      {126, "show clock", {i32(32, "mode"), {36, K::F32, 0, "value"}, i32(40, "count")}},
      {128, "pause system", none},
      {129, "resume system", none},
      {130, "shut down", none},
      {131, "general-purpose reset", {i32(32, "number")}},
      // Scripts.
      {149, "stop script", {i32(32, "marker"), {36, K::Text16, kNameField, "name"}}},
      {150, "play script", name},
      {249, "script information", name},
      // Seats.
      {253, "seat count", none},
      {254, "seat team", a},
      {255, "seat winner", a},
      {256, "seat tally", ab},
      {257, "seat switches", a},
      {258, "seat axis", {i32(32, "a"), i32(36, "b"), i32(40, "c")}},
      {261, "latch seats", a},
      {262, "latch seats, other form", a},
      {263, "mask seats", ab},
      {264, "initialise seats", a},
      {267, "poll seats", ab},
  };
}

}  // namespace cx::decode
