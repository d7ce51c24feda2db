// The library's trace switch: run with CXPLUGIN_TRACE naming a file (set by
// CTest), every frame the library sends and receives is one line there,
// decoded as cxsim decodes what it receives.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "cxplugin.h"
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

}  // namespace
}  // namespace cxtest
