#include "trace.h"

#include <algorithm>
#include <utility>

#include "describe.h"
#include "frames.h"
#include "link/wire.h"
#include "replies.h"
#include "utf.h"

namespace cxsim {
namespace {

using K = FieldKind;

const std::vector<TraceRow>& Rows() {
  static const std::vector<TraceRow> rows = [] {
    std::vector<TraceRow> all = {
      {code::kSystemMessage, "system message", {{32, K::Text16, 516, "text"}}},
      {code::kPluginIs, "plug-in is", {{32, K::I32, 0, "plugin"}, {36, K::Text16, 524, "name"}}},
      {code::kCommandText, "plug-in command", {{32, K::I32, 0, "plugin"}, {36, K::Text16, 516, "text"}}},
      {code::kProjectorReply, "projector reply", {{32, K::I32, 0, "a"}, {36, K::I32, 0, "b"}, {40, K::I32, 0, "c"}}},
      {code::kProjectorMessage,
       "projector message",
       {{32, K::I32, 0, "a"}, {36, K::I16, 0, "b"}, {38, K::Text16, 514, "text"}}},
      {code::kProjectorActive, "projector active in tree", {{32, K::I32, 0, "a"}, {36, K::I32, 0, "b"}}},
      {code::kPluginInfoQuery, "plug-in information query", {{32, K::I32, 0, "plugin"}}},
      {code::kConnect, "connect", {{32, K::Text16, 104, "name"}}},
      {code::kFreeText, "free-text command", {{32, K::Text16, 0, "text"}}},
      {code::kProcess, "process registration", {{32, K::F64, 0, "value"}}},
      {code::kPluginInfo,
       "plug-in information",
       {{32, K::F32, 0, "version"}, {36, K::Ansi, 12, "date"}, {48, K::Ansi, 12, "time"}}},
      {code::kObjectNumber, "object number by name", {{32, K::I32, 0, "form"}, {36, K::Text16, 104, "name"}}},
      {code::kPluginNumber, "plug-in number by name", {{32, K::I32, 0, "form"}, {36, K::Text16, 104, "name"}}},
    };
    for (auto& row : ObjectTraceRows()) all.push_back(std::move(row));
    for (auto& row : SceneTraceRows()) all.push_back(std::move(row));
    for (auto& row : QueryTraceRows()) all.push_back(std::move(row));
    return all;
  }();
  return rows;
}

std::size_t FieldEnd(const TraceField& f) {
  switch (f.kind) {
    case K::I16: return f.offset + 2;
    case K::I32:
    case K::F32: return f.offset + 4;
    case K::F64: return f.offset + 8;
    case K::Text16: return f.offset + (f.width ? f.width : 2);
    case K::Ansi: return f.offset + (f.width ? f.width : 1);
  }
  return f.offset;
}

std::string FieldValue(const cx::ByteReader& r, const TraceField& f) {
  switch (f.kind) {
    case K::I16: return Number(static_cast<int16_t>(r.U16(f.offset)));
    case K::I32: return Number(r.I32(f.offset));
    case K::F32: return Number(r.F32(f.offset));
    case K::F64: return Number(r.F64(f.offset));
    case K::Text16: {
      const std::size_t end = f.width ? std::min(r.size(), f.offset + f.width) : r.size();
      const std::size_t avail = end > f.offset ? end - f.offset : 0;
      std::u16string text(avail / 2 + 1, u'\0');
      const cx::ByteReader field(r.data() + std::min(f.offset, r.size()), avail);
      text.resize(field.Text(0, text.data(), text.size()));
      return Quote(Utf16ToUtf8(text));
    }
    case K::Ansi: {
      std::string text;
      for (std::size_t i = 0; i < f.width && f.offset + i < r.size(); ++i) {
        const char c = static_cast<char>(r.data()[f.offset + i]);
        if (c == 0) break;
        text += c;
      }
      return Quote(text, true);
    }
  }
  return "?";
}

// Shortest frame that holds the row's condition word and every field.
std::size_t RowLength(const TraceRow& row) {
  std::size_t need = kFromClientMinBytes;
  if (row.whenOffset) need = std::max(need, row.whenOffset + 4);
  for (const auto& f : row.fields) need = std::max(need, FieldEnd(f));
  return need;
}

// The row that decodes this frame: the first of its code whose condition
// holds, else the code's first row; null for a code without rows.
const TraceRow* RowFor(const cx::ByteReader& r) {
  const int32_t code = r.I32(kFromClientCode);
  const TraceRow* first = nullptr;
  for (const auto& row : Rows()) {
    if (row.code != code) continue;
    if (!row.whenOffset || r.I32(row.whenOffset) == row.whenValue) return &row;
    if (!first) first = &row;
  }
  return first;
}

}  // namespace

const TraceRow* FindTraceRow(int32_t code) {
  const auto& rows = Rows();
  const auto it = std::find_if(rows.begin(), rows.end(), [code](const TraceRow& r) { return r.code == code; });
  return it == rows.end() ? nullptr : &*it;
}

std::size_t RequiredLength(int32_t code) {
  std::size_t need = 0;
  for (const auto& row : Rows())
    if (row.code == code) need = need ? std::min(need, RowLength(row)) : RowLength(row);
  return need ? need : kFromClientMinBytes;
}

const char* CodeName(int32_t code) {
  if (const auto* row = FindTraceRow(code)) return row->name;
  if (const auto* reply = FindReply(code)) return reply->name;
  return nullptr;
}

std::string DecodeFrame(const uint8_t* frame, std::size_t length) {
  const cx::ByteReader r(frame, length);
  const int32_t c = r.I32(kFromClientCode);
  const auto* row = RowFor(r);
  const char* name = row ? row->name : CodeName(c);
  std::string line = "seq=" + Number(r.U32(kFromClientSequence)) + " plugin=" + Number(r.I32(kFromClientPlugin)) +
                     " code=" + Number(c) + " (" + (name ? name : "unknown") + ") len=" + Number(length);
  if (!row || row->fields.empty()) {
    const std::size_t payload = length > cx::kFrameHeaderBytes ? length - cx::kFrameHeaderBytes : 0;
    return line + " payload=" + Number(payload);
  }
  return line + " " + DecodeFields(frame, length);
}

std::string DecodeFields(const uint8_t* frame, std::size_t length) {
  const cx::ByteReader r(frame, length);
  const auto* row = RowFor(r);
  std::string out;
  if (!row) return out;
  for (const auto& f : row->fields) {
    if (!out.empty()) out += ' ';
    out += std::string(f.label) + "=" + FieldValue(r, f);
  }
  return out;
}

}  // namespace cxsim
