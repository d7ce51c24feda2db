// The in-process mode with the capture transport as the host: entry points,
// requests answered while "ReceiveFromClient" runs, and the adapter loading
// the user plug-in libraries built in plugins/. Those libraries report each
// call (and their unloading) to CxTestPluginEvent below, which this program
// exports; the adapter's system messages are read from the captured frames.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cxplugin.h"
#include "platform/platform.h"
#include "support/command_test.h"

namespace {

std::mutex eventsMutex;
std::vector<std::string> events;  // "form event" or "form Command text"
const void* initModule = nullptr;

std::string Narrow(const CxChar* text) {
  std::string s;
  for (; text && *text; ++text) s.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
  return s;
}

}  // namespace

extern "C" CXTEST_PROGRAM_EXPORT void CxTestPluginEvent(const char* form, const char* event, const void* module,
                                                        const CxChar* text) {
  std::lock_guard<std::mutex> g(eventsMutex);
  std::string e = std::string(form) + " " + event;
  if (text) e += " " + Narrow(text);
  events.push_back(e);
  if (std::strcmp(event, "Init") == 0) initModule = module;
}

namespace cxtest {
namespace {

using Strings = std::vector<std::string>;

const std::string kFull = CX_TEST_PLUGIN_FULL;
const std::string kNoInit = CX_TEST_PLUGIN_NO_INIT;
const std::string kNoCommand = CX_TEST_PLUGIN_NO_COMMAND;
const std::string kMissing = std::string(CX_TEST_PLUGIN_FULL) + ".missing";
const std::string kWaiting = "cxplugin loaded, waiting for DLL name ...";
constexpr std::size_t kMessageChars = 257;

Text Wide(const std::string& s) { return Text(s.begin(), s.end()); }

// Events reported by the plug-ins since the last call.
Strings TakeEvents() {
  std::lock_guard<std::mutex> g(eventsMutex);
  Strings taken;
  taken.swap(events);
  return taken;
}

class InProcess : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    TakeEvents();
    initModule = nullptr;
  }
  // Finishes whatever plug-in a test left loaded before the link is reset.
  void TearDown() override {
    Disconnect();
    TakeEvents();
    CommandTest::TearDown();
  }

  static void DeliverCommand(const Text& text) {
    const Bytes f = InboundText(156, text);
    ASSERT_EQ(ReceiveFromServer(f.data(), static_cast<int32_t>(f.size())), 1);
  }
  static void DeliverCommand(const std::string& text) { DeliverCommand(Wide(text)); }

  // The system messages the library sent since the last call, each checked
  // as a whole 134 frame; any other frame fails the test.
  std::vector<Text> TakeMessages() {
    std::vector<Text> texts;
    for (Bytes f : capture.Frames()) {
      EXPECT_EQ(OutCode(f), 134);
      const Text text = TextAt(f, 32);
      EXPECT_LE(text.size(), kMessageChars);
      for (std::size_t i = 0; i < 2 * text.size(); ++i) f[32 + i] = 0;
      ExpectPayload(f, 134, 532, {});
      texts.push_back(text);
    }
    capture.Reset();
    return texts;
  }
  Strings TakeNarrowMessages() {
    Strings texts;
    for (const Text& t : TakeMessages()) texts.push_back(std::string(t.begin(), t.end()));
    return texts;
  }
};

// ---- entry points

TEST_F(InProcess, VersionIsExactly3_5) { EXPECT_EQ(GetPluginVersion(), 3.5f); }

TEST_F(InProcess, FramesCarryTheNumberTheHostSet) {
  for (const int32_t number : {0, 7, 19}) {
    SCOPED_TRACE(number);
    SetPluginNumber(number);
    const Bytes f = SentBy([] { return Connect(); });
    ExpectHead(f, 134, number);
    EXPECT_EQ(TextAt(f, 32), Wide(kWaiting));
  }
}

TEST_F(InProcess, DisconnectPostsThenCallsTheInProcessRegistration) {
  constexpr uint32_t kDisconnectMessage = 0x8005;
  NotifyWindow window;
  CxNotifyOnDisconnect(window.handle(), kDisconnectMessage);
  CxCallbackOnDisconnect(RecordDisconnect);
  Disconnect();
  EXPECT_EQ(window.Next(), (WindowRecord{kDisconnectMessage, 0, 0, 0}));
  EXPECT_FALSE(window.Next());
  EXPECT_EQ(disconnectCalls.Count(), 1u);
  EXPECT_EQ(capture.Count(), 0u);
}

// The host answers inside "ReceiveFromClient", so a request never waits:
// answered, it is read at once; unanswered, it fails at once, far inside
// the 5000 ms a socket request would wait.
TEST_F(InProcess, RequestsNeverWaitForTheReply) {
  const struct {
    const char* name;
    CaptureTransport::Responder responder;
    int32_t code;
  } cases[] = {
      {"answered", AnswerCode(245, 6), 0},
      {"not answered", nullptr, 28},
  };
  SetPluginNumber(4);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    capture.Reset();
    capture.SetResponder(c.responder);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CxPluginIs(CX_TEXT("Stars"), 0), c.code);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    const auto frames = capture.Frames();
    ASSERT_EQ(frames.size(), c.code == 0 ? 2u : 1u);
    ExpectHead(frames[0], 245, 4);
    EXPECT_EQ(capture.DeliveryResults().size(), c.code == 0 ? 1u : 0u);
  }
}

void CXCALLBACK FillBuildDate(char* date, char* time) {
  std::strcpy(date, "Dec 31 1999");
  std::strcpy(time, "23:59:59");
}

TEST_F(InProcess, PluginInformationAnswerCarriesTheHostsNumber) {
  const struct {
    const char* name;
    CxBuildDateCallback callback;
    std::string date;
    std::string time;
  } cases[] = {
      {"no build-date callback", nullptr, "", ""},
      {"build-date callback", FillBuildDate, "Dec 31 1999", "23:59:59"},
  };
  SetPluginNumber(12);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CxCallbackGetBuildDate(c.callback);
    const Bytes f = SentBy([] {
      const Bytes request = Inbound(243, 99);
      return ReceiveFromServer(request.data(), static_cast<int32_t>(request.size())) == 1 ? 0 : -1;
    });
    ASSERT_EQ(f.size(), 60u);
    ExpectHead(f, 243, 12);
    EXPECT_EQ(F32At(f, 32), 3.5f);
    Bytes date(12, 0), time(12, 0);
    std::memcpy(date.data(), c.date.data(), c.date.size());
    std::memcpy(time.data(), c.time.data(), c.time.size());
    EXPECT_EQ(Bytes(f.begin() + 36, f.begin() + 48), date);
    EXPECT_EQ(Bytes(f.begin() + 48, f.end()), time);
  }
}

// ---- the adapter

TEST_F(InProcess, ConnectAnnouncesItWaitsAndReturns0EvenWhenThatCannotBeSent) {
  EXPECT_EQ(Connect(), 0);
  EXPECT_EQ(TakeNarrowMessages(), Strings{kWaiting});

  capture.Refuse(true);
  ClearRecorders();
  EXPECT_EQ(Connect(), 0);
  EXPECT_EQ(capture.Count(), 1u);
  EXPECT_EQ(errorCalls.Values(), std::vector<int32_t>{28});
}

// One session per library form: what taking the name produces, what each
// later text produces, and what Disconnect produces.
TEST_F(InProcess, AdapterLifeWithEachKindOfLibrary) {
  const std::string noCommandFor = "Could not find the Command function for DLL: ";
  const struct {
    const char* name;
    std::string form;
    std::string path;
    Strings messagesOnLoad;
    Strings eventsOnLoad;
    bool relayed;  // later texts reach "Command"; otherwise each gives a message
    Strings eventsOnDisconnect;
  } cases[] = {
      {"every entry point", "full", kFull, {"... " + kFull + " DLL loaded"}, {"full Init"}, true,
       {"full Done", "full unloaded"}},
      {"no Init: stays loaded, still relays and finishes",
       "no_init",
       kNoInit,
       {"Could not find the Init function for the DLL: " + kNoInit},
       {},
       true,
       {"no_init Done", "no_init unloaded"}},
      {"no Command", "no_command", kNoCommand, {"... " + kNoCommand + " DLL loaded"}, {"no_command Init"}, false,
       {"no_command Done", "no_command unloaded"}},
      {"a name that does not load", "", kMissing, {"Could not load DLL: " + kMissing}, {}, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    initModule = nullptr;
    ASSERT_EQ(Connect(), 0);
    EXPECT_EQ(TakeNarrowMessages(), Strings{kWaiting});

    DeliverCommand(c.path);
    EXPECT_EQ(TakeNarrowMessages(), c.messagesOnLoad);
    EXPECT_EQ(TakeEvents(), c.eventsOnLoad) << "the name is never relayed";
    // Linked into this program the library has no module of its own (the
    // handle is null on POSIX, the program's on Windows); what counts is
    // that it is not the user's.
    if (!c.eventsOnLoad.empty()) {
      EXPECT_EQ(initModule, cx::platform::SelfModule());
    }

    DeliverCommand("fade 3");
    DeliverCommand(c.path);  // a later text naming a library is just a text
    if (c.relayed) {
      EXPECT_EQ(TakeEvents(), (Strings{c.form + " Command fade 3", c.form + " Command " + c.path}));
      EXPECT_TRUE(TakeMessages().empty());
    } else {
      EXPECT_TRUE(TakeEvents().empty());
      EXPECT_EQ(TakeNarrowMessages(), (Strings{noCommandFor + c.path, noCommandFor + c.path}));
    }

    Disconnect();
    EXPECT_EQ(TakeEvents(), c.eventsOnDisconnect);
    EXPECT_TRUE(TakeMessages().empty());

    // Finished: nothing is bound any more.
    DeliverCommand("after");
    EXPECT_TRUE(TakeEvents().empty());
    EXPECT_EQ(TakeNarrowMessages(), Strings{noCommandFor + c.path});
  }
  EXPECT_TRUE(errorCalls.Values().empty());
}

// A new Connect goes back to waiting for a name, with or without a
// Disconnect in between.
TEST_F(InProcess, EachConnectTakesTheNextTextAsTheName) {
  ASSERT_EQ(Connect(), 0);
  DeliverCommand(kMissing);
  ASSERT_EQ(Connect(), 0);
  DeliverCommand(kFull);
  DeliverCommand("one");
  Disconnect();
  ASSERT_EQ(Connect(), 0);
  DeliverCommand(kNoInit);
  DeliverCommand("two");
  Disconnect();

  EXPECT_EQ(TakeEvents(), (Strings{"full Init", "full Command one", "full Done", "full unloaded",
                                   "no_init Command two", "no_init Done", "no_init unloaded"}));
  EXPECT_EQ(TakeNarrowMessages(), (Strings{kWaiting, "Could not load DLL: " + kMissing, kWaiting,
                                           "... " + kFull + " DLL loaded", kWaiting,
                                           "Could not find the Init function for the DLL: " + kNoInit}));
}

// The path padded with "/." (and one "/" for an odd count) to 255 units,
// the longest text a command frame delivers.
std::string PaddedTo255(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  std::string dir = path.substr(0, slash);
  const std::string base = path.substr(slash);
  EXPECT_LT(path.size(), 250u);
  const std::size_t fill = 255 - dir.size() - base.size();
  for (std::size_t i = 0; i < fill / 2; ++i) dir += "/.";
  if (fill % 2) dir += "/";
  return dir + base;
}

// A name that would make a message longer than 257 characters is cut at
// its end to what fits; a surrogate pair is not split.
TEST_F(InProcess, LongNamesAreCutToFitOneSystemMessage) {
  const std::string full = PaddedTo255(kFull);
  const std::string noInit = PaddedTo255(kNoInit);
  const std::string noCommand = PaddedTo255(kNoCommand);
  const std::string missing = PaddedTo255(kMissing);
  ASSERT_EQ(full.size(), 255u);
  // 236 units, then a pair at units 237 and 238: the load message has room
  // for 237 name units, so the pair's first unit is dropped as well.
  const Text pairAtCut = Repeat(CX_TEXT('x'), 236) + CX_TEXT("\U0001F600") + Repeat(CX_TEXT('y'), 17);

  const struct {
    const char* name;
    Text dllName;
    Text expected;
  } cases[] = {
      {"loaded", Wide(full), CX_TEXT("... ") + Wide(full.substr(0, 242)) + CX_TEXT(" DLL loaded")},
      {"no Init", Wide(noInit),
       CX_TEXT("Could not find the Init function for the DLL: ") + Wide(noInit.substr(0, 211))},
      {"does not load", Wide(missing), CX_TEXT("Could not load DLL: ") + Wide(missing.substr(0, 237))},
      {"surrogate pair at the cut", pairAtCut, CX_TEXT("Could not load DLL: ") + Repeat(CX_TEXT('x'), 236)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.dllName.size(), 255u);
    ASSERT_EQ(Connect(), 0);
    TakeMessages();
    DeliverCommand(c.dllName);
    EXPECT_EQ(TakeMessages(), std::vector<Text>{c.expected});
    Disconnect();
  }

  ASSERT_EQ(Connect(), 0);
  DeliverCommand(noCommand);
  TakeMessages();
  DeliverCommand("go");
  const Text noCommandFor = CX_TEXT("Could not find the Command function for DLL: ");
  EXPECT_EQ(TakeMessages(), std::vector<Text>{noCommandFor + Wide(noCommand.substr(0, 212))});
  EXPECT_TRUE(errorCalls.Values().empty());
}

// The host may call each entry point on a thread of its own.
TEST_F(InProcess, HostCallsOnDifferentThreads) {
  const auto onThread = [](auto work) { std::thread(work).join(); };
  onThread([] { Connect(); });
  onThread([] { DeliverCommand(kFull); });
  onThread([] { DeliverCommand("a"); });
  onThread([] { DeliverCommand("b"); });
  onThread([] { Disconnect(); });
  EXPECT_EQ(TakeEvents(), (Strings{"full Init", "full Command a", "full Command b", "full Done", "full unloaded"}));
}

}  // namespace
}  // namespace cxtest
