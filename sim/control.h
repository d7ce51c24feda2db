// Control lines read from standard input, one command per line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cxsim {

enum class ControlVerb { Help, SystemMessage, CommandText, Tick, Info, Drop, List, Quit };

struct ControlTarget {
  bool all = false;
  uint32_t plugin = 0;  // when not all
};

struct ControlCommand {
  ControlVerb verb = ControlVerb::Help;
  ControlTarget target;
  std::u16string text;  // msg, cmd
  double value = 0.0;   // tick
};

struct ControlParse {
  std::optional<ControlCommand> command;  // none for a blank line or an error
  std::string error;                      // set when the line was not understood
};

ControlParse ParseControlLine(std::string_view line);
// One line per command, for `help`.
std::string ControlHelp();

}  // namespace cxsim
