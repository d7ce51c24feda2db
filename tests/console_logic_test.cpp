// The console's behaviour with a fake view and a fake library: which library
// calls each control event and notification makes, in which order, and what
// the view shows afterwards.
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "api_library.h"
#include "console_logic.h"

namespace {

using cxconsole::ConsoleLogic;

// Recorded calls and shown lines are kept as UTF-8 so they compare with plain string literals. The
// api_fake functions pass raw CxChar pointers, which become a std::u16string on the way in, so
// those pointers must not be null.
std::string Narrow(const std::u16string& text) { return cxconsole::Utf16ToUtf8(text); }

// The fields stand for the window: a test sets what the operator would do and reads back what the
// logic wrote. connectChecked has no setter in the interface, so only a test changes it, while
// connectedShown changes through SetConnectedShown.
struct FakeView final : cxconsole::ConsoleView {
  bool connectChecked = false;
  std::u16string host = u"127.0.0.1", port = u"6005", name = u"test", command = u"show close";
  bool connectedShown = true;  // the opposite of the start state, so SetConnected must set it
  bool sendEnabled = true;
  std::vector<std::string> messages;
  // Counted apart from the list, because an empty list alone cannot tell a clear from a list that
  // never held a line.
  int clears = 0;
  int closes = 0;

  bool ConnectChecked() const override { return connectChecked; }
  std::u16string HostText() const override { return host; }
  std::u16string PortText() const override { return port; }
  std::u16string NameText() const override { return name; }
  std::u16string CommandText() const override { return command; }
  void SetCommandText(const std::u16string& text) override { command = text; }
  void SetConnectedShown(bool checked) override { connectedShown = checked; }
  void SetSendEnabled(bool enabled) override { sendEnabled = enabled; }
  void AppendMessage(const std::u16string& line) override { messages.push_back(Narrow(line)); }
  void ClearMessages() override {
    messages.clear();
    ++clears;
  }
  void CloseWindow() override { ++closes; }
};

// Records every call as one line; fetches come from the two queues.
struct FakeLibrary final : cxconsole::ConsoleLibrary {
  // One line per call, the name followed by its arguments with a space before each. Tests compare
  // the whole vector, so an extra, lost or reordered call fails them.
  std::vector<std::string> calls;
  // 0 lets a connect succeed; a test sets another value to have it refused. The attempt is
  // recorded either way.
  int32_t connectResult = 0;
  std::deque<std::u16string> messageQueue, commandQueue;

  int32_t Connect(const std::u16string& host, int32_t port, const std::u16string& name) override {
    calls.push_back("Connect " + Narrow(host) + " " + std::to_string(port) + " " + Narrow(name));
    return connectResult;
  }
  int32_t Disconnect() override { return Record("Disconnect"); }
  int32_t NotifyOnDisconnect(CxWindow w, uint32_t m) override { return Record("NotifyOnDisconnect", w, m); }
  int32_t NotifyOnMessage(CxWindow w, uint32_t m) override { return Record("NotifyOnMessage", w, m); }
  int32_t NotifyOnError(CxWindow w, uint32_t m) override { return Record("NotifyOnError", w, m); }
  int32_t NotifyOnCommand(CxWindow w, uint32_t m) override { return Record("NotifyOnCommand", w, m); }
  int32_t NotifyOnProcess(CxWindow w, uint32_t m, int32_t value) override {
    return Record("NotifyOnProcess", w, m, " " + std::to_string(value));
  }
  std::optional<std::u16string> GetMessage() override { return Take("GetMessage", messageQueue); }
  std::optional<std::u16string> GetCommand() override { return Take("GetCommand", commandQueue); }
  int32_t SendCommand(const std::u16string& text) override { return Record("SendCommand " + Narrow(text)); }
  int32_t SystemMessage(const std::u16string& text) override {
    return Record("SystemMessage " + Narrow(text));
  }

 private:
  // The result is fixed at 0, so Connect is the one call of this fake that can report a failure.
  int32_t Record(const std::string& call) {
    calls.push_back(call);
    return 0;
  }
  // Numbers are written in decimal: window 7 and message 2024 give "NotifyOnDisconnect 7 2024".
  // extra is appended as it is, so it has to bring its own leading space.
  int32_t Record(const std::string& name, CxWindow w, uint32_t m, const std::string& extra = "") {
    return Record(name + " " + std::to_string(w) + " " + std::to_string(m) + extra);
  }
  // The call is recorded before the queue is looked at, so a fetch that finds nothing still shows
  // in calls. A queued empty text comes back as a value and stays distinct from nullopt.
  std::optional<std::u16string> Take(const std::string& call, std::deque<std::u16string>& queue) {
    calls.push_back(call);
    if (queue.empty()) return std::nullopt;
    std::u16string text = queue.front();
    queue.pop_front();
    return text;
  }
};

// Appears as the 7 in the kRegistrations lines, so the two must change together.
constexpr CxWindow kWindow = 7;

// Listed in the order the calls must be made, which is not the order of the message numbers. The
// last 2 of the process line is the registration's value argument.
const std::vector<std::string> kRegistrations = {
    "NotifyOnDisconnect 7 2024", "NotifyOnCommand 7 2027", "NotifyOnProcess 7 2028 2",
    "NotifyOnError 7 2026",      "NotifyOnMessage 7 2025",
};

class ConsoleLogicTest : public ::testing::Test {
 protected:
  // Brings the view to its start state: both shown flags begin as true in FakeView and turn false
  // only if SetConnected writes them.
  ConsoleLogicTest() { logic.SetConnected(false); }

  // Checks the connect box and clears the recorded calls.
  void ConnectOk() {
    view.connectChecked = true;
    // A failed ASSERT leaves only this helper, not the test that called it. With the calls cleared
    // afterwards, a test lists only what happens after the connect and its registrations.
    logic.CheckBox1Click();
    ASSERT_TRUE(logic.connected());
    library.calls.clear();
  }

  // The order of these members matters: logic is built from view and library, so both must be
  // declared before it, and they are destroyed after it.
  FakeView view;
  FakeLibrary library;
  ConsoleLogic logic{view, library, kWindow};
};

TEST_F(ConsoleLogicTest, StartsNotConnectedWithExecuteDisabled) {
  EXPECT_FALSE(logic.connected());
  EXPECT_FALSE(view.connectedShown);
  EXPECT_FALSE(view.sendEnabled);
  EXPECT_TRUE(library.calls.empty());
}

TEST_F(ConsoleLogicTest, ConnectWithDefaultsRegistersFiveNotificationsInOrder) {
  view.connectChecked = true;
  logic.CheckBox1Click();

  std::vector<std::string> expected = {"Connect 127.0.0.1 6005 test"};
  expected.insert(expected.end(), kRegistrations.begin(), kRegistrations.end());
  EXPECT_EQ(library.calls, expected);
  EXPECT_TRUE(logic.connected());
  EXPECT_TRUE(view.connectedShown);
  EXPECT_TRUE(view.sendEnabled);
}

TEST_F(ConsoleLogicTest, FailedConnectRegistersNothing) {
  // The same logic object takes all three results in turn, so a refused connect must also leave it
  // ready to try again.
  for (int32_t result : {28, 34, 35}) {
    SCOPED_TRACE(result);
    library.calls.clear();
    library.connectResult = result;
    view.connectChecked = true;
    logic.CheckBox1Click();
    EXPECT_EQ(library.calls, std::vector<std::string>{"Connect 127.0.0.1 6005 test"});
    EXPECT_FALSE(logic.connected());
    EXPECT_FALSE(view.connectedShown);
    EXPECT_FALSE(view.sendEnabled);
  }
}

TEST_F(ConsoleLogicTest, PortTextReadAsDecimalOrFallsBackTo6005) {
  const struct {
    std::u16string text;
    // The value is limited by int32_t, not by the range of real ports: "-1" passes, 2147483647 is
    // the largest accepted, and one more falls back. The lowest value is written as a subtraction
    // because 2147483648 by itself does not fit an int32_t.
    int32_t port;
  } kCases[] = {
      {u"7000", 7000},       {u"abc", 6005},          {u"", 6005},
      {u"70a0", 6005},       {u" 7000", 6005},        {u"7000 ", 6005},
      {u"+80", 80},          {u"-1", -1},             {u"-", 6005},
      {u"2147483647", 2147483647}, {u"2147483648", 6005}, {u"-2147483648", -2147483647 - 1},
      {u"99999999999999999999", 6005}, {u"\uFF17000", 6005},  // a full-width digit is no digit
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(Narrow(c.text));
    EXPECT_EQ(cxconsole::ParsePort(c.text), c.port);
  }
  // And the click passes it on.
  view.port = u"abc";
  view.connectChecked = true;
  logic.CheckBox1Click();
  EXPECT_EQ(library.calls.at(0), "Connect 127.0.0.1 6005 test");
}

// Disconnecting takes two steps: the click only makes the library call, and the flags change when
// the notification is handled.
TEST_F(ConsoleLogicTest, UncheckOnlyDisconnectsAndTheStateFollowsTheNotification) {
  ConnectOk();
  view.connectChecked = false;
  logic.CheckBox1Click();
  EXPECT_EQ(library.calls, std::vector<std::string>{"Disconnect"});
  EXPECT_TRUE(logic.connected()) << "the state waits for message 2024";
  EXPECT_TRUE(view.sendEnabled);

  EXPECT_TRUE(logic.HandleNotification(cxconsole::kMsgDisconnect));
  EXPECT_FALSE(logic.connected());
  EXPECT_FALSE(view.connectedShown);
  EXPECT_FALSE(view.sendEnabled);
}

TEST_F(ConsoleLogicTest, DisconnectNotificationKeepsTheCheckAndAReconnectRegistersAgain) {
  ConnectOk();
  logic.HandleNotification(cxconsole::kMsgDisconnect);
  EXPECT_TRUE(view.connectChecked);
  EXPECT_FALSE(logic.connected());

  // The operator unchecks and checks again.
  view.connectChecked = false;
  // Unchecking calls Disconnect even though the logic is already not connected, which is why the
  // expected calls begin with it.
  logic.CheckBox1Click();
  view.connectChecked = true;
  logic.CheckBox1Click();
  std::vector<std::string> expected = {"Disconnect", "Connect 127.0.0.1 6005 test"};
  expected.insert(expected.end(), kRegistrations.begin(), kRegistrations.end());
  EXPECT_EQ(library.calls, expected);
  EXPECT_TRUE(logic.connected());
}

TEST_F(ConsoleLogicTest, SendingTheCommandLine) {
  const struct {
    const char* what;
    bool connected;
    bool useEnter;  // Enter in the command line, or a click of Execute
    // Read only in the rows with useEnter; the click rows leave it 0.
    int key;
    std::vector<std::string> calls;
    std::u16string textAfter;
  } kCases[] = {
      {"Execute while connected", true, false, 0, {"SendCommand show close"}, u""},
      {"Enter while connected", true, true, 13, {"SendCommand show close"}, u""},
      {"Enter while not connected", false, true, 13, {}, u"show close"},
      {"Execute while not connected", false, false, 0, {}, u"show close"},
      {"another key while connected", true, true, 'A', {}, u"show close"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // Each row gets its own fakes, since a successful send empties the command text and would
    // spoil the next row.
    FakeView caseView;
    FakeLibrary caseLibrary;
    ConsoleLogic caseLogic(caseView, caseLibrary, kWindow);
    // Sets the state directly, without a connect, so no Connect or registration lines appear among
    // the row's calls.
    caseLogic.SetConnected(c.connected);
    if (c.useEnter) {
      // The result tells whether the key was Enter, not whether something was sent: Enter while
      // not connected returns true and makes no call.
      EXPECT_EQ(caseLogic.EditCommandKeyDown(c.key), c.key == cxconsole::kEnterKey);
    } else {
      // Calls the handler whatever sendEnabled says, so the logic itself must refuse to send while
      // not connected, not just rely on a disabled button.
      caseLogic.ButtonSendClick();
    }
    EXPECT_EQ(caseLibrary.calls, c.calls);
    EXPECT_EQ(caseView.command, c.textAfter);
  }
}

TEST_F(ConsoleLogicTest, CommandTextIsSentUnchanged) {
  ConnectOk();
  // Covers trailing spaces, a letter outside ASCII and a character that needs two UTF-16 units;
  // none may be trimmed or altered.
  view.command = u"Stern \u00C4 \U0001F52D  ";
  logic.EditCommandKeyDown(cxconsole::kEnterKey);
  EXPECT_EQ(library.calls, std::vector<std::string>{"SendCommand Stern \u00C4 \U0001F52D  "});
}

TEST_F(ConsoleLogicTest, ServerCommands) {
  // A command must match as a whole, with ASCII case ignored: "ClEaR" clears, but "clear " with
  // its space is unknown. The answer quotes the text in its own case, and a fetch that finds
  // nothing is answered like an empty text.
  const struct {
    std::optional<std::u16string> fetched;  // nullopt: nothing queued
    bool clears;
    bool closes;
    std::string systemMessage;  // empty: none
  } kCases[] = {
      {u"clear", true, false, ""},
      {u"CLEAR", true, false, ""},
      {u"ClEaR", true, false, ""},
      {u"close", false, true, ""},
      {u"Close", false, true, ""},
      {u"show close", false, false, "Unknown Command:show close"},
      {u"Show Close", false, false, "Unknown Command:Show Close"},
      {u"clear ", false, false, "Unknown Command:clear "},
      {u" close", false, false, "Unknown Command: close"},
      {std::nullopt, false, false, "Unknown Command:"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.fetched ? Narrow(*c.fetched) : "(nothing queued)");
    FakeView caseView;
    FakeLibrary caseLibrary;
    ConsoleLogic caseLogic(caseView, caseLibrary, kWindow);
    caseLogic.SetConnected(true);
    // Gives the list something to lose: after "clear" it is empty, after "clear " it still holds
    // this line.
    caseView.messages = {"old line"};
    if (c.fetched) caseLibrary.commandQueue.push_back(*c.fetched);

    EXPECT_TRUE(caseLogic.HandleNotification(cxconsole::kMsgCommand));

    std::vector<std::string> expectedCalls = {"GetCommand"};
    if (!c.systemMessage.empty()) expectedCalls.push_back("SystemMessage " + c.systemMessage);
    EXPECT_EQ(caseLibrary.calls, expectedCalls);
    EXPECT_EQ(caseView.clears, c.clears ? 1 : 0);
    EXPECT_EQ(caseView.messages.empty(), c.clears);
    EXPECT_EQ(caseView.closes, c.closes ? 1 : 0);
  }
}

TEST_F(ConsoleLogicTest, ServerMessagesAppendOneLineEach) {
  ConnectOk();
  library.messageQueue = {u"first", u"zweite \u00FC"};
  // Each notification fetches exactly once and does not drain the queue, so two texts and three
  // notifications make three GetMessage calls.
  for (int i = 0; i < 3; ++i) logic.HandleNotification(cxconsole::kMsgMessage);
  // The third notification finds nothing queued: an empty line.
  EXPECT_EQ(view.messages, (std::vector<std::string>{"first", "zweite \u00FC", ""}));
  EXPECT_EQ(library.calls, (std::vector<std::string>{"GetMessage", "GetMessage", "GetMessage"}));
}

TEST_F(ConsoleLogicTest, NothingIsFetchedWhileNotConnected) {
  library.messageQueue = {u"waiting"};
  library.commandQueue = {u"clear"};
  view.messages = {"old line"};
  logic.HandleNotification(cxconsole::kMsgMessage);
  logic.HandleNotification(cxconsole::kMsgCommand);
  // Not even a fetch is made, so the queued texts stay in the library and are not taken and
  // dropped.
  EXPECT_TRUE(library.calls.empty());
  EXPECT_EQ(view.messages, std::vector<std::string>{"old line"});
  EXPECT_EQ(library.messageQueue.size(), 1u);

  // Once connected, the next notification takes the queued text.
  ConnectOk();
  logic.HandleNotification(cxconsole::kMsgMessage);
  EXPECT_EQ(view.messages, (std::vector<std::string>{"old line", "waiting"}));
}

TEST_F(ConsoleLogicTest, ErrorAndProcessNotificationsDoNothing) {
  ConnectOk();
  view.messages = {"line"};
  for (uint32_t message : {cxconsole::kMsgError, cxconsole::kMsgProcess}) {
    EXPECT_TRUE(logic.HandleNotification(message));
  }
  // The result says whether the number is one of the console's messages. 2029 lies just above
  // 2028, the highest number registered.
  EXPECT_FALSE(logic.HandleNotification(2029));
  EXPECT_FALSE(logic.HandleNotification(0));
  EXPECT_TRUE(library.calls.empty());
  EXPECT_EQ(view.messages, std::vector<std::string>{"line"});
  EXPECT_TRUE(logic.connected());
  EXPECT_TRUE(view.sendEnabled);
}

TEST(ConsoleText, FoldTouchesOnlyAsciiCapitals) {
  // '@' and '[' are the neighbours of 'A' and 'Z' in ASCII, so a range one too wide would show.
  // The last three are capitals outside ASCII and must stay.
  EXPECT_EQ(cxconsole::FoldAsciiLower(u"AZaz@[\u00C4\u0130\uFF23"), u"azaz@[\u00C4\u0130\uFF23");
}

TEST(ConsoleText, Utf8AndUtf16RoundTripAndMalformedBytesBecomeReplacements) {
  // One character for each UTF-8 length from one to four bytes; the last also needs a surrogate
  // pair in UTF-16.
  const std::string text = "a\u00E9\u20AC\U0001F52D";
  EXPECT_EQ(cxconsole::Utf8ToUtf16(text), u"a\u00E9\u20AC\U0001F52D");
  EXPECT_EQ(cxconsole::Utf16ToUtf8(u"a\u00E9\u20AC\U0001F52D"), text);
  // Here each bad byte gives its own replacement: the two overlong bytes become two, the three
  // surrogate bytes three.
  const struct {
    std::string bytes;
    std::u16string units;
  } kMalformed[] = {
      {"\xFF", u"\uFFFD"},             // no lead byte
      {"a\xC3", u"a\uFFFD"},           // cut short
      {"\xC0\xAF", u"\uFFFD\uFFFD"},   // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
  };
  for (const auto& c : kMalformed) EXPECT_EQ(cxconsole::Utf8ToUtf16(c.bytes), c.units);
  EXPECT_EQ(cxconsole::Utf16ToUtf8(std::u16string(1, char16_t{0xD800}) + u"x"), "\uFFFDx");
}

// ApiLibrary over a table of plain functions: calls pass straight through,
// and a NULL fetch is "nothing queued", not an empty text.
namespace api_fake {
// CxApi holds plain function pointers, which carry no object to record into, so this state is
// shared by the whole program and the test clears it before use.
std::vector<std::string> calls;
// Handed out unchanged and not used up by a fetch, so the test sets it before each one.
const CxChar* nextMessage = nullptr;
int32_t CXAPI Connect(const CxChar* host, int32_t port, const CxChar* name) {
  calls.push_back("Connect " + Narrow(host) + " " + std::to_string(port) + " " + Narrow(name));
  // Differs from the 28 of NotifyOnProcess and from 0, so a swapped or dropped result would show.
  return 34;
}
int32_t CXAPI NotifyOnProcess(CxWindow window, uint32_t message, int32_t value) {
  calls.push_back("NotifyOnProcess " + std::to_string(window) + " " + std::to_string(message) + " " +
                  std::to_string(value));
  return 28;
}
const CxChar* CXAPI GetMessage() { return nextMessage; }
int32_t CXAPI SystemMessage(const CxChar* text) {
  calls.push_back("SystemMessage " + Narrow(text));
  return 0;
}
}  // namespace api_fake

TEST(ApiLibrary, PassesCallsAndResultsThrough) {
  // Only the four functions used below are filled in; a test that calls another method of the
  // library has to set its pointer first.
  CxApi api;
  api.CxConnect = &api_fake::Connect;
  api.CxNotifyOnProcess = &api_fake::NotifyOnProcess;
  api.CxGetMessage = &api_fake::GetMessage;
  api.CxSystemMessage = &api_fake::SystemMessage;
  cxconsole::ApiLibrary library(api);
  api_fake::calls.clear();

  EXPECT_EQ(library.Connect(u"host", 6005, u"name"), 34);
  EXPECT_EQ(library.NotifyOnProcess(5, 2028, 2), 28);
  EXPECT_EQ(library.SystemMessage(u"Unknown Command:x"), 0);
  EXPECT_EQ(api_fake::calls, (std::vector<std::string>{"Connect host 6005 name", "NotifyOnProcess 5 2028 2",
                                                       "SystemMessage Unknown Command:x"}));

  api_fake::nextMessage = nullptr;
  EXPECT_EQ(library.GetMessage(), std::nullopt);
  api_fake::nextMessage = u"";
  EXPECT_EQ(library.GetMessage(), std::u16string());
  api_fake::nextMessage = u"text";
  EXPECT_EQ(library.GetMessage(), u"text");
}

}  // namespace
