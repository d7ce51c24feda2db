// Every operating-system call of the console's binding, one implementation
// file per platform (platform_posix.cpp, platform_win32.cpp).
#pragma once

#include <string>

namespace console_platform {

using Library = void*;
// A looked-up export, to be cast to its real function type by the caller.
using AnyFunction = void (*)();

// True when path names an existing file (not a folder).
bool FileExists(const std::string& path);
// Loads the library at path, resolving every symbol now; nullptr on failure.
// There is no unload: the library stays until the process ends.
Library LoadLibraryFile(const std::string& path);
// The export of exactly this name, or nullptr.
AnyFunction FindExport(Library library, const char* name);
// The full path of the running executable, or argv0 when it cannot be read.
std::string ExecutablePath(const char* argv0);

#if defined(_WIN32)
// UTF-8 to the wide characters of the Windows functions.
std::wstring Wide(const std::string& text);
#endif

}  // namespace console_platform
