// Writes the dissector's tables (cxlink_tables.lua) from the link's decoder
// rows, so the dissector and every trace decode frames alike.
#include <cctype>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "decode/describe.h"
#include "decode/trace.h"
#include "decode/utf.h"

namespace {

using cx::decode::FieldKind;
using cx::decode::TraceRow;

const char* KindName(FieldKind k) {
  switch (k) {
    case FieldKind::I16: return "i16";
    case FieldKind::I32: return "i32";
    case FieldKind::F32: return "f32";
    case FieldKind::F64: return "f64";
    case FieldKind::Text16: return "text16";
    case FieldKind::Ansi: return "ansi";
  }
  return "?";
}

// The Wireshark field type of a kind: "int", "double" or "string".
std::string FieldType(FieldKind k) {
  if (k == FieldKind::Text16 || k == FieldKind::Ansi) return "string";
  return k == FieldKind::F32 || k == FieldKind::F64 ? "double" : "int";
}

using FilterMap = std::map<std::pair<std::string, std::string>,
                           std::string>;  // (label, type) -> filter name

std::string Identifier(const char* label) {
  std::string out;
  for (const char* p = label; *p; ++p) out += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return out;
}

// A label carried with different value types gets one filter name per type.
FilterMap FilterNames(const std::vector<const std::vector<TraceRow>*>& all) {
  std::map<std::string, std::set<std::string>> types;  // label -> Wireshark types used
  for (const auto* rows : all)
    for (const auto& row : *rows)
      for (const auto& f : row.fields) types[f.label].insert(FieldType(f.kind));
  FilterMap names;
  for (const auto& [label, used] : types)
    for (const auto& t : used)
      names[{label, t}] = "cxlink.field." + Identifier(label.c_str()) + (used.size() > 1 ? "_" + t : "");
  return names;
}

void WriteRows(const char* name, const std::vector<TraceRow>& rows, const FilterMap& filters) {
  std::printf("  %s = {\n", name);
  for (const auto& row : rows) {
    std::printf(
        "    {code = %d, name = %s, when_offset = %zu, when_value = "
        "%d, fields = {\n",
        row.code, cx::decode::Quote(row.name).c_str(), row.whenOffset, row.whenValue);
    for (const auto& f : row.fields) {
      std::printf(
          "      {offset = %zu, kind = \"%s\", width = %zu, label = "
          "%s, filter = \"%s\"},\n",
          f.offset, KindName(f.kind), f.width, cx::decode::Quote(f.label).c_str(),
          filters.at({f.label, FieldType(f.kind)}).c_str());
    }
    std::printf("    }},\n");
  }
  std::printf("  },\n");
}

}  // namespace

int main() {
  const auto& toServer = cx::decode::ToServerRows();
  const auto& fromServer = cx::decode::FromServerRows();
  const auto& replies = cx::decode::ReplyRows();
  const auto filters = FilterNames({&toServer, &fromServer, &replies});
  std::printf(
      "-- The link's codes and fields for cxlink.lua, written by "
      "gen_tables from the\n");
  std::printf(
      "-- decoder rows that cxsim's trace and the library's trace use. "
      "Do not edit:\n");
  std::printf("-- the build writes it anew and a test fails when this copy differs.\n");
  std::printf("return {\n");
  WriteRows("to_server", toServer, filters);
  WriteRows("from_server", fromServer, filters);
  WriteRows("replies", replies, filters);
  std::printf("  filters = {\n");
  for (const auto& [key, filter] : filters)
    std::printf("    {filter = \"%s\", label = %s, type = \"%s\"},\n", filter.c_str(),
                cx::decode::Quote(key.first).c_str(), key.second.c_str());
  std::printf("  },\n");
  // Shown escaped as \uHHHH, as the traces show them.
  std::printf("  hidden_controls = {\n");
  for (const auto& r : cx::decode::kHiddenControls)
    std::printf("    {first = 0x%04X, last = 0x%04X},\n", static_cast<unsigned>(r.first), static_cast<unsigned>(r.last));
  std::printf("  },\n}\n");
  return 0;
}
