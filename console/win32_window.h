// The console's window on Windows: a native top-level window with the
// console's controls, shown through ConsoleView and driven by ConsoleLogic.
// The library posts its notifications (2024 to 2028) to this window, and its
// procedure hands them to the logic on the window's thread.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "console_logic.h"

namespace cxconsole {

inline constexpr wchar_t kWin32WindowTitle[] = L"Caelix Remote Conosle";

// Control identifiers, in the order of the form's table; tests find the
// controls by them.
enum Win32ControlId : int {
  kIdLabel1 = 101,
  kIdLabel2,
  kIdLabel3,
  kIdLabel4,
  kIdLabel5,
  kIdCheckBox1,
  kIdCheckBox2,
  kIdEditHost,
  kIdEditPort,
  kIdEditName,
  kIdMemoMessages,
  kIdEditCommand,
  kIdButtonSend,
};

class Win32Window final : public ConsoleView {
 public:
  explicit Win32Window(ConsoleLibrary& library);
  ~Win32Window() override;
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  // Creates the window and its controls (not yet shown); false on failure.
  bool Create(HINSTANCE instance);
  HWND handle() const { return window_; }

  // Texts of the connection edits, for start-up options.
  void SetConnectionTexts(const std::wstring& host, const std::wstring& port, const std::wstring& name);
  // Checks "Connect To Caelix" as the operator's click does.
  void ClickConnect();
  // When not empty, the window's picture is saved there (BMP) as it closes.
  void SetScreenshotFile(const std::wstring& file) { screenshotFile_ = file; }

  // Runs the message loop until the window is gone; the program's exit code.
  int Run();

  // ConsoleView.
  bool ConnectChecked() const override;
  std::u16string HostText() const override;
  std::u16string PortText() const override;
  std::u16string NameText() const override;
  std::u16string CommandText() const override;
  void SetCommandText(const std::u16string& text) override;
  void SetConnectedShown(bool checked) override;
  void SetSendEnabled(bool enabled) override;
  void AppendMessage(const std::u16string& line) override;
  void ClearMessages() override;
  void CloseWindow() override;

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK CommandEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void CreateControls();

  ConsoleLibrary& library_;
  // Made once the window exists: the logic registers its handle.
  std::optional<ConsoleLogic> logic_;
  HWND window_ = nullptr;
  HFONT font_ = nullptr;
  HWND checkConnect_ = nullptr;
  HWND checkConnected_ = nullptr;
  HWND editHost_ = nullptr;
  HWND editPort_ = nullptr;
  HWND editName_ = nullptr;
  HWND memo_ = nullptr;
  HWND editCommand_ = nullptr;
  HWND buttonSend_ = nullptr;
  WNDPROC commandEditDefault_ = nullptr;
  std::wstring screenshotFile_;
};

// Text of a control as UTF-16, and the reverse (wchar_t is 16 bits here).
std::u16string ControlText(HWND control);
void SetControlText(HWND control, const std::u16string& text);

// Saves the screen's picture of window, frame included, as a 24-bit BMP.
bool SaveWindowPicture(HWND window, const std::wstring& file);

}  // namespace cxconsole
