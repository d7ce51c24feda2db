// Decoder for frames received from clients: one row per code with its
// fields, used for --trace lines and for the minimum length of each code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cxsim {

enum class FieldKind { I16, I32, F32, F64, Text16, Ansi };

struct TraceField {
  std::size_t offset;  // frame offset
  FieldKind kind;
  std::size_t width;  // bytes of a text field; 0: the text runs to the frame's end
  const char* label;
};

// A code sent in more than one layout has one row per layout. A row with a
// condition applies when the int32 at frame offset whenOffset equals
// whenValue (offset 4, the head's length word, picks a layout by length);
// the first row that applies decodes the frame, so a row without a
// condition goes last and takes the rest.
struct TraceRow {
  int32_t code;
  const char* name;
  std::vector<TraceField> fields;
  std::size_t whenOffset = 0;  // 0: no condition
  int32_t whenValue = 0;
};

// The first row of the code.
const TraceRow* FindTraceRow(int32_t code);

// Shortest frame that holds every field of one of the code's rows (fixed
// text fields in full); the frame and command headers for a code without a
// row.
std::size_t RequiredLength(int32_t code);

// The rows of the object commands (trace_objects.cpp).
std::vector<TraceRow> ObjectTraceRows();
// The rows of the scene, sky date, show, script, system and seat commands
// (trace_scene.cpp).
std::vector<TraceRow> SceneTraceRows();
// The rows of the object kinds, content loads, observer commands, the state
// query and the information queries (trace_queries.cpp).
std::vector<TraceRow> QueryTraceRows();

// The name of a code from its first row or the reply table, or null.
const char* CodeName(int32_t code);

// "seq=S plugin=P code=C (name) len=L label=value ..."; a code without fields
// shows its payload length instead.
std::string DecodeFrame(const uint8_t* frame, std::size_t length);
// Only the "label=value" part, blank-separated; empty for a code without fields.
std::string DecodeFields(const uint8_t* frame, std::size_t length);

}  // namespace cxsim
