/*
 * Shows the remote console's form as a plain Win32 window and connects it to the console logic.
 * Create registers the class, makes the window, font and child controls, and only then the logic,
 * which reads and changes the controls through the ConsoleView overrides. Window messages reach
 * the object through a pointer kept in the window's user data; Handle passes clicks and library
 * notifications to the logic, and a replaced procedure on the command edit passes it key presses.
 * Run pumps messages until the window is destroyed. SaveWindowPicture, used when the window
 * closes, writes the picture as a BMP file.
 */
#include "win32_window.h"

#include <cstdint>
#include <cwchar>
#include <vector>

namespace cxconsole {
namespace {

constexpr wchar_t kWindowClass[] = L"CaelixRemoteConsoleForm";
constexpr int kClientWidth = 379;
constexpr int kClientHeight = 227;
// Tahoma 8 point on a 96 dpi screen.
constexpr int kFontHeight = -11;

constexpr DWORD kWindowStyle = WS_OVERLAPPEDWINDOW;
constexpr DWORD kEditStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL | ES_LEFT;
// The horizontal scroll bar and ES_AUTOHSCROLL together keep long messages on one line instead of
// wrapping them.
constexpr DWORD kMemoStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE |
                             ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_WANTRETURN | ES_LEFT;

// One control of the form: where it sits in the client area, what it shows
// at start and which member keeps its handle (none for the labels).
struct ControlPlace {
  int id;
  const wchar_t* windowClass;
  const wchar_t* text;
  DWORD style;
  DWORD exStyle;
  int left, top, width, height;
  // A pointer to member, so one table row can name the handle that CreateControls fills in. Null
  // marks a label, which is also what selects a row for GrowToCaption.
  HWND Win32Window::*member;
};

// wchar_t is a 16-bit UTF-16 unit on Windows, so units are copied one for one and surrogate pairs
// survive unchanged.
std::wstring Wide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

// Widens each char by itself without decoding, so the text must be plain ASCII.
std::wstring WideAscii(const char* text) { return std::wstring(text, text + std::char_traits<char>::length(text)); }

// Writes the low byte first, as BMP fields need: 0x1234 becomes 34 12. Bits above the low 16 are
// dropped by the casts.
void PutU16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

// Low half first, so the four bytes are little-endian on the whole: 0x00000036 becomes 36 00 00
// 00.
void PutU32(std::vector<uint8_t>& out, uint32_t value) {
  PutU16(out, value & 0xFFFF);
  PutU16(out, value >> 16);
}

// A label takes its place and grows when the machine's font draws its
// caption wider or taller than the place allows (a stand-in for Tahoma), so
// no text is cut or wrapped.
void GrowToCaption(HWND label, HFONT font, const wchar_t* caption, int width, int height) {
  // A fresh DC holds the system font, so the form's font has to be selected before measuring. The
  // earlier font is put back before the DC is released.
  HDC dc = ::GetDC(label);
  const HGDIOBJ previous = ::SelectObject(dc, font);
  SIZE extent{};
  const BOOL measured = ::GetTextExtentPoint32W(dc, caption, static_cast<int>(std::wcslen(caption)), &extent);
  ::SelectObject(dc, previous);
  ::ReleaseDC(label, dc);
  // Each side grows on its own and never shrinks: a 22 by 13 place with a caption measured at 25
  // by 12 becomes 25 by 13. A failed measurement leaves the place as it was.
  if (!measured || (extent.cx <= width && extent.cy <= height)) return;
  ::SetWindowPos(label, nullptr, 0, 0, extent.cx > width ? extent.cx : width, extent.cy > height ? extent.cy : height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

// Returns the control's text as UTF-16, or an empty string when there is none.
std::u16string ControlText(HWND control) {
  const int length = ::GetWindowTextLengthW(control);
  if (length <= 0) return {};
  // One unit more than the text, because GetWindowTextW also writes a terminating null and counts
  // it in the size it is given.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = ::GetWindowTextW(control, text.data(), length + 1);
  // Cuts the buffer to what was really copied, which drops the null and covers a reported length
  // larger than the actual text.
  text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
  return std::u16string(text.begin(), text.end());
}

void SetControlText(HWND control, const std::u16string& text) { ::SetWindowTextW(control, Wide(text).c_str()); }

Win32Window::Win32Window(ConsoleLibrary& library) : library_(library) {}

Win32Window::~Win32Window() {
  // Destroying the window sends WM_NCDESTROY, which clears window_. After a normal close it is
  // already null and nothing is destroyed twice. The font goes last because the controls use it
  // until they are gone.
  if (window_) ::DestroyWindow(window_);
  if (font_) ::DeleteObject(font_);
}

// Must succeed before the other methods that touch controls or logic_ are used. Returns false when
// the class or the window cannot be made.
bool Win32Window::Create(HINSTANCE instance) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = &Win32Window::WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = ::GetSysColorBrush(COLOR_BTNFACE);
  windowClass.lpszClassName = kWindowClass;
  // A class left registered by an earlier window in the same process is reused, not treated as a
  // failure.
  if (!::RegisterClassExW(&windowClass) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;

  // Starts as the wanted client area and is widened to the outer frame. Left and top can turn
  // negative, so the sizes below are taken as differences.
  RECT outer{0, 0, kClientWidth, kClientHeight};
  ::AdjustWindowRectEx(&outer, kWindowStyle, FALSE, 0);
  // The last argument hands this object to WindowProc, which picks it up in WM_NCCREATE while this
  // call is still running.
  window_ = ::CreateWindowExW(0, kWindowClass, kWin32WindowTitle, kWindowStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                              outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr, instance, this);
  if (!window_) return false;
  // The frame's size can differ from what AdjustWindowRectEx foresaw (menu
  // bar wrap, a window manager's own frame): correct it to the client size.
  RECT client{};
  ::GetClientRect(window_, &client);
  // Adds the missing client pixels to the frame: if the client came out 207 high instead of 227,
  // the frame grows by 20.
  if (client.right != kClientWidth || client.bottom != kClientHeight) {
    RECT frame{};
    ::GetWindowRect(window_, &frame);
    ::SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left + kClientWidth - client.right,
                   frame.bottom - frame.top + kClientHeight - client.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  font_ = ::CreateFontW(kFontHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                        CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Tahoma");
  ::SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  CreateControls();
  // Made after the controls because SetConnected already calls back into them. Until this line
  // logic_ is empty, which is why the message handlers test it: messages arrive during creation
  // too.
  logic_.emplace(*this, library_, window_);
  logic_->SetConnected(false);
  return true;
}

void Win32Window::CreateControls() {
  // These strings must stay alive until the loop has run, as the table holds only pointers into
  // them.
  const std::wstring host = WideAscii(kDefaultHost);
  const std::wstring port = WideAscii(kDefaultPort);
  const std::wstring name = WideAscii(kDefaultName);
  const std::wstring command = WideAscii(kDefaultCommand);
  constexpr DWORD kLabel = WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX;
  constexpr DWORD kCheck = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;
  // Tab visits the controls in the order they are created, so the order of the rows is also the
  // tab order.
  const ControlPlace places[] = {
      {kIdLabel1, L"STATIC", L"Host", kLabel, 0, 143, 8, 22, 13, nullptr},
      {kIdLabel2, L"STATIC", L"Port", kLabel, 0, 231, 8, 20, 13, nullptr},
      {kIdLabel3, L"STATIC", L"Name", kLabel, 0, 287, 8, 27, 13, nullptr},
      {kIdLabel4, L"STATIC", L"System Messages", kLabel, 0, 8, 54, 85, 13, nullptr},
      {kIdLabel5, L"STATIC", L"Command line", kLabel, 0, 8, 168, 66, 13, nullptr},
      {kIdCheckBox1, L"BUTTON", L"Connect To Caelix", kCheck, 0, 8, 8, 129, 17, &Win32Window::checkConnect_},
      // Display only: the operator cannot change it.
      {kIdCheckBox2, L"BUTTON", L"Connected", kCheck | WS_DISABLED, 0, 8, 31, 97, 17,
       &Win32Window::checkConnected_},
      {kIdEditHost, L"EDIT", host.c_str(), kEditStyle, WS_EX_CLIENTEDGE, 143, 27, 82, 21, &Win32Window::editHost_},
      {kIdEditPort, L"EDIT", port.c_str(), kEditStyle, WS_EX_CLIENTEDGE, 231, 27, 50, 21, &Win32Window::editPort_},
      {kIdEditName, L"EDIT", name.c_str(), kEditStyle, WS_EX_CLIENTEDGE, 287, 27, 82, 21, &Win32Window::editName_},
      {kIdMemoMessages, L"EDIT", L"", kMemoStyle, WS_EX_CLIENTEDGE, 8, 73, 361, 89, &Win32Window::memo_},
      {kIdEditCommand, L"EDIT", command.c_str(), kEditStyle, WS_EX_CLIENTEDGE, 8, 187, 273, 21,
       &Win32Window::editCommand_},
      {kIdButtonSend, L"BUTTON", L"Execute", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | WS_DISABLED, 0,
       294, 185, 75, 25, &Win32Window::buttonSend_},
  };
  const auto instance = reinterpret_cast<HINSTANCE>(::GetWindowLongPtrW(window_, GWLP_HINSTANCE));
  for (const ControlPlace& place : places) {
    HWND control = ::CreateWindowExW(place.exStyle, place.windowClass, place.text, place.style, place.left,
                                     place.top, place.width, place.height, window_,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(place.id)), instance, nullptr);
    ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    if (place.member) this->*place.member = control;
    if (!place.member) GrowToCaption(control, font_, place.text, place.width, place.height);
  }
  // The message list holds as much text as the edit control can.
  ::SendMessageW(memo_, EM_SETLIMITTEXT, 0, 0);
  // Enter in the command line goes to the logic before the edit sees it.
  ::SetWindowLongPtrW(editCommand_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  // The user data is set first because CommandEditProc reads it on each message without a null
  // test. The earlier procedure is kept so that unhandled messages still reach the standard edit
  // control.
  commandEditDefault_ = reinterpret_cast<WNDPROC>(::SetWindowLongPtrW(
      editCommand_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Win32Window::CommandEditProc)));
}

void Win32Window::SetConnectionTexts(const std::wstring& host, const std::wstring& port, const std::wstring& name) {
  ::SetWindowTextW(editHost_, host.c_str());
  ::SetWindowTextW(editPort_, port.c_str());
  ::SetWindowTextW(editName_, name.c_str());
}

// BM_SETCHECK changes the mark without sending BN_CLICKED, so the handler is called directly. The
// box is set, not toggled, so it ends up checked whatever it showed before. Needs a successful
// Create.
void Win32Window::ClickConnect() {
  ::SendMessageW(checkConnect_, BM_SETCHECK, BST_CHECKED, 0);
  logic_->CheckBox1Click();
}

// Returns the program's exit code: the value given to PostQuitMessage, which is 0 here, or 1 when
// GetMessageW itself fails.
int Win32Window::Run() {
  MSG message{};
  for (;;) {
    // BOOL has three outcomes here: 0 for WM_QUIT, -1 for an error and other values for a message,
    // so it can't be tested as plain true or false.
    const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) return static_cast<int>(message.wParam);
    if (got == -1) return 1;
    // Tab moves between the controls as in a dialog.
    if (window_ && ::IsDialogMessageW(window_, &message)) continue;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}

LRESULT CALLBACK Win32Window::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Ties the window to its object as early as possible, so the later creation messages already
  // reach Handle.
  if (message == WM_NCCREATE) {
    auto* self = static_cast<Win32Window*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->window_ = window;  // before CreateWindowExW returns it
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<Win32Window*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  // Some messages, such as WM_GETMINMAXINFO, arrive before WM_NCCREATE, when no object is known
  // yet.
  if (!self) return ::DefWindowProcW(window, message, wParam, lParam);
  // The last message a window gets. Clearing both links here keeps the destructor and Run from
  // using a dead handle; the default procedure gets the parameter because window_ is already null.
  if (message == WM_NCDESTROY) {
    ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    self->window_ = nullptr;
    return ::DefWindowProcW(window, message, wParam, lParam);
  }
  return self->Handle(message, wParam, lParam);
}

LRESULT Win32Window::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  // The library's notifications.
  if (logic_ && message >= kMsgDisconnect && message <= kMsgProcess) {
    // The range test relies on the notification numbers lying together from kMsgDisconnect to
    // kMsgProcess. A new one outside that range would fall through to the default procedure.
    logic_->HandleNotification(message);
    return 0;
  }
  switch (message) {
    case WM_COMMAND:
      // BN_CLICKED is 0, a code other WM_COMMAND sources send as well, so the control's handle
      // decides. The automatic check box has already changed its mark by now, and ConnectChecked
      // returns the new state.
      if (logic_ && HIWORD(wParam) == BN_CLICKED) {
        const HWND control = reinterpret_cast<HWND>(lParam);
        if (control == checkConnect_) {
          logic_->CheckBox1Click();
          return 0;
        }
        if (control == buttonSend_) {
          logic_->ButtonSendClick();
          return 0;
        }
      }
      break;
    case WM_CLOSE:
      if (!screenshotFile_.empty()) {
        // Taken before DestroyWindow, while the window is still on the screen. The result is
        // ignored, so a failed save does not stop the close, and clearing the name limits it to
        // one attempt.
        SaveWindowPicture(window_, screenshotFile_);
        screenshotFile_.clear();
      }
      ::DestroyWindow(window_);
      return 0;
    case WM_DESTROY:
      ::PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return ::DefWindowProcW(window_, message, wParam, lParam);
}

// Sees the command edit's messages before the standard edit procedure does.
LRESULT CALLBACK Win32Window::CommandEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<Win32Window*>(::GetWindowLongPtrW(edit, GWLP_USERDATA));
  switch (message) {
    case WM_GETDLGCODE: {
      // Keep Enter from the dialog navigation, which would take it as the
      // default button's key.
      LRESULT code = ::CallWindowProcW(self->commandEditDefault_, edit, message, wParam, lParam);
      // lParam is null when the question is about the control in general, and otherwise points to
      // the key message being decided. Only Enter is claimed, so Tab still moves the focus.
      const auto* pending = reinterpret_cast<const MSG*>(lParam);
      if (pending && pending->message == WM_KEYDOWN && pending->wParam == VK_RETURN) code |= DLGC_WANTALLKEYS;
      return code;
    }
    case WM_KEYDOWN:
      // True means the logic has used the key, and the edit then never sees it. Other keys
      // continue to the standard procedure.
      if (self->logic_ && self->logic_->EditCommandKeyDown(static_cast<int>(wParam))) return 0;
      break;
    case WM_CHAR:
      // The character of Enter: already handled at its key-down, and a
      // single-line edit would only beep at it.
      if (wParam == L'\r' || wParam == L'\n') return 0;
      break;
    default:
      break;
  }
  return ::CallWindowProcW(self->commandEditDefault_, edit, message, wParam, lParam);
}

bool Win32Window::ConnectChecked() const {
  return ::SendMessageW(checkConnect_, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

std::u16string Win32Window::HostText() const { return ControlText(editHost_); }
std::u16string Win32Window::PortText() const { return ControlText(editPort_); }
std::u16string Win32Window::NameText() const { return ControlText(editName_); }
std::u16string Win32Window::CommandText() const { return ControlText(editCommand_); }

void Win32Window::SetCommandText(const std::u16string& text) { SetControlText(editCommand_, text); }

void Win32Window::SetConnectedShown(bool checked) {
  ::SendMessageW(checkConnected_, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void Win32Window::SetSendEnabled(bool enabled) { ::EnableWindow(buttonSend_, enabled ? TRUE : FALSE); }

// Moves the caret to the end and replaces the empty selection there, which inserts the line
// without rewriting the text. The FALSE keeps the insertion out of the undo buffer.
void Win32Window::AppendMessage(const std::u16string& line) {
  // Every line ends with a line break, so an empty line shows as one.
  const int end = ::GetWindowTextLengthW(memo_);
  ::SendMessageW(memo_, EM_SETSEL, static_cast<WPARAM>(end), static_cast<LPARAM>(end));
  // A multiline edit control breaks lines at the pair of carriage return and line feed, not at a
  // line feed alone.
  const std::wstring text = Wide(line) + L"\r\n";
  ::SendMessageW(memo_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
  ::SendMessageW(memo_, EM_SCROLLCARET, 0, 0);
}

void Win32Window::ClearMessages() { ::SetWindowTextW(memo_, L""); }

// Closed after the running handler has returned, as a click on the close box.
void Win32Window::CloseWindow() { ::PostMessageW(window_, WM_CLOSE, 0, 0); }

// Copies the window's rectangle, frame included, from the screen, so the window has to be showing.
// The redraw first finishes pending painting. Returns true only when the whole file was written.
bool SaveWindowPicture(HWND window, const std::wstring& file) {
  ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
  RECT frame{};
  if (!::GetWindowRect(window, &frame)) return false;
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  if (width <= 0 || height <= 0) return false;

  HDC screen = ::GetDC(nullptr);
  HDC memory = ::CreateCompatibleDC(screen);
  HBITMAP bitmap = ::CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ previous = ::SelectObject(memory, bitmap);
  ::BitBlt(memory, 0, 0, width, height, screen, frame.left, frame.top, SRCCOPY);
  ::SelectObject(memory, previous);

  // Bottom-up rows of 24-bit pixels, each row padded to four bytes.
  const uint32_t rowBytes = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
  // Padding example: a row 10 pixels wide has 30 bytes and is stored as 32, so two such rows take
  // 64.
  std::vector<uint8_t> pixels(rowBytes * static_cast<uint32_t>(height));
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  // A positive height asks for bottom-up rows, the same order the file's header declares, so the
  // pixels can be written as they come.
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  // GetDIBits requires that the bitmap is not selected into a device context, hence the restored
  // object above.
  const int rows = ::GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS);
  ::DeleteObject(bitmap);
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);
  if (rows != height) return false;

  // The 14-byte file header and the 40-byte info header. Pixels start right after them, as 24-bit
  // pictures need no colour table.
  constexpr uint32_t kHeaderBytes = 14 + 40;
  std::vector<uint8_t> out;
  out.reserve(kHeaderBytes + pixels.size());
  out.push_back('B');
  out.push_back('M');
  // Size of the whole file: 54 header bytes and 64 pixel bytes give 118.
  PutU32(out, kHeaderBytes + static_cast<uint32_t>(pixels.size()));
  PutU32(out, 0);
  PutU32(out, kHeaderBytes);
  PutU32(out, 40);
  PutU32(out, static_cast<uint32_t>(width));
  PutU32(out, static_cast<uint32_t>(height));
  PutU16(out, 1);
  PutU16(out, 24);
  PutU32(out, 0);  // BI_RGB
  PutU32(out, static_cast<uint32_t>(pixels.size()));
  PutU32(out, 3780);  // 96 dpi in pixels per metre
  PutU32(out, 3780);
  PutU32(out, 0);
  PutU32(out, 0);
  out.insert(out.end(), pixels.begin(), pixels.end());

  // CREATE_ALWAYS replaces an existing file of that name.
  HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = ::WriteFile(handle, out.data(), static_cast<DWORD>(out.size()), &written, nullptr);
  ::CloseHandle(handle);
  // A write can succeed with fewer bytes than asked for, so the count is compared too.
  return ok && written == out.size();
}

}  // namespace cxconsole
