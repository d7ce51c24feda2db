#include "control.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "decode/utf.h"
#include "frames.h"
#include "replies.h"
#include "state_model.h"

namespace cxsim {
namespace {

enum class Args { None, Target, TargetText, TargetNumber, Seats, ScriptInfo, Object, Int, Drop, Flood, Snapshot };

struct VerbRow {
  const char* word;
  ControlVerb verb;
  Args args;
  const char* syntax;
  const char* meaning;
};

// N is a plug-in number 0..19; `all` is every client that holds one.
constexpr VerbRow kVerbs[] = {
    {"help", ControlVerb::Help, Args::None, "help", "this list"},
    {"msg", ControlVerb::SystemMessage, Args::TargetText, "msg N|all TEXT", "send a system message (134)"},
    {"cmd", ControlVerb::CommandText, Args::TargetText, "cmd N|all TEXT", "send a command text (156)"},
    {"tick", ControlVerb::Tick, Args::TargetNumber, "tick N|all VALUE", "send a process tick (242)"},
    {"info", ControlVerb::Info, Args::Target, "info N|all", "ask for plug-in information (243); the answer is printed"},
    {"drop", ControlVerb::Drop, Args::Drop, "drop N|all [after MS]",
     "close the client's connection; with `after MS` (1..3600000) close every client holding N once it has "
     "held its number MS ms, until `drop off`. Each close cxsim makes (also of a client that does not read) "
     "is printed: dropped client #C (plug-in N): WHY"},
    {"flood", ControlVerb::Flood, Args::Flood, "flood N|all msg|cmd|tick RATE",
     "send RATE (0..100000, 0 stops) system messages \"flood msg #K\", command texts \"flood cmd #K\" or "
     "process ticks of 0.5 a second, K counting up; a client with over 64 KiB unsent is passed over "
     "(held back); `flood off` stops all, `flood` alone shows the rates and counts"},
    {"list", ControlVerb::List, Args::None, "list", "show the clients"},
    {"seats", ControlVerb::Seats, Args::Seats, "seats ITEM VALUE",
     "set what seat read-backs (253-258) answer for any seat: count|team|winner|switches N, tally A B, "
     "axis X; `seats` alone shows them"},
    {"script", ControlVerb::ScriptInfo, Args::ScriptInfo, "script info W...",
     "set the script record (249) to up to ten int32 words, the rest 0; `script info` alone shows it"},
    {"date", ControlVerb::Date, Args::None, "date", "show the last sky date (109, 111), rate (112) and step (113) received"},
    {"object", ControlVerb::Object, Args::Object, "object N|scene",
     "show what commands set for object N (any int32) or the scene (-3), in server units"},
    {"eye", ControlVerb::Eye, Args::None, "eye", "show the eye's location (radians, hours) and its two switches"},
    {"plugins", ControlVerb::Plugins, Args::None, "plugins",
     "show the plug-in names 245 answers: cxsim's own (Seats 18, Projectors 19; these names win over a "
     "client holding the same number), the clients by connect name; any other name gets 20, out of range"},
    {"edition", ControlVerb::Edition, Args::Int, "edition N",
     "set the edition word of the version reply (246); non-zero is CxM (also --edition N)"},
    {"snapshot", ControlVerb::Snapshot, Args::Snapshot, "snapshot FILE [SIZE]",
     "write the dome as a PNG picture of SIZE (64..8192, default 1024) pixels square; printed when written: "
     "snapshot FILE SIZE written"},
    {"quit", ControlVerb::Quit, Args::None, "quit", "stop cxsim"},
};

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

std::string_view NextWord(std::string_view& rest) {
  std::size_t i = 0;
  while (i < rest.size() && IsSpace(rest[i])) ++i;
  std::size_t j = i;
  while (j < rest.size() && !IsSpace(rest[j])) ++j;
  const auto word = rest.substr(i, j - i);
  rest.remove_prefix(j);
  return word;
}

bool ParseTarget(std::string_view word, ControlTarget& out) {
  if (word == "all") {
    out.all = true;
    return true;
  }
  uint32_t n = 0;
  const auto r = std::from_chars(word.data(), word.data() + word.size(), n);
  if (word.empty() || r.ec != std::errc() || r.ptr != word.data() + word.size() || n >= kPluginSlots) return false;
  out.plugin = n;
  return true;
}

struct SeatItemRow {
  const char* word;
  SeatItem item;
  std::size_t words;  // int32 values; none for the axis, which takes one number
};
constexpr SeatItemRow kSeatItems[] = {
    {"count", SeatItem::Count, 1},   {"team", SeatItem::Team, 1},         {"winner", SeatItem::Winner, 1},
    {"tally", SeatItem::Tally, 2},   {"switches", SeatItem::Switches, 1}, {"axis", SeatItem::Axis, 0},
};

bool ParseInt32(std::string_view word, int32_t& out) {
  const auto r = std::from_chars(word.data(), word.data() + word.size(), out);
  return !word.empty() && r.ec == std::errc() && r.ptr == word.data() + word.size();
}

// Whitespace-separated int32 words up to the end of the line, at most max.
bool ParseWords(std::string_view rest, std::size_t max, std::vector<int32_t>& out) {
  for (auto word = NextWord(rest); !word.empty(); word = NextWord(rest)) {
    int32_t v = 0;
    if (out.size() == max || !ParseInt32(word, v)) return false;
    out.push_back(v);
  }
  return true;
}

bool ParseUnsigned(std::string_view word, uint32_t max, uint32_t& out) {
  const auto r = std::from_chars(word.data(), word.data() + word.size(), out);
  return !word.empty() && r.ec == std::errc() && r.ptr == word.data() + word.size() && out <= max;
}

struct FloodKindRow {
  const char* word;
  FloodItem item;
};
constexpr FloodKindRow kFloodKinds[] = {
    {"msg", FloodItem::Message}, {"cmd", FloodItem::Command}, {"tick", FloodItem::Tick}};

bool ParseNumber(std::string_view word, double& out) {
  // strtod accepts what a user types (1e-3, .5, -2); the copy gives it a terminator.
  const std::string s(word);
  char* end = nullptr;
  out = std::strtod(s.c_str(), &end);
  return !s.empty() && end == s.c_str() + s.size() && std::isfinite(out);
}

}  // namespace

ControlParse ParseControlLine(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  std::string_view rest = line;
  const auto word = NextWord(rest);
  if (word.empty()) return {};
  const VerbRow* row = nullptr;
  for (const auto& v : kVerbs)
    if (word == v.word) row = &v;
  if (!row) return {std::nullopt, "unknown command '" + std::string(word) + "' (try help)"};

  ControlCommand cmd;
  cmd.verb = row->verb;
  const auto usage = std::string("usage: ") + row->syntax;
  // `drop off`, `flood off` and a bare `flood` name no target.
  if (row->args == Args::Drop || row->args == Args::Flood) {
    std::string_view lookahead = rest;
    const auto first = NextWord(lookahead);
    if (first == "off" || (first.empty() && row->args == Args::Flood)) {
      if (!NextWord(lookahead).empty()) return {std::nullopt, usage};
      cmd.off = first == "off";
      return {cmd, {}};
    }
  }
  if (row->args == Args::Target || row->args == Args::TargetText || row->args == Args::TargetNumber ||
      row->args == Args::Drop || row->args == Args::Flood) {
    if (!ParseTarget(NextWord(rest), cmd.target)) return {std::nullopt, usage + " (N is 0..19)"};
  }
  switch (row->args) {
    case Args::None:
    case Args::Target:
      if (!NextWord(rest).empty()) return {std::nullopt, usage};
      break;
    case Args::Drop: {
      const auto after = NextWord(rest);
      if (after.empty()) break;
      if (after != "after" || !ParseUnsigned(NextWord(rest), kMaxDropAfterMs, cmd.dropAfterMs) ||
          cmd.dropAfterMs == 0 || !NextWord(rest).empty())
        return {std::nullopt, usage + " (MS is 1..3600000)"};
      break;
    }
    case Args::Flood: {
      const auto kind = NextWord(rest);
      const FloodKindRow* found = nullptr;
      for (const auto& k : kFloodKinds)
        if (kind == k.word) found = &k;
      if (!found || !ParseUnsigned(NextWord(rest), kMaxFloodRate, cmd.rate) || !NextWord(rest).empty())
        return {std::nullopt, usage + " (RATE is 0..100000)"};
      cmd.flood = found->item;
      break;
    }
    case Args::TargetText:
      // The text is the rest of the line after one separating blank.
      if (!rest.empty()) rest.remove_prefix(1);
      cmd.text = Utf8ToUtf16(rest);
      break;
    case Args::TargetNumber:
      if (!ParseNumber(NextWord(rest), cmd.value) || !NextWord(rest).empty()) return {std::nullopt, usage};
      break;
    case Args::Seats: {
      const auto itemWord = NextWord(rest);
      if (itemWord.empty()) break;  // show
      const SeatItemRow* item = nullptr;
      for (const auto& s : kSeatItems)
        if (itemWord == s.word) item = &s;
      const auto items = std::string("usage: seats count|team|winner|switches N, seats tally A B, seats axis X");
      if (!item) return {std::nullopt, items};
      cmd.seat = item->item;
      const bool ok = item->words ? ParseWords(rest, item->words, cmd.words) && cmd.words.size() == item->words
                                  : ParseNumber(NextWord(rest), cmd.value) && NextWord(rest).empty();
      if (!ok) return {std::nullopt, items + " (N, A, B are int32)"};
      break;
    }
    case Args::Snapshot: {
      // The file is the rest of the line; a last word that is a number is the size.
      while (!rest.empty() && IsSpace(rest.front())) rest.remove_prefix(1);
      while (!rest.empty() && IsSpace(rest.back())) rest.remove_suffix(1);
      cmd.rate = kDefaultSnapshotSize;
      const std::size_t blank = rest.find_last_of(" \t");
      if (blank != std::string_view::npos) {
        const auto last = rest.substr(blank + 1);
        if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) {
          if (!ParseUnsigned(last, kMaxSnapshotSize, cmd.rate) || cmd.rate < kMinSnapshotSize)
            return {std::nullopt, usage + " (SIZE is 64..8192)"};
          rest = rest.substr(0, blank);
          while (!rest.empty() && IsSpace(rest.back())) rest.remove_suffix(1);
        }
      }
      if (rest.empty()) return {std::nullopt, usage};
      cmd.file = std::string(rest);
      break;
    }
    case Args::ScriptInfo:
      if (NextWord(rest) != "info" || !ParseWords(rest, kScriptInfoWords, cmd.words))
        return {std::nullopt, usage + " (at most ten int32 words)"};
      break;
    case Args::Object:
    case Args::Int: {
      std::string_view peek = rest;
      if (row->args == Args::Object && NextWord(peek) == "scene" && NextWord(peek).empty()) {
        cmd.words = {kSceneObject};
      } else if (!ParseWords(rest, 1, cmd.words) || cmd.words.size() != 1) {
        return {std::nullopt, usage + " (N is an int32)"};
      }
      break;
    }
  }
  return {cmd, {}};
}

std::string ControlHelp() {
  std::string out;
  for (const auto& v : kVerbs) {
    std::string line = v.syntax;
    line.resize(std::max<std::size_t>(line.size() + 2, 18), ' ');
    out += line + v.meaning + "\n";
  }
  return out;
}

}  // namespace cxsim
