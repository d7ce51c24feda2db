// The operator console's behaviour, apart from any window library: its
// connected state, what each control event and each library notification
// does, and the commands the server may send it. A window (or the terminal
// mode) implements ConsoleView; the library is reached through
// ConsoleLibrary, so the behaviour can be driven with fakes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cxplugin.h"

namespace cxconsole {

// Texts of the controls at start (ASCII).
inline constexpr char kDefaultHost[] = "127.0.0.1";
inline constexpr char kDefaultPort[] = "6005";
inline constexpr char kDefaultName[] = "test";
inline constexpr char kDefaultCommand[] = "show close";
inline constexpr int32_t kFallbackPort = 6005;

// Window message identifiers registered with the library, and the process
// value sent with the process registration.
inline constexpr uint32_t kMsgDisconnect = 2024;
inline constexpr uint32_t kMsgMessage = 2025;
inline constexpr uint32_t kMsgError = 2026;
inline constexpr uint32_t kMsgCommand = 2027;
inline constexpr uint32_t kMsgProcess = 2028;
inline constexpr int32_t kProcessValue = 2;

// The key code of Enter in EditCommandKeyDown.
inline constexpr int kEnterKey = 13;

// Prefix of the system message that answers a server command the console
// does not know.
inline constexpr char16_t kUnknownCommandPrefix[] = u"Unknown Command:";

// What the console shows. Texts are UTF-16, as the library takes them.
class ConsoleView {
 public:
  virtual ~ConsoleView() = default;

  // The connect check box ("Connect To Caelix"): whether it is checked now.
  virtual bool ConnectChecked() const = 0;
  virtual std::u16string HostText() const = 0;
  virtual std::u16string PortText() const = 0;
  virtual std::u16string NameText() const = 0;
  virtual std::u16string CommandText() const = 0;
  virtual void SetCommandText(const std::u16string& text) = 0;

  // The "Connected" check box (display only) and the "Execute" button.
  virtual void SetConnectedShown(bool checked) = 0;
  virtual void SetSendEnabled(bool enabled) = 0;

  // The message list.
  virtual void AppendMessage(const std::u16string& line) = 0;
  virtual void ClearMessages() = 0;

  // Closes the window, which ends the program.
  virtual void CloseWindow() = 0;
};

// The library calls the console makes. A fetch gives nullopt when nothing
// is queued.
class ConsoleLibrary {
 public:
  virtual ~ConsoleLibrary() = default;

  virtual int32_t Connect(const std::u16string& host, int32_t port, const std::u16string& name) = 0;
  virtual int32_t Disconnect() = 0;
  virtual int32_t NotifyOnDisconnect(CxWindow window, uint32_t message) = 0;
  virtual int32_t NotifyOnMessage(CxWindow window, uint32_t message) = 0;
  virtual int32_t NotifyOnError(CxWindow window, uint32_t message) = 0;
  virtual int32_t NotifyOnCommand(CxWindow window, uint32_t message) = 0;
  virtual int32_t NotifyOnProcess(CxWindow window, uint32_t message, int32_t processValue) = 0;
  virtual std::optional<std::u16string> GetMessage() = 0;
  virtual std::optional<std::u16string> GetCommand() = 0;
  virtual int32_t SendCommand(const std::u16string& text) = 0;
  virtual int32_t SystemMessage(const std::u16string& text) = 0;
};

class ConsoleLogic {
 public:
  // window: what is registered with the library for notifications; whoever
  // owns the event loop reads it and calls HandleNotification (or the
  // handler of each identifier).
  ConsoleLogic(ConsoleView& view, ConsoleLibrary& library, CxWindow window);

  bool connected() const { return connected_; }

  // Sets the state and the controls that show it. Call once after the view
  // exists to show the initial (not connected) state.
  void SetConnected(bool state);

  // Control events.
  void CheckBox1Click();
  void ButtonSendClick();
  // Returns whether the key was Enter (and so ran ButtonSendClick); every
  // other key is left to the edit control.
  bool EditCommandKeyDown(int key);

  // Library notifications, by window message identifier.
  void HandleDisconnect();
  void HandleMessage();
  void HandleError();
  void HandleCommand();
  void HandleProcess();
  // Runs the handler of message; returns false for an identifier the
  // console did not register.
  bool HandleNotification(uint32_t message);

 private:
  ConsoleView& view_;
  ConsoleLibrary& library_;
  CxWindow window_;
  bool connected_ = false;
};

// The port text read as a decimal int32, or kFallbackPort when it is not one
// (empty, blanks, other characters, out of range).
int32_t ParsePort(std::u16string_view text);

// Lower-case form with only the ASCII letters A to Z folded.
std::u16string FoldAsciiLower(std::u16string_view text);

// UTF-8 <-> UTF-16 for views whose texts are UTF-8; malformed input becomes
// U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace cxconsole
