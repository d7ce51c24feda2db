// Drives CaelixRemoteConsole.exe from outside, as an operator would, under
// the same Windows (Wine): starts it in a given working directory, finds its
// windows by process, reads control texts and states, clicks and types.
//
//   console_probe session CONSOLE_EXE WORKDIR PORT
//       The window against cxsim on PORT. A line "SIM <control line>" on
//       standard output asks the driver to write that line to cxsim.
//   console_probe bindfail CONSOLE_EXE WORKDIR none|missing
//       The binding failure of the case: its message box text, no console
//       window, a non-zero exit code.
//
// Prints "FAIL: ..." and exits with 1 at the first failed check; the
// console is ended with it. The last line is "PROBE EXIT <status>". Every
// wait has a time limit.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr wchar_t kTitle[] = L"Caelix Remote Conosle";
constexpr DWORD kStartMs = 30000;  // a first Wine start can be slow
constexpr DWORD kPatienceMs = 15000;

PROCESS_INFORMATION g_console{};

std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : (c == L'\r' ? 'r' : c == L'\n' ? 'n' : '?'));
  return out;
}

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// The last line: the probe's status, for drivers that cannot see its exit
// code (it may run under another program).
[[noreturn]] void Finish(int status) {
  Say("PROBE EXIT " + std::to_string(status));
  std::exit(status);
}

[[noreturn]] void Fail(const std::string& what) {
  Say("FAIL: " + what);
  if (g_console.hProcess) {
    ::TerminateProcess(g_console.hProcess, 99);
    ::WaitForSingleObject(g_console.hProcess, 5000);
  }
  Finish(1);
}

void Check(bool condition, const std::string& what) {
  if (!condition) Fail(what);
}

// Polls until ready() holds; false when limitMs passed first.
bool WaitFor(const std::function<bool()>& ready, DWORD limitMs) {
  const ULONGLONG end = ::GetTickCount64() + limitMs;
  for (;;) {
    if (ready()) return true;
    if (::GetTickCount64() >= end) return false;
    ::Sleep(50);
  }
}

// A Unix path (from the driver) as Wine's Z: drive path.
std::wstring WindowsPath(std::wstring path) {
  if (!path.empty() && path[0] == L'/') path = L"Z:" + path;
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  return path;
}

void StartConsole(const std::wstring& exe, const std::wstring& workdir) {
  std::wstring commandLine = L"\"" + exe + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (!::CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, workdir.c_str(),
                        &startup, &g_console)) {
    Fail("cannot start the console: error " + std::to_string(::GetLastError()));
  }
}

struct WindowSearch {
  DWORD process;
  std::vector<HWND> found;
};

BOOL CALLBACK CollectConsoleWindow(HWND window, LPARAM parameter) {
  auto* search = reinterpret_cast<WindowSearch*>(parameter);
  DWORD process = 0;
  ::GetWindowThreadProcessId(window, &process);
  if (process == search->process && ::IsWindowVisible(window)) search->found.push_back(window);
  return TRUE;
}

std::vector<HWND> ConsoleTopWindows() {
  WindowSearch search{g_console.dwProcessId, {}};
  ::EnumWindows(&CollectConsoleWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  ::GetClassNameW(window, name, 64);
  return name;
}

// A control's text through its window procedure (edits keep theirs there).
std::wstring TextOf(HWND window) {
  DWORD_PTR length = 0;
  if (!::SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) {
    Fail("no answer to WM_GETTEXTLENGTH");
  }
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  ::SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG,
                        5000, &copied);
  text.resize(copied);
  return text;
}

void SetText(HWND window, const wchar_t* text) {
  DWORD_PTR result = 0;
  Check(::SendMessageTimeoutW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000,
                              &result) != 0,
        "WM_SETTEXT");
}

bool Checked(HWND button) {
  DWORD_PTR state = 0;
  ::SendMessageTimeoutW(button, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 5000, &state);
  return state == BST_CHECKED;
}

// Posted, so that a click whose handler blocks (a connect) does not stall
// the probe.
void Click(HWND button) { ::PostMessageW(button, BM_CLICK, 0, 0); }

void PressEnter(HWND edit) {
  ::PostMessageW(edit, WM_KEYDOWN, VK_RETURN, 0x001C0001);
  ::PostMessageW(edit, WM_CHAR, L'\r', 0x001C0001);
  ::PostMessageW(edit, WM_KEYUP, VK_RETURN, 0xC01C0001);
}

bool ConsoleEnded(DWORD limitMs) { return ::WaitForSingleObject(g_console.hProcess, limitMs) == WAIT_OBJECT_0; }

DWORD ExitCode() {
  DWORD code = 0;
  ::GetExitCodeProcess(g_console.hProcess, &code);
  return code;
}

HWND MainWindow() {
  for (HWND window : ConsoleTopWindows()) {
    wchar_t title[64] = {};
    ::GetWindowTextW(window, title, 64);
    if (std::wcscmp(title, kTitle) == 0) return window;
  }
  return nullptr;
}

// The controls by identifier, in the order of the form's table.
enum : int {
  kLabel1 = 101, kLabel2, kLabel3, kLabel4, kLabel5, kCheckBox1, kCheckBox2,
  kEditHost, kEditPort, kEditName, kMemo, kEditCommand, kButtonSend,
};

struct Expected {
  int id;
  const wchar_t* windowClass;
  int left, top, width, height;
  const wchar_t* text;
  bool enabled;
  int checked;  // -1: not a check box
};

// Labels may grow beyond their size where the font is wider than Tahoma.
bool IsLabel(const Expected& e) { return e.id >= kLabel1 && e.id <= kLabel5; }

constexpr Expected kForm[] = {
    {kLabel1, L"Static", 143, 8, 22, 13, L"Host", true, -1},
    {kLabel2, L"Static", 231, 8, 20, 13, L"Port", true, -1},
    {kLabel3, L"Static", 287, 8, 27, 13, L"Name", true, -1},
    {kLabel4, L"Static", 8, 54, 85, 13, L"System Messages", true, -1},
    {kLabel5, L"Static", 8, 168, 66, 13, L"Command line", true, -1},
    {kCheckBox1, L"Button", 8, 8, 129, 17, L"Connect To Caelix", true, 0},
    {kCheckBox2, L"Button", 8, 31, 97, 17, L"Connected", false, 0},
    {kEditHost, L"Edit", 143, 27, 82, 21, L"127.0.0.1", true, -1},
    {kEditPort, L"Edit", 231, 27, 50, 21, L"6005", true, -1},
    {kEditName, L"Edit", 287, 27, 82, 21, L"test", true, -1},
    {kMemo, L"Edit", 8, 73, 361, 89, L"", true, -1},
    {kEditCommand, L"Edit", 8, 187, 273, 21, L"show close", true, -1},
    {kButtonSend, L"Button", 294, 185, 75, 25, L"Execute", false, -1},
};

void CheckForm(HWND form) {
  RECT client{};
  ::GetClientRect(form, &client);
  Check(client.right == 379 && client.bottom == 227,
        "client area " + std::to_string(client.right) + "x" + std::to_string(client.bottom) + ", not 379x227");
  for (const Expected& e : kForm) {
    const std::string name = "control " + std::to_string(e.id) + " (" + Narrow(e.text) + ")";
    HWND control = ::GetDlgItem(form, e.id);
    Check(control != nullptr, name + " missing");
    Check(_wcsicmp(ClassOf(control).c_str(), e.windowClass) == 0, name + " is a " + Narrow(ClassOf(control)));
    RECT place{};
    ::GetWindowRect(control, &place);
    ::MapWindowPoints(nullptr, form, reinterpret_cast<POINT*>(&place), 2);
    const int width = place.right - place.left;
    const int height = place.bottom - place.top;
    const bool sized = IsLabel(e) ? width >= e.width && height >= e.height : width == e.width && height == e.height;
    Check(place.left == e.left && place.top == e.top && sized,
          name + " at " + std::to_string(place.left) + "," + std::to_string(place.top) + " size " +
              std::to_string(place.right - place.left) + "x" + std::to_string(place.bottom - place.top));
    Check(TextOf(control) == e.text, name + " reads \"" + Narrow(TextOf(control)) + "\"");
    Check((::IsWindowEnabled(control) != FALSE) == e.enabled, name + (e.enabled ? " disabled" : " enabled"));
    if (e.checked >= 0) Check(Checked(control) == (e.checked == 1), name + " check mark");
  }
  const LONG memoStyle = ::GetWindowLongW(::GetDlgItem(form, kMemo), GWL_STYLE);
  Check((memoStyle & ES_MULTILINE) && (memoStyle & WS_VSCROLL) && (memoStyle & WS_HSCROLL),
        "the message list is not a multi-line edit with both scroll bars");
  const LONG checkStyle = ::GetWindowLongW(::GetDlgItem(form, kCheckBox1), GWL_STYLE) & BS_TYPEMASK;
  Check(checkStyle == BS_AUTOCHECKBOX, "\"Connect To Caelix\" is not a check box");

  // The form's own background, in a spot no control covers, is the button
  // face colour.
  POINT spot{200, 60};
  ::ClientToScreen(form, &spot);
  const COLORREF face = ::GetSysColor(COLOR_BTNFACE);
  COLORREF seen = CLR_INVALID;
  const bool painted = WaitFor(
      [&] {
        HDC screen = ::GetDC(nullptr);
        seen = ::GetPixel(screen, spot.x, spot.y);
        ::ReleaseDC(nullptr, screen);
        return seen == face;
      },
      5000);
  Check(painted, "background colour " + std::to_string(seen) + ", button face is " + std::to_string(face));
}

std::wstring Memo(HWND form) { return TextOf(::GetDlgItem(form, kMemo)); }

bool MemoHas(HWND form, const std::wstring& line) { return Memo(form).find(line + L"\r\n") != std::wstring::npos; }

void WaitConnected(HWND form, bool connected, const std::string& when) {
  HWND shown = ::GetDlgItem(form, kCheckBox2);
  HWND send = ::GetDlgItem(form, kButtonSend);
  Check(WaitFor([&] { return Checked(shown) == connected && (::IsWindowEnabled(send) != FALSE) == connected; },
                kPatienceMs),
        when + ": \"Connected\" and \"Execute\" do not show " + (connected ? "connected" : "not connected"));
}

std::wstring BoxText(HWND box);

int Session(const std::wstring& exe, const std::wstring& workdir, const std::wstring& port) {
  StartConsole(exe, workdir);
  HWND form = nullptr;
  HWND box = nullptr;
  WaitFor(
      [&] {
        for (HWND window : ConsoleTopWindows()) {
          if (ClassOf(window) == L"#32770") box = window;
        }
        form = MainWindow();
        return form != nullptr || box != nullptr || ConsoleEnded(0);
      },
      kStartMs);
  if (box) Fail("the console shows a message box: " + Narrow(BoxText(box)));
  Check(form != nullptr, "no console window");
  CheckForm(form);
  Say("form as designed");

  HWND command = ::GetDlgItem(form, kEditCommand);
  HWND connect = ::GetDlgItem(form, kCheckBox1);
  // Not connected: Enter sends nothing and the text stays.
  PressEnter(command);
  ::Sleep(500);
  Check(TextOf(command) == L"show close", "Enter while not connected changed the command line");

  SetText(::GetDlgItem(form, kEditPort), port.c_str());
  Click(connect);
  WaitConnected(form, true, "after the connect click");
  Say("connected");

  Say("SIM msg all Hello from cxsim");
  Check(WaitFor([&] { return MemoHas(form, L"Hello from cxsim"); }, kPatienceMs),
        "the server's message is not in the list: \"" + Narrow(Memo(form)) + "\"");
  Say("message shown");

  // "Execute" sends the command line (cxsim answers a free text with a
  // system message echoing it) and empties it.
  Click(::GetDlgItem(form, kButtonSend));
  Check(WaitFor([&] { return MemoHas(form, L"show close"); }, kPatienceMs),
        "no echo of the executed command: \"" + Narrow(Memo(form)) + "\"");
  Check(TextOf(command).empty(), "the command line is not empty after Execute");
  SetText(command, L"hello dome");
  PressEnter(command);
  Check(WaitFor([&] { return MemoHas(form, L"hello dome"); }, kPatienceMs),
        "no echo of the command sent by Enter: \"" + Narrow(Memo(form)) + "\"");
  Check(TextOf(command).empty(), "the command line is not empty after Enter");
  Say("commands sent");

  Say("SIM cmd all CLEAR");
  Check(WaitFor([&] { return Memo(form).empty(); }, kPatienceMs), "\"CLEAR\" left the list: " + Narrow(Memo(form)));
  Say("list cleared");

  // Unchecking disconnects; the window follows the library's disconnect
  // message. Checking again connects and registers anew.
  Click(connect);
  WaitConnected(form, false, "after unchecking");
  Check(!Checked(connect), "\"Connect To Caelix\" checked after the uncheck click");
  Click(connect);
  WaitConnected(form, true, "after checking again");
  Say("reconnected");

  Say("SIM cmd all show close");
  Say("SIM msg all after the unknown command");
  Check(WaitFor([&] { return MemoHas(form, L"after the unknown command"); }, kPatienceMs),
        "no message after the unknown command: \"" + Narrow(Memo(form)) + "\"");
  Say("SIM cmd all Close");
  Check(ConsoleEnded(kPatienceMs), "\"Close\" did not end the console");
  Check(ExitCode() == 0, "exit code " + std::to_string(ExitCode()) + " after \"Close\"");
  Say("closed");
  return 0;
}

// The text of a message box: its longest static (the icon's static has none).
BOOL CALLBACK KeepLongestStatic(HWND child, LPARAM parameter) {
  auto* longest = reinterpret_cast<std::wstring*>(parameter);
  if (_wcsicmp(ClassOf(child).c_str(), L"Static") == 0) {
    const std::wstring text = TextOf(child);
    if (text.size() > longest->size()) *longest = text;
  }
  return TRUE;
}

std::wstring BoxText(HWND box) {
  std::wstring text;
  ::EnumChildWindows(box, &KeepLongestStatic, reinterpret_cast<LPARAM>(&text));
  return text;
}

int BindFailure(const std::wstring& exe, const std::wstring& workdir, const std::wstring& form) {
  const wchar_t* expected = nullptr;
  if (form == L"none") expected = L"\"cxplugin.dll\" not found!";
  if (form == L"missing") expected = L"Plugin error, address of \"CxShowStop, CxSystemGetInfo\" not found!";
  Check(expected != nullptr, "unknown case " + Narrow(form));

  StartConsole(exe, workdir);
  HWND box = nullptr;
  bool formSeen = false;
  WaitFor(
      [&] {
        for (HWND window : ConsoleTopWindows()) {
          if (ClassOf(window) == L"#32770") box = window;
          if (MainWindow()) formSeen = true;
        }
        return box != nullptr || formSeen || ConsoleEnded(0);
      },
      kStartMs);
  Check(!formSeen, "the console window appeared");
  Check(box != nullptr, "no message box");
  const std::wstring text = BoxText(box);
  Check(text == expected, "message box reads \"" + Narrow(text) + "\"");
  Say("message box: " + Narrow(text));
  ::PostMessageW(box, WM_COMMAND, IDOK, 0);
  Check(ConsoleEnded(kPatienceMs), "the console did not end after its message box");
  Check(!formSeen && MainWindow() == nullptr, "the console window appeared");
  Check(ExitCode() != 0, "exit code 0 after a binding failure");
  Say("ended with exit code " + std::to_string(ExitCode()));
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 5) {
    Say("usage: console_probe session|bindfail CONSOLE_EXE WORKDIR PORT|CASE");
    Finish(2);
  }
  const std::wstring mode = argv[1];
  const std::wstring exe = WindowsPath(argv[2]);
  const std::wstring workdir = WindowsPath(argv[3]);
  int result = 2;
  if (mode == L"session") result = Session(exe, workdir, argv[4]);
  if (mode == L"bindfail") result = BindFailure(exe, workdir, argv[4]);
  if (g_console.hProcess) {
    if (!ConsoleEnded(0)) ::TerminateProcess(g_console.hProcess, 99);
    ::CloseHandle(g_console.hThread);
    ::CloseHandle(g_console.hProcess);
  }
  Finish(result);
}
