// The console's OS calls on POSIX systems with /proc (Linux).
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include "console_platform.h"

namespace console_platform {

bool FileExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

Library LoadLibraryFile(const std::string& path) {
  // dlopen searches the library path for a name without a slash; a file
  // path is always opened as the file it names.
  const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  return ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
}

AnyFunction FindExport(Library library, const char* name) {
  // POSIX guarantees that a dlsym result converts to a function pointer.
  return library ? reinterpret_cast<AnyFunction>(::dlsym(library, name)) : nullptr;
}

std::string ExecutablePath(const char* argv0) {
  std::array<char, 4096> buffer{};
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (length > 0 && static_cast<std::size_t>(length) < buffer.size()) {
    return std::string(buffer.data(), static_cast<std::size_t>(length));
  }
  return argv0 ? std::string(argv0) : std::string();
}

}  // namespace console_platform
