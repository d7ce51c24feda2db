// The library's trace switch: run with CXPLUGIN_TRACE naming a file (set by
// CTest), every frame the library sends and receives is one line there,
// decoded as cxsim decodes what it receives. Its writer on its own, too.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "cxplugin.h"
#include "link/wire.h"
#include "link/wire_trace.h"
#include "support/sim_process.h"

namespace cxtest {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(WireTrace, EveryFrameSentAndReceivedIsOneDecodedLine) {
  const char* path = std::getenv("CXPLUGIN_TRACE");
  ASSERT_NE(path, nullptr) << "run with CXPLUGIN_TRACE set to a file";
  std::ofstream(path, std::ios::trunc).close();  // the library appends

  SimProcess sim;
  std::string error;
  ASSERT_TRUE(sim.Start(CXSIM_PATH, {"--trace"}, 5000ms, error)) << error;
  ASSERT_EQ(CxConnect(u"127.0.0.1", sim.port(), u"traced"), 0);
  EXPECT_EQ(CxSendCommand(u"hello \"dome\""), 0);
  EXPECT_EQ(CxObjectIntensity(20, 55, 0), 0);
  double intensity = 0;
  EXPECT_EQ(CxObjectGetIntensity(20, &intensity), 0);
  int32_t object = 0;
  EXPECT_EQ(CxObjectGetNumber(u"Earth", &object), 0);
  ASSERT_TRUE(sim.Control("msg all over"));
  // The trace line of a frame is written before the frame is queued.
  bool over = false;
  for (int i = 0; i < 500 && !over; ++i) {
    while (const CxChar* text = CxGetMessage()) over = over || std::u16string(text) == u"over";
    if (!over) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(over);
  CxDisconnect();

  std::vector<std::string> simLines;
  std::string line;
  for (int i = 0; i < 5 && sim.ReadLine(line, 5000ms);)
    if (line.rfind("trace conn=1 ", 0) == 0) simLines.push_back(line.substr(13)), ++i;
  ASSERT_EQ(simLines.size(), 5u);

  const std::regex shape(R"(cxplugin \d\d:\d\d:\d\d\.\d{6} thread=(\d+) (sent|received) (.*))");
  std::vector<std::string> sent, received;
  std::string sendThread, receiveThread;
  for (const auto& l : ReadLines(path)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l, m, shape)) << l;
    (m[2] == "sent" ? sent : received).push_back(m[3]);
    (m[2] == "sent" ? sendThread : receiveThread) = m[1];
  }
  EXPECT_EQ(sent, simLines);
  EXPECT_NE(sendThread, receiveThread) << "replies arrive on the receive thread";
  const std::vector<std::string> expected = {
      "seq=0 code=240 (reply to connect) len=32 plugin=0",
      "seq=0 code=134 (system message) len=544 text=\"hello \\\"dome\\\"\"",
      "seq=3 code=231 (reply to object state query) len=80 daily=0 word=0 "
      "v1=55 v2=0 v3=0 v4=0 v5=0 on-earth=0",
      "seq=4 code=244 (reply to object number by name) len=32 object=13",
      "seq=1 code=134 (system message) len=544 text=\"over\"",
  };
  EXPECT_EQ(received, expected);
}

// The writer behind the switch on a pipe that nobody reads at first: the
// frames that do not fit while it waits are dropped and counted, never
// waited for, and every other one is a whole line, in the order queued.
TEST(TraceWriter, FramesThatDoNotFitAreCountedAndTheOthersWrittenInOrder) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::FILE* out = ::fdopen(ends[1], "w");
  ASSERT_NE(out, nullptr);
  // Far more than the pipe, the stream's buffer and the writer's 64 KiB
  // hold together.
  constexpr uint32_t kFrames = 5000;
  std::string written;
  {
    cx::TraceWriter writer(out, 64 * 1024);
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t seq = 0; seq < kFrames; ++seq) {
      // A free-text command (code 241) saying its own number.
      const std::string text = "line " + std::to_string(seq);
      std::vector<uint8_t> frame(32 + 2 * (text.size() + 1), 0);
      cx::ByteWriter put(frame.data(), frame.size());
      put.U32(0, cx::kSyncWord);
      put.U32(4, static_cast<uint32_t>(frame.size()));
      put.U32(12, seq);
      put.I32(16, 241);
      for (std::size_t i = 0; i < text.size(); ++i) put.I16(32 + 2 * i, text[i]);
      writer.Queue(true, frame.data(), frame.size());
    }
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count(),
              2000)
        << "queueing waited for the writer";
    std::thread reader([&] {
      char buffer[4096];
      for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) written.append(buffer, static_cast<size_t>(n));
    });
    writer.Stop();
    std::fclose(out);
    reader.join();
  }
  ::close(ends[0]);

  const std::regex frameLine(
      R"re(cxplugin \d\d:\d\d:\d\d\.\d{6} thread=\d+ sent seq=(\d+) plugin=0 code=241 .*text="line (\d+)")re");
  const std::regex droppedLine(
      R"re(cxplugin \d\d:\d\d:\d\d\.\d{6} dropped (\d+) lines: the trace could not keep up)re");
  uint64_t lines = 0, dropped = 0;
  int64_t last = -1;
  std::istringstream in(written);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_match(line, m, droppedLine)) {
      dropped += std::stoull(m[1]);
      continue;
    }
    ASSERT_TRUE(std::regex_match(line, m, frameLine)) << line;
    const int64_t seq = std::stoll(m[1]);
    EXPECT_EQ(m[1], m[2]);
    EXPECT_GT(seq, last) << "out of order";
    last = seq;
    ++lines;
  }
  EXPECT_GT(dropped, 0u);
  EXPECT_EQ(lines + dropped, kFrames);
}

}  // namespace
}  // namespace cxtest
