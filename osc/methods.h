// cxosc's address space: every function the idiomatic layers name, as the
// OSC method /cx/<family>/<method>, generated from the header into
// methods.inc (osc/generate_methods.py). One generic caller per function
// signature, made by a template from the function's own type.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cxosc {

// One input as the function takes it; `kind` says which member holds it.
struct Value {
  int32_t i = 0;
  int16_t h = 0;
  double d = 0;
  float f = 0;
  std::u16string s;
};

// A call's inputs and the room for its outputs.
struct Frame {
  std::array<Value, 16> in;
  std::array<double, 8> d{};
  std::array<int32_t, 8> i{};
  std::vector<unsigned char> record;
  std::string text;  // a text result, UTF-8
};

using Caller = int32_t (*)(Frame&);

struct Argument {
  const char* name;
  const char* doc;
  const char* unit;  // "" when the header names none
  bool hasLow;
  double low;
  bool hasHigh;
  double high;
};

struct Method {
  const char* address;
  const char* function;
  Caller call;
  const char* inputs;   // i int32, h int16, d double, f float, s text
  int required;         // the inputs after these default to 0
  const char* outputs;  // d double, i int32, b record, s text; empty: a command
  std::size_t record;   // bytes of a record output
  bool waits;           // waits for the server's answer
  const char* description;
  std::vector<Argument> arguments;
};

const std::vector<Method>& Methods();
const Method* FindMethod(std::string_view address);

}  // namespace cxosc
