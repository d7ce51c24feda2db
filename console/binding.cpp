#include "binding.h"

#include <type_traits>

#include "console_platform.h"

namespace {

#ifdef _WIN32
constexpr const char* kLibraryFile = "cxplugin.dll";
// Where the library lives on a development machine when the working
// directory holds none.
constexpr const char* kWindowsFallbackFile = "s:\\cx\\software\\samples\\common\\release\\cxplugin.dll";
#else
constexpr const char* kLibraryFile = "libcxplugin.so";
#endif

// Stores a looked-up address into one member of CxApi, at that member's type.
using Store = void (*)(CxApi& api, console_platform::AnyFunction function);

template <auto Member>
void StoreInto(CxApi& api, console_platform::AnyFunction function) {
  using Pointer = std::remove_reference_t<decltype(api.*Member)>;
  api.*Member = reinterpret_cast<Pointer>(function);
}

struct BoundName {
  const char* name;
  Store store;
};

constexpr BoundName kBoundNames[] = {
#define CX_BOUND_ENTRY(name) {#name, &StoreInto<&CxApi::name>},
    CX_BOUND_FUNCTIONS(CX_BOUND_ENTRY)
#undef CX_BOUND_ENTRY
};

// The file to load: the working-directory file if it exists, else the first
// existing fallback; empty when there is none.
std::string ChooseLibraryFile(const BindPaths& paths) {
  if (console_platform::FileExists(paths.workingDirectoryFile)) return paths.workingDirectoryFile;
  for (const std::string& fallback : paths.fallbackFiles) {
    if (console_platform::FileExists(fallback)) return fallback;
  }
  return {};
}

}  // namespace

BindPaths BindPathsBeside(const std::string& executablePath) {
  const std::size_t slash = executablePath.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : executablePath.substr(0, slash);
  return {std::string("./") + kLibraryFile,
          {folder + "/" + kLibraryFile, folder + "/../lib/" + kLibraryFile}};
}

#ifdef _WIN32
// The bare name: when the file exists in the working directory, the system's
// library search order decides which file is loaded.
BindPaths DefaultBindPaths(const char*) { return {kLibraryFile, {kWindowsFallbackFile}}; }
#else
BindPaths DefaultBindPaths(const char* argv0) { return BindPathsBeside(console_platform::ExecutablePath(argv0)); }
#endif

bool BindLibrary(CxApi& api, std::string& errorMessage, const BindPaths& paths) {
  const std::string file = ChooseLibraryFile(paths);
  const console_platform::Library library = file.empty() ? nullptr : console_platform::LoadLibraryFile(file);
  if (!library) {
    errorMessage = std::string("\"") + kLibraryFile + "\" not found!";
    return false;
  }

  // Every name is looked up before failing, so the message lists them all.
  std::string missing;
  for (const BoundName& bound : kBoundNames) {
    const console_platform::AnyFunction function = console_platform::FindExport(library, bound.name);
    bound.store(api, function);
    if (function) continue;
    if (!missing.empty()) missing += ", ";
    missing += bound.name;
  }
  if (!missing.empty()) {
    errorMessage = "Plugin error, address of \"" + missing + "\" not found!";
    return false;
  }
  return true;
}
