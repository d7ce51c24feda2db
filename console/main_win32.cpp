// CaelixRemoteConsole for Windows: binds cxplugin.dll first, then runs the
// window.
//
//   CaelixRemoteConsole [--host H] [--port P] [--name N] [--connect] [--screenshot FILE]
//
// --host, --port and --name fill the connection edits, --connect checks
// "Connect To Caelix" at start as the operator would, and --screenshot saves
// the window's picture (BMP) to FILE as it closes. A binding failure shows
// its message in a message box and ends the program with exit code 1 before
// any window exists.
#include <windows.h>

#include <shellapi.h>

#include <string>
#include <string_view>

#include "api_library.h"
#include "binding.h"
#include "console_platform.h"
#include "win32_window.h"

namespace {

constexpr wchar_t kProgram[] = L"CaelixRemoteConsole";

constexpr wchar_t kUsage[] =
    L"usage: CaelixRemoteConsole [--host H] [--port P] [--name N] [--connect] [--screenshot FILE]";

int ShowFailure(const std::wstring& message, int exitCode) {
  ::MessageBoxW(nullptr, message.c_str(), kProgram, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
  return exitCode;
}

struct Options {
  std::wstring host = L"127.0.0.1";
  std::wstring port = L"6005";
  std::wstring name = L"test";
  bool connect = false;
  std::wstring screenshot;
};

bool ParseOptions(Options& options, std::wstring& error) {
  int count = 0;
  LPWSTR* arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (!arguments) return true;
  bool ok = true;
  for (int i = 1; ok && i < count; ++i) {
    const std::wstring_view argument = arguments[i];
    std::wstring* value = nullptr;
    if (argument == L"--connect") {
      options.connect = true;
      continue;
    }
    if (argument == L"--host") value = &options.host;
    if (argument == L"--port") value = &options.port;
    if (argument == L"--name") value = &options.name;
    if (argument == L"--screenshot") value = &options.screenshot;
    if (!value) {
      error = L"unknown option " + std::wstring(argument);
      ok = false;
    } else if (i + 1 >= count) {
      error = std::wstring(argument) + L" needs a value";
      ok = false;
    } else {
      *value = arguments[++i];
    }
  }
  ::LocalFree(arguments);
  return ok;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  // The library is bound before anything else exists; a missing file or
  // function ends the program here.
  CxApi api;
  std::string bindError;
  if (!BindLibrary(api, bindError, DefaultBindPaths(nullptr))) return ShowFailure(console_platform::Wide(bindError), 1);
  cxconsole::ApiLibrary library(api);

  Options options;
  std::wstring error;
  if (!ParseOptions(options, error)) return ShowFailure(error + L"\n" + kUsage, 2);

  cxconsole::Win32Window window(library);
  if (!window.Create(instance)) return ShowFailure(L"cannot create the window", 1);
  window.SetConnectionTexts(options.host, options.port, options.name);
  window.SetScreenshotFile(options.screenshot);
  ::ShowWindow(window.handle(), show);
  ::UpdateWindow(window.handle());
  if (options.connect) window.ClickConnect();
  return window.Run();
}
