// The stand-in server program and the scene, sky date, show, script,
// system and seat commands: its decoder rows and control lines in-process
// (SceneSimCore), and seat and script read-backs end to end over TCP
// (SceneSim). This executable exports no "ReceiveFromClient".
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "control.h"
#include "cxplugin.h"
#include "decode/trace.h"
#include "replies.h"
#include "support/frames.h"
#include "support/recorders.h"
#include "support/sim_process.h"
#include "support/wait.h"

namespace cxtest {
namespace {

constexpr int32_t kSentinel = 0x5EE5EE5E;

// A frame as the library sends it: head, command header with code, and a
// zeroed payload of payloadBytes.
Bytes Outbound(int32_t code, std::size_t payloadBytes) {
  Bytes f(16 + payloadBytes, 0);
  PutU32(f, out::kSync, kSync);
  PutU32(f, out::kLength, static_cast<uint32_t>(f.size()));
  PutU32(f, out::kCode, static_cast<uint32_t>(code));
  return f;
}

// ---- in-process: rows, the kept sky date, control lines

// Every code the scene, date, show, script, system and seat commands send,
// with the one (or shortest) payload length the library sends it in.
TEST(SceneSimCore, EveryCodeHasARowThatTakesTheFrameTheLibrarySends) {
  const struct {
    int32_t code;
    std::size_t payload;
  } sent[] = {
      // Scene: bodies, placement, trails, players, light, zoom.
      {13, 24}, {14, 24}, {15, 88}, {33, 80}, {34, 80}, {35, 88}, {36, 88}, {46, 20}, {47, 20}, {51, 64},
      {52, 20}, {53, 64}, {55, 20}, {56, 24}, {57, 24}, {58, 28}, {59, 20}, {62, 64}, {63, 20}, {64, 64},
      {66, 20}, {67, 24}, {69, 24}, {70, 28}, {71, 20}, {72, 64}, {73, 20}, {74, 64}, {76, 20}, {77, 24},
      {78, 20}, {79, 40}, {93, 80}, {94, 80}, {97, 64}, {99, 16}, {100, 16}, {101, 16}, {103, 20}, {104, 20},
      {105, 64}, {106, 80},
      // Sky date.
      {109, 96}, {111, 96}, {112, 96}, {113, 96},
      // Shows, clock, system, scripts, seats.
      {120, 16}, {121, 16}, {122, 16}, {124, 16}, {125, 540}, {126, 28}, {128, 16}, {129, 16}, {130, 16},
      {131, 20}, {134, 532}, {149, 544}, {150, 540}, {249, 540}, {253, 16}, {254, 20}, {255, 20}, {256, 24},
      {257, 20}, {258, 28}, {261, 20}, {262, 20}, {263, 24}, {264, 20}, {267, 24},
  };
  for (const auto& s : sent) {
    SCOPED_TRACE(s.code);
    EXPECT_NE(cx::decode::FindTraceRow(s.code), nullptr) << "no decoder row";
    EXPECT_LE(cx::decode::RequiredLength(s.code), 16 + s.payload) << "cxsim would drop the library's frame";
  }
}

TEST(SceneSimCore, RowsDecodeTheirFields) {
  Bytes stop = Outbound(149, 544);
  PutU32(stop, 32, static_cast<uint32_t>(-11));
  PutText(stop, 36, u"Abend");
  EXPECT_EQ(cx::decode::DecodeFields(stop.data(), stop.size()), "marker=-11 name=\"Abend\"");

  Bytes clock = Outbound(126, 28);
  PutU32(clock, 32, 1);
  PutU32(clock, 36, 0xC0200000u);  // -2.5f
  PutU32(clock, 40, 7);
  EXPECT_EQ(cx::decode::DecodeFields(clock.data(), clock.size()), "mode=1 value=-2.5 count=7");

  Bytes axis = Outbound(258, 28);
  PutU32(axis, 32, 4);
  PutU32(axis, 36, 5);
  PutU32(axis, 40, static_cast<uint32_t>(-6));
  EXPECT_EQ(cx::decode::DecodeFields(axis.data(), axis.size()), "a=4 b=5 c=-6");
}

// The 96-byte date payload at frame offsets: value 32, second 40, mode 48,
// flags 56..68, durations 80, 88, 96.
Bytes DateFrame(int32_t code, double value, int32_t mode, int32_t flagOffset, double t1) {
  Bytes f = Outbound(code, 96);
  PutF64(f, 32, value);
  PutF64(f, 40, 2.5);
  PutU32(f, 48, static_cast<uint32_t>(mode));
  if (flagOffset) PutU32(f, static_cast<std::size_t>(flagOffset), 1);
  PutF64(f, 80, t1);
  PutF64(f, 88, -1.0);
  return f;
}

TEST(SceneSimCore, KeepsTheLastDateRateAndStep) {
  cxsim::SimState state;
  EXPECT_EQ(cxsim::DescribeDates(state), "date: none");

  const auto record = [&](const Bytes& f) { cxsim::RecordCommand(cx::ByteReader(f.data(), f.size()), state); };
  record(DateFrame(109, 2451545.0, 4, 68, 3.0));  // Julian flag
  record(DateFrame(112, 60.0, 2, 0, 0.5));
  ASSERT_TRUE(state.date.has_value());
  EXPECT_EQ(state.date->code, 109);
  EXPECT_EQ(state.date->value, 2451545.0);
  EXPECT_EQ(state.date->second, 2.5);
  EXPECT_EQ(state.date->mode, 4);
  EXPECT_EQ(state.date->julian, 1);
  EXPECT_EQ(state.date->local, 0);
  EXPECT_EQ(state.date->t1, 3.0);
  EXPECT_EQ(state.date->t2, -1.0);
  ASSERT_TRUE(state.rate.has_value());
  EXPECT_EQ(state.rate->value, 60.0);
  EXPECT_FALSE(state.step.has_value());

  // "Now" replaces the date; other codes change nothing.
  record(DateFrame(111, 0.0, 4, 0, 1.0));
  record(Outbound(122, 16));
  EXPECT_EQ(state.date->code, 111);
  EXPECT_EQ(state.date->julian, 0);
  EXPECT_EQ(cxsim::DescribeDates(state),
            "date code=111 value=0 second=2.5 mode=4 local=0 sunrise=0 sunset=0 julian=0 t1=1 t2=-1 t3=0\n"
            "date code=112 value=60 second=2.5 mode=2 local=0 sunrise=0 sunset=0 julian=0 t1=0.5 t2=-1 t3=0");
}

TEST(SceneSimCore, SeatScriptAndDateControlLines) {
  using cxsim::SeatItem;
  const struct {
    const char* line;
    bool ok;
    cxsim::ControlVerb verb;
    SeatItem seat;
    std::vector<int32_t> words;
    double value;
  } cases[] = {
      {"seats", true, cxsim::ControlVerb::Seats, SeatItem::Show, {}, 0.0},
      {"seats count 12", true, cxsim::ControlVerb::Seats, SeatItem::Count, {12}, 0.0},
      {"seats tally -2147483648 2147483647", true, cxsim::ControlVerb::Seats, SeatItem::Tally,
       {-2147483647 - 1, 2147483647}, 0.0},
      {"seats axis -0.375", true, cxsim::ControlVerb::Seats, SeatItem::Axis, {}, -0.375},
      {"script info 1 -2 3", true, cxsim::ControlVerb::ScriptInfo, SeatItem::Show, {1, -2, 3}, 0.0},
      {"date", true, cxsim::ControlVerb::Date, SeatItem::Show, {}, 0.0},
      {"seats tally 1", false, {}, {}, {}, 0.0},
      {"seats team 1 2", false, {}, {}, {}, 0.0},
      {"seats winner 2147483648", false, {}, {}, {}, 0.0},
      {"seats switches 0x10", false, {}, {}, {}, 0.0},
      {"seats axis", false, {}, {}, {}, 0.0},
      {"seats colour 1", false, {}, {}, {}, 0.0},
      {"script info 1 2 3 4 5 6 7 8 9 10 11", false, {}, {}, {}, 0.0},
      {"script 1", false, {}, {}, {}, 0.0},
      {"date now", false, {}, {}, {}, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const cxsim::ControlParse p = cxsim::ParseControlLine(c.line);
    ASSERT_EQ(p.command.has_value(), c.ok) << p.error;
    if (!c.ok) {
      EXPECT_FALSE(p.error.empty());
      continue;
    }
    EXPECT_EQ(p.command->verb, c.verb);
    EXPECT_EQ(p.command->seat, c.seat);
    EXPECT_EQ(p.command->words, c.words);
    EXPECT_EQ(p.command->value, c.value);
  }
  for (const char* word : {"seats ITEM VALUE", "script info W...", "date "})
    EXPECT_NE(cxsim::ControlHelp().find(word), std::string::npos) << word;
}

// Standard input arrives in pieces of any size: lines come out whole, a line
// over the limit is reported instead of acted on, and a last line without
// its newline still counts at the end of input.
TEST(ControlLines, AreCutWholeWhateverThePieces) {
  const std::string tooLong(cxsim::ControlLineReader::kMaxLine + 1, 'x');
  const std::string input = "list\nmsg all one\n\n" + tooLong + "\nquit";
  for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, input.size()}) {
    SCOPED_TRACE(piece);
    cxsim::ControlLineReader reader;
    std::vector<std::string> lines;
    int tooLongCalls = 0;
    const auto onLine = [&](std::string_view line) { lines.emplace_back(line); };
    for (std::size_t at = 0; at < input.size(); at += piece)
      reader.Feed(input.data() + at, std::min(piece, input.size() - at), onLine, [&] { ++tooLongCalls; });
    EXPECT_EQ(lines, (std::vector<std::string>{"list", "msg all one", ""}));
    reader.Finish(onLine);
    EXPECT_EQ(lines.back(), "quit");
    EXPECT_EQ(tooLongCalls, 1);
  }
}

// ---- end to end

class SceneSim : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLink();
    CxCallbackOnError(RecordError);
    std::string error;
    ASSERT_TRUE(sim.Start(CXSIM_PATH, kPatience, error)) << error;
    ASSERT_EQ(CxConnect(u"127.0.0.1", sim.port(), u"e2e"), 0);
  }
  void TearDown() override {
    EXPECT_EQ(errorCalls.Count(), 0u) << "no read-back may fail";
    ResetLink();
  }
  SimProcess sim;
};

// Control lines and requests reach cxsim on different channels, so each test
// asks until its last control line has taken effect.
TEST_F(SceneSim, SeatReadBacksAnswerWhatTheServerWasTold) {
  ASSERT_TRUE(sim.Control("seats winner 17"));
  ASSERT_TRUE(sim.Control("seats axis -0.375"));
  ASSERT_TRUE(sim.Control("seats tally 12 -7"));
  int32_t first = kSentinel;
  int32_t second = kSentinel;
  ASSERT_TRUE(WaitFor([&] { return CxSeatsGetTally(1, 2, &first, &second) == 0 && first == 12; }));
  EXPECT_EQ(second, -7);

  int32_t winner = kSentinel;
  EXPECT_EQ(CxSeatsGetWinner(3, &winner), 0);
  EXPECT_EQ(winner, 17);
  double axis = 0.0;
  EXPECT_EQ(CxSeatsGetAxis(1, 2, 3, &axis), 0);
  EXPECT_EQ(axis, -0.375);
}

TEST_F(SceneSim, ScriptInformationComesBackAsSet) {
  ASSERT_TRUE(sim.Control("script info 1 -2 0 0 0 0 0 0 0 99"));
  std::array<uint8_t, CX_SCRIPT_INFO_BYTES> info{};
  ASSERT_TRUE(WaitFor([&] { return CxScriptGetInfo(u"Finale", info.data()) == 0 && info[0] == 1; }));
  const Bytes bytes(info.begin(), info.end());
  EXPECT_EQ(I32At(bytes, 4), -2);
  EXPECT_EQ(I32At(bytes, 36), 99);
  EXPECT_TRUE(ZeroFrom(bytes, 8, 36));
}

}  // namespace
}  // namespace cxtest
