#include "control.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "frames.h"
#include "utf.h"

namespace cxsim {
namespace {

enum class Args { None, Target, TargetText, TargetNumber };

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
    {"drop", ControlVerb::Drop, Args::Target, "drop N|all", "close the client's connection"},
    {"list", ControlVerb::List, Args::None, "list", "show the clients"},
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
  if (row->args != Args::None) {
    if (!ParseTarget(NextWord(rest), cmd.target)) return {std::nullopt, usage + " (N is 0..19)"};
  }
  switch (row->args) {
    case Args::None:
    case Args::Target:
      if (!NextWord(rest).empty()) return {std::nullopt, usage};
      break;
    case Args::TargetText:
      // The text is the rest of the line after one separating blank.
      if (!rest.empty()) rest.remove_prefix(1);
      cmd.text = Utf8ToUtf16(rest);
      break;
    case Args::TargetNumber:
      if (!ParseNumber(NextWord(rest), cmd.value) || !NextWord(rest).empty()) return {std::nullopt, usage};
      break;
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
