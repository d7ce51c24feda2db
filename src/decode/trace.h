// The link's frame decoder: one row per code with its fields, for both
// directions. cxsim's trace, its relay, the library's trace switch and the
// Wireshark dissector's generated tables all read these rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace cx::decode {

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

// Frames to the server (16-byte head; command data from 32).
const std::vector<TraceRow>& ToServerRows();
// Frames the server sends on its own: texts, ticks, the plug-in
// information request (12-byte head; data from 28).
const std::vector<TraceRow>& FromServerRows();
// Replies, one row per request code: the reply's fields at frame offsets
// of a frame from the server.
const std::vector<TraceRow>& ReplyRows();

// The rows of the object commands (rows_objects.cpp).
std::vector<TraceRow> ObjectTraceRows();
// The rows of the scene, sky date, show, script, system and seat commands
// (rows_scene.cpp).
std::vector<TraceRow> SceneTraceRows();
// The rows of the object kinds, content loads, observer commands, the state
// query and the information queries (rows_queries.cpp).
std::vector<TraceRow> QueryTraceRows();

// The first row of a code sent to the server.
const TraceRow* FindTraceRow(int32_t code);
// The reply row of a request code, or null for a code that gets no reply.
const TraceRow* FindReplyRow(int32_t code);
// Whether the server sends this code on its own; any other code from the
// server is a reply.
bool IsUnsolicited(int32_t code);

// Shortest frame to the server that holds every field of one of the code's
// rows (fixed text fields in full); the frame and command headers for a
// code without a row.
std::size_t RequiredLength(int32_t code);

// The name of a code from its first row or its reply row, or null.
const char* CodeName(int32_t code);

// A frame to the server: "seq=S plugin=P code=C (name) len=L label=value
// ..."; a code without fields shows its payload length instead.
std::string DecodeFrame(const uint8_t* frame, std::size_t length);
// Only the "label=value" part, blank-separated; empty for a code without
// fields.
std::string DecodeFields(const uint8_t* frame, std::size_t length);
// A frame from the server: "seq=S code=C (name) len=L label=value ...". A
// reply is decoded with the row of the request it answers (requestCode;
// negative: no request known, its payload length is shown).
std::string DecodeServerFrame(const uint8_t* frame, std::size_t length, int32_t requestCode);

// The time of day every trace line carries: UTC with microseconds,
// "HH:MM:SS.uuuuuu"; now, or of a moment in microseconds since the epoch.
std::string TimeOfDay();
std::string TimeOfDay(int64_t microseconds);

// One connection's two directions: requests seen going to the server are
// kept by sequence until their reply comes back, so the reply is decoded
// with its request's layout. Not thread-safe; one per connection.
class Conversation {
 public:
  std::string ToServer(const uint8_t* frame, std::size_t length);
  std::string FromServer(const uint8_t* frame, std::size_t length);

 private:
  static constexpr std::size_t kMaxPending = 256;  // requests never answered are forgotten past this
  std::map<uint32_t, int32_t> pending_;            // sequence -> request code
};

}  // namespace cx::decode
