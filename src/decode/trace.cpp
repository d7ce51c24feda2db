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

// The row that decodes this frame: the first of the code's rows whose
// condition holds, else the code's first row; null for a code without rows.
const TraceRow* RowFor(const std::vector<TraceRow>& rows, int32_t code, const cx::ByteReader& r) {
  const TraceRow* first = nullptr;
  for (const auto& row : rows) {
    if (row.code != code) continue;
    if (!row.whenOffset || r.I32(row.whenOffset) == row.whenValue) return &row;
    if (!first) first = &row;
  }
  return first;
}

const TraceRow* ClientRowFor(const cx::ByteReader& r) { return RowFor(ClientRows(), r.I32(kFromClientCode), r); }

std::string Fields(const TraceRow* row, const cx::ByteReader& r) {
  std::string out;
  if (!row) return out;
  for (const auto& f : row->fields) {
    if (!out.empty()) out += ' ';
    out += std::string(f.label) + "=" + FieldValue(r, f);
  }
  return out;
}

// The name and fields of a decoded frame; a row without fields shows the
// payload's length behind the head.
std::string Tail(const TraceRow* row, const char* name, const cx::ByteReader& r, std::size_t headBytes) {
  std::string line = std::string(" (") + (name ? name : "unknown") + ") len=" + Number(r.size());
  if (!row || row->fields.empty()) {
    const std::size_t payload = r.size() > headBytes ? r.size() - headBytes : 0;
    return line + " payload=" + Number(payload);
  }
  return line + " " + Fields(row, r);
}

}  // namespace

const std::vector<TraceRow>& ToServerRows() { return ClientRows(); }

const TraceRow* FindTraceRow(int32_t code) {
  const auto& rows = ClientRows();
  const auto it = std::find_if(rows.begin(), rows.end(), [code](const TraceRow& r) { return r.code == code; });
  return it == rows.end() ? nullptr : &*it;
}

const TraceRow* FindReplyRow(int32_t code) {
  const auto& rows = ReplyRows();
  const auto it = std::find_if(rows.begin(), rows.end(), [code](const TraceRow& r) { return r.code == code; });
  return it == rows.end() ? nullptr : &*it;
}

bool IsUnsolicited(int32_t code) {
  const auto& rows = FromServerRows();
  return std::any_of(rows.begin(), rows.end(), [code](const TraceRow& r) { return r.code == code; });
}

std::size_t RequiredLength(int32_t code) {
  std::size_t need = 0;
  for (const auto& row : ClientRows())
    if (row.code == code) need = need ? std::min(need, RowLength(row)) : RowLength(row);
  return need ? need : kFromClientMinBytes;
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
  return "seq=" + Number(r.U32(kFromClientSequence)) + " plugin=" + Number(r.I32(kFromClientPlugin)) +
         " code=" + Number(c) + Tail(row, row ? row->name : CodeName(c), r, cx::kFrameHeaderBytes);
}

std::string DecodeFields(const uint8_t* frame, std::size_t length) {
  const cx::ByteReader r(frame, length);
  return Fields(ClientRowFor(r), r);
}

std::string DecodeServerFrame(const uint8_t* frame, std::size_t length, int32_t requestCode) {
  const cx::ByteReader r(frame, length);
  const int32_t c = r.I32(kFromServerCode);
  std::string line = "seq=" + Number(r.U32(kFromServerSequence)) + " code=" + Number(c);
  if (IsUnsolicited(c)) {
    const auto* row = RowFor(FromServerRows(), c, r);
    return line + Tail(row, row->name, r, kFromServerData);
  }
  const TraceRow* reply = requestCode >= 0 ? RowFor(ReplyRows(), requestCode, r) : nullptr;
  const std::string name = reply ? std::string("reply to ") + reply->name : "reply to no request";
  return line + Tail(reply, name.c_str(), r, kFromServerData);
}

std::string TimeOfDay() {
  using namespace std::chrono;
  const auto us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count() % 86'400'000'000LL;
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
