/*
 * Checks the host's emulation of the Windows library loader. A test plugin is copied under the
 * root held by ScopedHostRoot and loaded twice; the two loads share one handle. It then resolves
 * one export by name and counts references down through FreeLibrary. A second test confirms that
 * each kind of bad load leaves the matching Windows error code in GetLastError.
 */
#include <gtest/gtest.h>

#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/libraries.h"
#include "winhost/system-info.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/testing/test-files.h"
#include "winhost/text.h"

namespace winhost {
namespace {
namespace fs = std::filesystem;

TEST(Libraries, LoadFindAndFree) {
  testing::ScopedHostRoot root;
  // The engine's loader names its file with a Windows separator.
  auto folder = root.path() / "Windows" / "Temp" / "engine";
  fs::create_directories(folder);
  fs::copy_file(WINHOST_TEST_PLUGIN, folder / "sciter.dll");
  // The name is joined with a backslash here, and the second load uses the plain path, so equal
  // handles show that both spellings name one loaded module.
  HMODULE module = LoadLibraryW((FromPath(folder) + L"\\sciter.dll").c_str());
  ASSERT_TRUE(module) << GetLastError();
  HMODULE again = LoadLibraryW(FromPath(folder / "sciter.dll").c_str());
  // A repeat load returns the same handle and adds a reference, which is why FreeLibrary succeeds
  // twice below.
  EXPECT_EQ(again, module);

  auto entry = reinterpret_cast<int (*)()>(GetProcAddress(module, "WinhostTestEntry"));
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry(), 42);
  // An export the plugin lacks yields null with ERROR_PROC_NOT_FOUND, while the module itself
  // stays usable.
  EXPECT_FALSE(GetProcAddress(module, "SciterAPI"));
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

  EXPECT_TRUE(FreeLibrary(again));
  EXPECT_TRUE(FreeLibrary(module));
  // Two loads gave two references, so the third free has no module left to release.
  EXPECT_FALSE(FreeLibrary(module)) << "every reference is gone";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Libraries, LoadFailuresGiveTheWindowsCodes) {
  testing::ScopedHostRoot root;
  const auto folder = root.path() / "Windows" / "Temp";
  testing::WriteTextFile(folder / "not-a-library.dll", "MZ this is no shared object");
  testing::WriteTextFile(folder / "empty.dll", "");
  fs::create_directories(folder / "folder.dll");
  // The fault is armed for one call on refused.dll, so the loop's single load of it fails with
  // code 5, which the table expects as ERROR_ACCESS_DENIED.
  InjectFault({.operation = "LoadLibraryW", .target = (folder / "refused.dll").string(), .code = 5, .times = 1});
  testing::WriteTextFile(folder / "refused.dll", "");
  const std::pair<std::string, DWORD> cases[] = {
      {"missing.dll", ERROR_MOD_NOT_FOUND},   {"no-folder/sciter.dll", ERROR_MOD_NOT_FOUND},
      {"folder.dll", ERROR_MOD_NOT_FOUND},    {"not-a-library.dll", ERROR_BAD_EXE_FORMAT},
      {"empty.dll", ERROR_BAD_EXE_FORMAT},    {"refused.dll", ERROR_ACCESS_DENIED},
  };
  for (const auto& [name, code] : cases) {
    // Cleared so each check sees the code set by this call, not one left over from the case
    // before.
    SetLastError(0);
    EXPECT_FALSE(LoadLibraryW(FromPath(folder / name).c_str())) << name;
    EXPECT_EQ(GetLastError(), code) << name;
  }
  // An empty name is treated as a missing module.
  EXPECT_FALSE(LoadLibraryW(L""));
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

}  // namespace
}  // namespace winhost
