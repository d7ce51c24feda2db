// Request code -> reply. One row per request code: its reply's data size and
// an optional filler that writes fields into the otherwise zero reply.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "link/wire.h"
#include "state_model.h"

namespace cxsim {

// Stable name -> number assignments for the whole run.
class NameBook {
 public:
  NameBook();
  // Well-known names have fixed numbers; others get the next free one, up
  // to the last object number; past it every new name gets kNoObject.
  int32_t ObjectNumber(const std::u16string& name);

  static constexpr int32_t kNoObject = -1;

 private:
  std::map<std::u16string, int32_t> objects_;  // the names given a free number
  int32_t nextObject_;
};

// What the seat read-backs answer, whatever seat they name; set by
// control lines.
struct SeatValues {
  int32_t count = 0;
  int32_t team = 0;
  int32_t winner = 0;
  int32_t tally[2] = {0, 0};
  int32_t switches = 0;
  double axis = 0.0;
};

// The server's 40-byte script record (249), as ten int32 words.
constexpr std::size_t kScriptInfoWords = 10;

// Kept by the server loop for the statistics record (248).
struct ServerCounters {
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  uint32_t framesReceived = 0;
  uint32_t repliesSent = 0;
  uint32_t framesDropped = 0;  // too short for their code
  uint32_t clients = 0;        // connected now
};

// The version word of the version reply (246).
constexpr int32_t kServerVersion = 302;

// What replies and control lines read back.
struct SimState {
  NameBook names;
  PluginTable plugins;
  StateModel model;
  SeatValues seats;
  std::array<int32_t, kScriptInfoWords> scriptInfo{};
  // The last of each kind received: the sky date (109 or 111), the rate, the step.
  std::optional<SkyDate> date;
  std::optional<SkyDate> rate;
  std::optional<SkyDate> step;
  int32_t edition = 0;  // the version reply's edition word: non-zero is CxM
  ServerCounters counters;
};

// Why a frame from a client is dropped before anything reads it (too short
// for a command header, or for its code's fields), or empty.
std::string FrameFault(const uint8_t* frame, std::size_t length);
// Keeps what a command tells the server that later replies or control
// lines read back: the date commands and the state model. The frame has no
// fault.
void RecordCommand(const cx::ByteReader& request, SimState& state);
// "date ..." lines for the stored date, rate and step, or "date: none".
std::string DescribeDates(const SimState& state);
// "seats count=... team=... ..." with the values the read-backs answer.
std::string DescribeSeats(const SeatValues& seats);
// "script info W1 ... W10".
std::string DescribeScriptInfo(const SimState& state);

struct ReplyContext {
  const cx::ByteReader& request;  // the whole request frame
  SimState& state;
  uint32_t assignedPlugin;  // for the connect reply: chosen by the server
};

// Writes reply fields at their frame offsets (data begin at 28).
using ReplyFiller = void (*)(const ReplyContext& ctx, cx::ByteWriter& reply);

struct ReplyRow {
  int32_t code;  // the request's; the decoder's reply rows name it
  std::size_t dataBytes;
  ReplyFiller fill;  // null: all data zero
};

std::span<const ReplyRow> ReplyTable();
const ReplyRow* FindReply(int32_t code);
// The whole reply frame: the request's code and sequence, then the data.
std::vector<uint8_t> BuildReply(const ReplyRow& row, uint32_t sequence, const ReplyContext& ctx);

// A UTF-16 name field of a request (as the library lays it out).
std::u16string ReadName(const cx::ByteReader& request, std::size_t offset, std::size_t fieldBytes);

}  // namespace cxsim
