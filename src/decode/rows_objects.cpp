// Decoder rows of the object commands. The scene sends the same codes with
// its own numbers (-3, 0, bodies) in the object slot, so the rows name the
// slot "object" throughout. Offsets are frame offsets: the payload's plus
// the 16-byte frame head. Zero and constant slots are not shown; each row's
// last field lies within the shortest frame its code is sent in, since the
// fields also set the shortest frame cxsim accepts.
#include "decode/trace.h"

namespace cx::decode {

std::vector<TraceRow> ObjectTraceRows() {
  using K = FieldKind;
  using Fields = std::vector<TraceField>;
  constexpr std::size_t kLengthWord = 4;  // the frame head's length
  constexpr std::size_t kModeWord = 40;   // payload offset 24 of faces and labels

  const TraceField object{32, K::I32, 0, "object"};
  auto f64 = [](std::size_t offset, const char* label) { return TraceField{offset, K::F64, 0, label}; };
  auto i32 = [](std::size_t offset, const char* label) { return TraceField{offset, K::I32, 0, label}; };

  // One field list per payload layout.
  const Fields id = {object};
  const Fields bodyObject = {i32(32, "body"), i32(36, "object")};
  const Fields play = {object, i32(36, "flag")};
  const Fields rate = {object, {36, K::F32, 0, "rate"}};
  const Fields seek = {object, {36, K::F32, 0, "time"}};
  const Fields blend = {object, {40, K::I16, 0, "first"}, {38, K::I16, 0, "second"}, {36, K::I16, 0, "third"}};
  const Fields blink = {object, i32(36, "state"), f64(40, "first"), f64(48, "second")};
  const Fields pair = {object, f64(40, "first"), f64(48, "second")};
  const Fields value = {object, f64(40, "value"), f64(48, "t")};
  const Fields frame = {object, i32(36, "frame"), f64(48, "t")};
  const Fields audioFrame = {object, i32(36, "frame")};
  const Fields slideFrame = {object, i32(36, "frame"), i32(40, "flag"), f64(48, "t")};
  const Fields colour = {object, f64(40, "c1"), f64(48, "c2"), f64(56, "c3"), f64(64, "t")};
  const Fields audioRange = {object, f64(40, "first"), f64(48, "second"), f64(64, "t")};
  const Fields angles = {object,        i32(36, "sub"), f64(40, "v1"), f64(48, "v2"),
                         f64(56, "v3"), f64(64, "t1"),  f64(72, "t2"), f64(80, "t3")};
  const Fields vector = {object,           i32(36, "sub"), f64(40, "x"),  f64(48, "y"), f64(56, "z"),
                         i32(64, "extra"), f64(72, "t1"),  f64(80, "t2"), f64(88, "t3")};
  const Fields scale = {object, f64(40, "sx"), f64(48, "sy"), f64(56, "sz"), f64(72, "t")};
  const Fields faceObject = {
      object,           i32(36, "target"), i32(40, "mode"), i32(76, "option1"), i32(80, "option2"),
      f64(88, "value"), f64(96, "t1"),     f64(104, "t2"),  f64(112, "t3")};
  const Fields facePosition = {object,           i32(40, "mode"), i32(44, "sub"),     f64(48, "x"),
                               f64(56, "y"),     f64(64, "z"),    i32(76, "option1"), i32(80, "option2"),
                               f64(88, "value"), f64(96, "t1"),   f64(104, "t2"),     f64(112, "t3")};
  const Fields goTo = {object, i32(36, "target"), i32(40, "option"), f64(48, "t1"), f64(56, "t2"), f64(64, "t3")};
  const Fields label = {object, i32(36, "label"), i32(40, "mode")};
  const Fields labelPosition = {object, i32(40, "mode"), i32(44, "sub"), f64(48, "x"), f64(56, "y"), f64(64, "z")};

  // Rows with a condition come before the row that takes the rest of a code.
  return {
      {7, "delete object", id},
      {8, "initialise object", id},
      {9, "reset object", id},
      {13, "attach to body", bodyObject},
      {14, "detach from body", bodyObject},
      {15, "scale", scale},
      {16, "colour", colour},
      {17, "intensity", value},
      {18, "morph", value},
      {20, "blink", blink},
      {21, "depth cue", value},
      {22, "dot scale", value},
      {23, "flicker intensity", value},
      {25, "flicker range", value, kLengthWord, 88},
      {25, "flicker elevation", value},
      {26, "bump scale", value},
      {30, "harshness", value},
      {32, "alpha blend", blend},
      {33, "attitude", angles},
      {34, "angular velocity", angles},
      {35, "position", vector},
      {36, "velocity", vector},
      {38, "face position", facePosition, kModeWord, 1},
      {38, "face object", faceObject},
      {39, "stop facing", id},
      {40, "go to object", goTo},
      {41, "stop going", id},
      {42, "label position", labelPosition, kModeWord, 1},
      {42, "label", label},
      {43, "stop label", id},
      {46, "trail on", id},
      {47, "trail off", id},
      {48, "trail colour", colour},
      {49, "trail intensity", value},
      {50, "trail frames", value},
      {51, "video frame", frame},
      {52, "video init", id},
      {55, "video pause", id},
      {56, "video play", play},
      {57, "video rate", rate},
      {58, "video seek", seek},
      {59, "video stop", id},
      {62, "audio frame", audioFrame},
      {63, "audio init", id},
      {64, "audio intensity", value},
      {66, "audio pause", id},
      {67, "audio play", play},
      {68, "audio range", audioRange},
      {69, "audio rate", rate},
      {70, "audio seek", seek},
      {71, "audio stop", id},
      {72, "slide-set frame", slideFrame},
      {73, "slide-set init", id},
      {76, "slide-set pause", id},
      {77, "slide-set play", play},
      {78, "slide-set stop", id},
      {79, "slide-set transition", pair},
      {81, "animation frame", frame},
      {82, "animation pause", id},
      {83, "animation play", play},
      {84, "animation rate", rate},
      {85, "animation stop", id},
  };
}

}  // namespace cx::decode
