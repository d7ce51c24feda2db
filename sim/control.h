// Control lines read from standard input, one command per line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cxsim {

enum class ControlVerb {
  Help,
  SystemMessage,
  CommandText,
  Tick,
  Info,
  Drop,
  List,
  Seats,
  ScriptInfo,
  Date,
  Object,
  Eye,
  Plugins,
  Edition,
  Quit
};

// What a `seats` line sets; Show only prints the values.
enum class SeatItem { Show, Count, Team, Winner, Tally, Switches, Axis };

struct ControlTarget {
  bool all = false;
  uint32_t plugin = 0;  // when not all
};

struct ControlCommand {
  ControlVerb verb = ControlVerb::Help;
  ControlTarget target;
  std::u16string text;  // msg, cmd
  double value = 0.0;   // tick, seats axis
  SeatItem seat = SeatItem::Show;
  std::vector<int32_t> words;  // seats count, team, winner, tally, switches; script info; object; edition
};

struct ControlParse {
  std::optional<ControlCommand> command;  // none for a blank line or an error
  std::string error;                      // set when the line was not understood
};

ControlParse ParseControlLine(std::string_view line);
// One line per command, for `help`.
std::string ControlHelp();

}  // namespace cxsim
