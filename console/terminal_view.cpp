#include "terminal_view.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "window_channel.h"

namespace cxconsole {
namespace {

using Clock = std::chrono::steady_clock;

// A line longer than this without a newline is sent as it stands.
constexpr size_t kMaxLineBytes = 64 * 1024;
// After the end of input: how long the server must be quiet, and the most
// time spent waiting, before the console disconnects.
constexpr auto kQuietAfterInput = std::chrono::milliseconds(300);
constexpr auto kLingerAfterInput = std::chrono::milliseconds(3000);

// The window's controls, held as plain values; messages become output lines.
class TerminalView final : public ConsoleView {
 public:
  TerminalView(const TerminalOptions& options, std::ostream& out, std::ostream& notices)
      : host_(Utf8ToUtf16(options.host)),
        port_(Utf8ToUtf16(options.port)),
        name_(Utf8ToUtf16(options.name)),
        out_(out),
        notices_(notices) {}

  void SetConnectChecked(bool checked) { connectChecked_ = checked; }
  bool closeRequested() const { return closeRequested_; }

  bool ConnectChecked() const override { return connectChecked_; }
  std::u16string HostText() const override { return host_; }
  std::u16string PortText() const override { return port_; }
  std::u16string NameText() const override { return name_; }
  std::u16string CommandText() const override { return command_; }
  void SetCommandText(const std::u16string& text) override { command_ = text; }

  // The connected notice waits for AnnounceConnected: the window registers
  // with the library only after the connection is shown, and whoever reads
  // the notice may count on hearing everything the server sends from then on.
  void SetConnectedShown(bool checked) override {
    if (!checked && connectedShown_) notices_ << "disconnected" << std::endl;
    connectedShown_ = checked;
  }
  void AnnounceConnected() {
    notices_ << "connected to " << Utf16ToUtf8(host_) << " port " << ParsePort(port_) << " as " << Utf16ToUtf8(name_)
             << std::endl;
  }
  void SetSendEnabled(bool) override {}

  void AppendMessage(const std::u16string& line) override { out_ << Utf16ToUtf8(line) << std::endl; }
  void ClearMessages() override { notices_ << "messages cleared" << std::endl; }
  void CloseWindow() override { closeRequested_ = true; }

 private:
  std::u16string host_, port_, name_;
  std::u16string command_;
  bool connectChecked_ = false;
  bool connectedShown_ = false;
  bool closeRequested_ = false;
  std::ostream& out_;
  std::ostream& notices_;
};

// Splits input bytes into lines, "\n" or "\r\n" ended.
class LineSplitter {
 public:
  // Appends bytes and hands each complete line to take.
  template <typename Take>
  void Feed(std::string_view bytes, Take&& take) {
    for (char c : bytes) {
      if (c == '\n') {
        Emit(take);
      } else {
        pending_.push_back(c);
        if (pending_.size() >= kMaxLineBytes) Emit(take);
      }
    }
  }
  // At the end of input, a last line without its newline.
  template <typename Take>
  void Finish(Take&& take) {
    if (!pending_.empty()) Emit(take);
  }

 private:
  template <typename Take>
  void Emit(Take& take) {
    if (!pending_.empty() && pending_.back() == '\r') pending_.pop_back();
    take(pending_);
    pending_.clear();
  }
  std::string pending_;
};

bool TakeValue(std::string_view arg, std::string_view flag, int& i, int argc, char** argv,
               std::string& value, std::string& error, bool& matched) {
  matched = false;
  if (arg == flag) {
    matched = true;
    if (i + 1 >= argc) {
      error = std::string(flag) + " needs a value";
      return false;
    }
    value = argv[++i];
    return true;
  }
  if (arg.size() > flag.size() && arg.substr(0, flag.size()) == flag && arg[flag.size()] == '=') {
    matched = true;
    value = std::string(arg.substr(flag.size() + 1));
  }
  return true;
}

}  // namespace

bool ParseTerminalOptions(int argc, char** argv, TerminalOptions& options, std::string& error) {
  const struct {
    std::string_view flag;
    std::string TerminalOptions::*field;
  } kFlags[] = {
      {"--host", &TerminalOptions::host},
      {"--port", &TerminalOptions::port},
      {"--name", &TerminalOptions::name},
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--terminal") continue;
    bool known = false;
    for (const auto& entry : kFlags) {
      bool matched = false;
      if (!TakeValue(arg, entry.flag, i, argc, argv, options.*entry.field, error, matched)) return false;
      if (matched) {
        known = true;
        break;
      }
    }
    if (!known) {
      error = "unknown argument: " + std::string(arg);
      return false;
    }
  }
  return true;
}

int RunTerminal(ConsoleLibrary& library, const TerminalOptions& options, int inputFd,
                std::ostream& out, std::ostream& notices) {
  WindowChannel channel;
  if (!channel.valid()) {
    notices << "cannot create the notification channel" << std::endl;
    return kTerminalNotConnected;
  }
  TerminalView view(options, out, notices);
  ConsoleLogic logic(view, library, channel.handle());
  logic.SetConnected(false);

  auto disconnect = [&] {
    view.SetConnectChecked(false);
    logic.CheckBox1Click();
  };
  // The registrations outlive the connection; take them back before the
  // channel's descriptors are closed and their numbers reused.
  auto finish = [&](int status) {
    if (view.ConnectChecked()) disconnect();
    library.NotifyOnError(0, 0);
    library.NotifyOnMessage(0, 0);
    library.NotifyOnCommand(0, 0);
    library.NotifyOnProcess(0, 0, 0);
    return status;
  };

  view.SetConnectChecked(true);
  logic.CheckBox1Click();
  if (!logic.connected()) {
    notices << "cannot connect to " << options.host << " port "
            << ParsePort(Utf8ToUtf16(options.port)) << " as " << options.name << std::endl;
    return finish(kTerminalNotConnected);
  }
  view.AnnounceConnected();

  // Runs the handler of every waiting notification; returns an exit status
  // once the console should stop.
  auto handleNotifications = [&]() -> std::optional<int> {
    for (uint32_t message : channel.TakePending()) {
      logic.HandleNotification(message);
      if (view.closeRequested()) return kTerminalClosed;
      if (!logic.connected()) return kTerminalConnectionLost;
    }
    return std::nullopt;
  };
  auto sendLine = [&](const std::string& line) {
    view.SetCommandText(Utf8ToUtf16(line));
    logic.EditCommandKeyDown(kEnterKey);
  };

  LineSplitter lines;
  bool inputOpen = true;
  // After the input ends, answers to the last commands are still shown
  // until the server has been quiet for a moment (bounded in all).
  Clock::time_point quietUntil{}, lingerUntil{};
  for (;;) {
    int timeoutMs = -1;
    if (!inputOpen) {
      const Clock::time_point now = Clock::now();
      const Clock::time_point until = std::min(quietUntil, lingerUntil);
      if (now >= until) return finish(kTerminalClosed);
      timeoutMs = static_cast<int>(
          std::chrono::ceil<std::chrono::milliseconds>(until - now).count());
    }
    pollfd watched[2] = {{channel.readFd(), POLLIN, 0}, {inputFd, POLLIN, 0}};
    if (::poll(watched, inputOpen ? 2 : 1, timeoutMs) < 0) {
      if (errno == EINTR) continue;
      notices << "poll failed" << std::endl;
      return finish(kTerminalNotConnected);
    }
    if (watched[0].revents != 0) {
      if (const auto status = handleNotifications()) return finish(*status);
      quietUntil = Clock::now() + kQuietAfterInput;
    }
    if (inputOpen && watched[1].revents != 0) {
      char buffer[4096];
      const ssize_t n = ::read(inputFd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) {
        lines.Feed(std::string_view(buffer, static_cast<size_t>(n)), sendLine);
        continue;
      }
      // End of input (or a read error): send what is left, then linger.
      lines.Finish(sendLine);
      inputOpen = false;
      quietUntil = Clock::now() + kQuietAfterInput;
      lingerUntil = Clock::now() + kLingerAfterInput;
    }
  }
}

}  // namespace cxconsole
