// The console's start-up binding, against the stand-in libraries of
// console_libs/ (each a libcxplugin.so whose functions return its number)
// and against the real libcxplugin.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "binding.h"

namespace {

namespace fs = std::filesystem;

// The bound names in binding order, as console_libs/ lists them.
const std::vector<std::string> kReferenceNames = {
#include "console_bound_names.inc"
};

constexpr int32_t kFull = 1;
constexpr int32_t kMissing = 2;
constexpr int32_t kExtra = 3;

std::vector<std::string> UnboundNames(const CxApi& api) {
  std::vector<std::string> unbound;
#define CX_COLLECT_UNBOUND(name) \
  if (api.name == nullptr) unbound.push_back(#name);
  CX_BOUND_FUNCTIONS(CX_COLLECT_UNBOUND)
#undef CX_COLLECT_UNBOUND
  return unbound;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// A scratch folder with the awkward files: one named libcxplugin.so that is
// no library, and a folder of that name.
class ScratchFolder {
 public:
  ScratchFolder() : path_(fs::temp_directory_path() / ("cx_console_binding_" + std::to_string(::getpid()))) {
    fs::remove_all(path_);
    fs::create_directories(path_ / "garbage");
    fs::create_directories(path_ / "folder" / "libcxplugin.so");
    std::ofstream(path_ / "garbage" / "libcxplugin.so") << "not a shared library\n";
  }
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  std::string Absent() const { return (path_ / "absent" / "libcxplugin.so").string(); }
  std::string Garbage() const { return (path_ / "garbage" / "libcxplugin.so").string(); }
  std::string Folder() const { return (path_ / "folder" / "libcxplugin.so").string(); }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// Works in another folder for the length of a test.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const fs::path& folder) : previous_(fs::current_path()) { fs::current_path(folder); }
  ~WorkingDirectory() { fs::current_path(previous_); }
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  fs::path previous_;
};

TEST(ConsoleBinding, BindsEveryNameOfACompleteLibrary) {
  for (const char* library : {CX_STUB_FULL, CX_STUB_EXTRA}) {
    SCOPED_TRACE(library);
    CxApi api;
    std::string error;
    EXPECT_TRUE(BindLibrary(api, error, {library, {}}));
    EXPECT_EQ(error, "");
    EXPECT_EQ(UnboundNames(api), std::vector<std::string>{});
  }
}

TEST(ConsoleBinding, ListsEveryMissingNameInBindingOrderAndBindsTheRest) {
  CxApi api;
  std::string error;
  EXPECT_FALSE(BindLibrary(api, error, {CX_STUB_MISSING, {}}));
  EXPECT_EQ(error, "Plugin error, address of \"CxShowStop, CxSystemGetInfo\" not found!");
  EXPECT_EQ(UnboundNames(api), (std::vector<std::string>{"CxShowStop", "CxSystemGetInfo"}));
  ASSERT_NE(api.CxDisconnect, nullptr);
  EXPECT_EQ(api.CxDisconnect(), kMissing);
}

// Only exact plain names bind; the message lists all of them, which also
// checks the console's table against the reference list, name by name.
TEST(ConsoleBinding, DecoratedNamesBindNothing) {
  CxApi api;
  std::string error;
  EXPECT_FALSE(BindLibrary(api, error, {CX_STUB_DECORATED, {}}));
  EXPECT_EQ(error, "Plugin error, address of \"" + Joined(kReferenceNames) + "\" not found!");
  EXPECT_EQ(UnboundNames(api), kReferenceNames);
}

// Which file is loaded: the bound CxDisconnect returns its library's number.
TEST(ConsoleBinding, LoadsTheWorkingDirectoryFileElseTheFirstExistingFallback) {
  const ScratchFolder scratch;
  const std::string notFound = "\"libcxplugin.so\" not found!";
  struct Case {
    const char* what;
    std::string workingDirectoryFile;
    std::vector<std::string> fallbackFiles;
    int32_t loaded;  // 0: nothing loaded
  };
  const Case cases[] = {
      {"present: the fallback is not looked at", CX_STUB_FULL, {CX_STUB_MISSING}, kFull},
      {"absent: the fallback", scratch.Absent(), {CX_STUB_EXTRA}, kExtra},
      {"absent: the first fallback that exists", scratch.Absent(), {scratch.Absent(), CX_STUB_FULL, CX_STUB_EXTRA},
       kFull},
      {"a folder of that name is no file", scratch.Folder(), {CX_STUB_FULL}, kFull},
      {"a failed load does not fall back", scratch.Garbage(), {CX_STUB_FULL}, 0},
      {"a failed fallback load does not go on", scratch.Absent(), {scratch.Garbage(), CX_STUB_FULL}, 0},
      {"no file at all", scratch.Absent(), {scratch.Absent()}, 0},
      {"no fallback given", scratch.Absent(), {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CxApi api;
    std::string error;
    const bool bound = BindLibrary(api, error, {c.workingDirectoryFile, c.fallbackFiles});
    if (c.loaded == 0) {
      EXPECT_FALSE(bound);
      EXPECT_EQ(error, notFound);
      EXPECT_EQ(UnboundNames(api), kReferenceNames);
    } else {
      ASSERT_TRUE(bound) << error;
      EXPECT_EQ(api.CxDisconnect(), c.loaded);
    }
  }
}

TEST(ConsoleBinding, DefaultPathsAreTheWorkingDirectoryThenBesideTheExecutable) {
  const BindPaths beside = BindPathsBeside("/opt/cx/bin/CaelixRemoteConsole");
  EXPECT_EQ(beside.workingDirectoryFile, "./libcxplugin.so");
  EXPECT_EQ(beside.fallbackFiles,
            (std::vector<std::string>{"/opt/cx/bin/libcxplugin.so", "/opt/cx/bin/../lib/libcxplugin.so"}));

  // The running executable's own folder, whatever argv[0] says.
  const BindPaths defaults = DefaultBindPaths("elsewhere/name");
  ASSERT_FALSE(defaults.fallbackFiles.empty());
  const fs::path besideTest(defaults.fallbackFiles.front());
  EXPECT_EQ(besideTest.filename(), "libcxplugin.so");
  EXPECT_TRUE(fs::equivalent(besideTest.parent_path(), CX_TEST_BINARY_DIR));

  // "./libcxplugin.so" is the file in the working directory, not a search.
  const WorkingDirectory inFull(fs::path(CX_STUB_FULL).parent_path());
  CxApi api;
  std::string error;
  ASSERT_TRUE(BindLibrary(api, error, defaults)) << error;
  EXPECT_EQ(api.CxDisconnect(), kFull);
}

TEST(ConsoleBinding, BindsTheRealLibrary) {
  CxApi api;
  std::string error;
  ASSERT_TRUE(BindLibrary(api, error, {CX_REAL_LIBRARY, {}})) << error;
  EXPECT_EQ(UnboundNames(api), std::vector<std::string>{});
  EXPECT_EQ(std::u16string(api.CxGetErrorString(0)), u"Command OK");
}

}  // namespace
