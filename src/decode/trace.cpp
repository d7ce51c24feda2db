#include "decode/trace.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

#include "decode/describe.h"
#include "decode/layout.h"
#include "decode/utf.h"
#include "link/wire.h"

namespace cx::decode {
namespace {

using K = FieldKind;

const std::vector<TraceRow>& ClientRows() {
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

// A field's value appended to out. Lines are built in one string: every
// frame of a trace, of cxsim's log and of the relay is decoded.
void AppendFieldValue(std::string& out, const cx::ByteReader& r, const TraceField& f) {
  switch (f.kind) {
    case K::I16:
      return AppendNumber(out, static_cast<int16_t>(r.U16(f.offset)));
    case K::I32:
      return AppendNumber(out, r.I32(f.offset));
    case K::F32:
      return AppendNumber(out, r.F32(f.offset));
    case K::F64:
      return AppendNumber(out, r.F64(f.offset));
    case K::Text16: {
      const std::size_t end = f.width ? std::min(r.size(), f.offset + f.width) : r.size();
      const std::size_t avail = end > f.offset ? end - f.offset : 0;
      std::u16string text(avail / 2 + 1, u'\0');
      const cx::ByteReader field(r.data() + std::min(f.offset, r.size()), avail);
      text.resize(field.Text(0, text.data(), text.size()));
      return AppendQuoted(out, Utf16ToUtf8(text));
    }
    case K::Ansi: {
      std::size_t length = 0;
      while (length < f.width && f.offset + length < r.size() && r.data()[f.offset + length] != 0) ++length;
      const auto* text = reinterpret_cast<const char*>(r.data() + std::min(f.offset, r.size()));
      return AppendQuoted(out, std::string_view(text, length), true);
    }
  }
  out += '?';
}

// Shortest frame that holds the row's condition word and every field.
std::size_t RowLength(const TraceRow& row) {
  std::size_t need = kFromClientMinBytes;
  if (row.whenOffset) need = std::max(need, row.whenOffset + 4);
  for (const auto& f : row.fields) need = std::max(need, FieldEnd(f));
  return need;
}

// A table's rows by code, each code's in table order, with the shortest
// frame that one of them decodes: every frame is looked up here, by the
// trace, cxsim's receive path and the relay. Codes are small non-negative
// numbers, so the index is an array by code.
class RowIndex {
 public:
  struct Code {
    std::vector<const TraceRow*> rows;  // empty: a code without rows
    std::size_t requiredLength = 0;
  };

  explicit RowIndex(const std::vector<TraceRow>& rows) {
    for (const auto& row : rows) {
      const auto at = static_cast<std::size_t>(row.code);
      if (at >= codes_.size()) codes_.resize(at + 1);
      auto& entry = codes_[at];
      entry.requiredLength = entry.rows.empty() ? RowLength(row) : std::min(entry.requiredLength, RowLength(row));
      entry.rows.push_back(&row);
    }
  }

  // The code's entry, or null for a code without rows.
  const Code* Find(int32_t code) const {
    const auto at = static_cast<std::size_t>(static_cast<uint32_t>(code));
    return at < codes_.size() && !codes_[at].rows.empty() ? &codes_[at] : nullptr;
  }

 private:
  std::vector<Code> codes_;  // by code
};

const RowIndex& ClientIndex() {
  static const RowIndex index(ClientRows());
  return index;
}
const RowIndex& ServerIndex() {
  static const RowIndex index(FromServerRows());
  return index;
}
const RowIndex& ReplyIndex() {
  static const RowIndex index(ReplyRows());
  return index;
}

// The row that decodes this frame: the first of the code's rows whose
// condition holds, else the code's first row; null for a code without rows.
const TraceRow* RowFor(const RowIndex& index, int32_t code, const cx::ByteReader& r) {
  const auto* entry = index.Find(code);
  if (!entry) return nullptr;
  for (const auto* row : entry->rows)
    if (!row->whenOffset || r.I32(row->whenOffset) == row->whenValue) return row;
  return entry->rows.front();
}

const TraceRow* FirstRow(const RowIndex& index, int32_t code) {
  const auto* entry = index.Find(code);
  return entry ? entry->rows.front() : nullptr;
}

const TraceRow* ClientRowFor(const cx::ByteReader& r) { return RowFor(ClientIndex(), r.I32(kFromClientCode), r); }

// "label=value ..." appended to out.
void AppendFields(std::string& out, const TraceRow* row, const cx::ByteReader& r) {
  if (!row) return;
  bool first = true;
  for (const auto& f : row->fields) {
    if (!first) out += ' ';
    first = false;
    out += f.label;
    out += '=';
    AppendFieldValue(out, r, f);
  }
}

// The name (prefix and name) and fields of a decoded frame appended to
// line; a row without fields shows the payload's length behind the head.
void AppendTail(std::string& line, const TraceRow* row, std::string_view prefix, const char* name,
                const cx::ByteReader& r, std::size_t headBytes) {
  line += " (";
  line += prefix;
  line += name ? name : "unknown";
  line += ") len=";
  AppendNumber(line, r.size());
  if (!row || row->fields.empty()) {
    line += " payload=";
    AppendNumber(line, r.size() > headBytes ? r.size() - headBytes : std::size_t{0});
    return;
  }
  line += ' ';
  AppendFields(line, row, r);
}

}  // namespace

const std::vector<TraceRow>& ToServerRows() { return ClientRows(); }

const TraceRow* FindTraceRow(int32_t code) { return FirstRow(ClientIndex(), code); }

const TraceRow* FindReplyRow(int32_t code) { return FirstRow(ReplyIndex(), code); }

bool IsUnsolicited(int32_t code) { return ServerIndex().Find(code) != nullptr; }

std::size_t RequiredLength(int32_t code) {
  const auto* entry = ClientIndex().Find(code);
  return entry ? entry->requiredLength : kFromClientMinBytes;
}

const char* CodeName(int32_t code) {
  if (const auto* row = FindTraceRow(code)) return row->name;
  if (const auto* reply = FindReplyRow(code)) return reply->name;
  return nullptr;
}

std::string DecodeFrame(const uint8_t* frame, std::size_t length) {
  const cx::ByteReader r(frame, length);
  const int32_t c = r.I32(kFromClientCode);
  const auto* row = ClientRowFor(r);
  std::string line = "seq=";
  AppendNumber(line, r.U32(kFromClientSequence));
  line += " plugin=";
  AppendNumber(line, r.I32(kFromClientPlugin));
  line += " code=";
  AppendNumber(line, c);
  AppendTail(line, row, {}, row ? row->name : CodeName(c), r, cx::kFrameHeaderBytes);
  return line;
}

std::string DecodeFields(const uint8_t* frame, std::size_t length) {
  const cx::ByteReader r(frame, length);
  std::string out;
  AppendFields(out, ClientRowFor(r), r);
  return out;
}

std::string DecodeServerFrame(const uint8_t* frame, std::size_t length, int32_t requestCode) {
  const cx::ByteReader r(frame, length);
  const int32_t c = r.I32(kFromServerCode);
  std::string line = "seq=";
  AppendNumber(line, r.U32(kFromServerSequence));
  line += " code=";
  AppendNumber(line, c);
  if (IsUnsolicited(c)) {
    const auto* row = RowFor(ServerIndex(), c, r);
    AppendTail(line, row, {}, row->name, r, kFromServerData);
    return line;
  }
  const TraceRow* reply = requestCode >= 0 ? RowFor(ReplyIndex(), requestCode, r) : nullptr;
  AppendTail(line, reply, "reply to ", reply ? reply->name : "no request", r, kFromServerData);
  return line;
}

std::string TimeOfDay() {
  using namespace std::chrono;
  return TimeOfDay(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
}

std::string TimeOfDay(int64_t microseconds) {
  const long long us = microseconds % 86'400'000'000LL;
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%06lld", us / 3'600'000'000LL, us / 60'000'000LL % 60,
                us / 1'000'000LL % 60, us % 1'000'000LL);
  return text;
}

std::string Conversation::ToServer(const uint8_t* frame, std::size_t length) {
  const cx::ByteReader r(frame, length);
  const int32_t c = r.I32(kFromClientCode);
  if (FindReplyRow(c)) {
    if (pending_.size() >= kMaxPending) pending_.erase(pending_.begin());
    pending_[r.U32(kFromClientSequence)] = c;
  }
  return DecodeFrame(frame, length);
}

std::string Conversation::FromServer(const uint8_t* frame, std::size_t length) {
  const cx::ByteReader r(frame, length);
  int32_t request = -1;
  if (!IsUnsolicited(r.I32(kFromServerCode))) {
    const auto it = pending_.find(r.U32(kFromServerSequence));
    if (it != pending_.end()) {
      request = it->second;
      pending_.erase(it);
    }
  }
  return DecodeServerFrame(frame, length, request);
}

}  // namespace cx::decode
