// The console's OS calls on Windows. Paths arrive as UTF-8 and go to the
// wide-character functions.
#include <windows.h>

#include <string>

#include "console_platform.h"

namespace console_platform {
namespace {

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int length =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  if (length > 0) {
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length, nullptr,
                          nullptr);
  }
  return text;
}

}  // namespace

std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
  if (length > 0) {
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  }
  return wide;
}

bool FileExists(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

Library LoadLibraryFile(const std::string& path) {
  // A name without a folder goes through the system's search order; a path
  // loads the file it names. No error box for a file that is not a DLL.
  const UINT previous = ::SetErrorMode(SEM_FAILCRITICALERRORS);
  const HMODULE module = ::LoadLibraryW(Wide(path).c_str());
  ::SetErrorMode(previous);
  return module;
}

AnyFunction FindExport(Library library, const char* name) {
  if (!library) return nullptr;
  // void (*)() is the generic function type: any function pointer converts
  // to it and back.
  return reinterpret_cast<AnyFunction>(::GetProcAddress(static_cast<HMODULE>(library), name));
}

std::string ExecutablePath(const char* argv0) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return argv0 ? std::string(argv0) : std::string();
    if (length < buffer.size()) {
      buffer.resize(length);
      return Utf8(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace console_platform
