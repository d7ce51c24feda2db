// Control lines read from standard input, one command per line.
#pragma once

#include <cstddef>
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
  Flood,
  Snapshot,
  Quit
};

// What a `seats` line sets; Show only prints the values.
enum class SeatItem { Show, Count, Team, Winner, Tally, Switches, Axis };

// The kind of unsolicited frame a `flood` line sets the rate of; Show (a
// bare `flood`) only prints the floods.
enum class FloodItem { Show, Message, Command, Tick };
constexpr uint32_t kMaxFloodRate = 100000;  // frames a second, per kind
constexpr uint32_t kMaxDropAfterMs = 3600000;
// Side of a `snapshot` picture in pixels.
constexpr uint32_t kDefaultSnapshotSize = 1024;
constexpr uint32_t kMinSnapshotSize = 64;
constexpr uint32_t kMaxSnapshotSize = 8192;

struct ControlTarget {
  bool all = false;
  uint32_t plugin = 0;  // when not all
};

struct ControlCommand {
  ControlVerb verb = ControlVerb::Help;
  ControlTarget target;
  std::u16string text;  // msg, cmd
  std::string file;     // snapshot
  double value = 0.0;   // tick, seats axis
  SeatItem seat = SeatItem::Show;
  std::vector<int32_t> words;  // seats count, team, winner, tally, switches; script info; object; edition
  FloodItem flood = FloodItem::Show;
  uint32_t rate = 0;           // flood: frames a second; snapshot: the size
  bool off = false;            // drop off, flood off
  uint32_t dropAfterMs = 0;    // drop N after MS; 0: drop once, now
};

struct ControlParse {
  std::optional<ControlCommand> command;  // none for a blank line or an error
  std::string error;                      // set when the line was not understood
};

ControlParse ParseControlLine(std::string_view line);
// One line per command, for `help`.
std::string ControlHelp();

// Cuts what standard input brings, in pieces of any size, into control
// lines. A line longer than kMaxLine is not acted on: onTooLong is called
// for it instead.
class ControlLineReader {
 public:
  static constexpr std::size_t kMaxLine = 64 * 1024;

  template <typename OnLine, typename OnTooLong>
  void Feed(const char* data, std::size_t n, OnLine&& onLine, OnTooLong&& onTooLong) {
    for (std::size_t i = 0; i < n; ++i) {
      if (data[i] == '\n') {
        if (tooLong_)
          onTooLong();
        else
          onLine(std::string_view(line_));
        line_.clear();
        tooLong_ = false;
      } else if (line_.size() < kMaxLine) {
        line_ += data[i];
      } else {
        tooLong_ = true;
      }
    }
  }

  // The end of input: a last line without its newline still counts.
  template <typename OnLine>
  void Finish(OnLine&& onLine) {
    if (!line_.empty() && !tooLong_) onLine(std::string_view(line_));
    line_.clear();
    tooLong_ = false;
  }

 private:
  std::string line_;
  bool tooLong_ = false;
};

}  // namespace cxsim
