/*
 * Tests Options, which holds the install folder and two flags. The default folder comes from the
 * simulated host root. On a 32-bit machine it falls back to the Program Files folder lookup, and
 * the folder stays empty and an error is logged when that lookup also fails. SetInstallDir appends
 * company and product unless the chosen folder already names one of them, and refuses names
 * outside the ANSI code page, keeping the old value. Setters log their values. One test has a
 * worker thread read while the main thread writes, and checks that every read is a whole value.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "common_helpers/text.h"
#include "logging/testing/log-capture.h"
#include "installer-kernel/options.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/profile.h"
#include "winhost/testing/scoped-host-root.h"

namespace InstallerKernel {
namespace {
namespace fs = std::filesystem;

TEST(Options, DefaultsToNativeProgramFilesWithCompanyAndProduct) {
  winhost::testing::ScopedHostRoot root;
  Logging::testing::LogCapture log{Logging::testing::kWithOperationPattern};
  Options options;
  // On a 64-bit machine the native Program Files folder is used, without the program_files_dir
  // debug line.
  EXPECT_EQ(WStringToPath(options.GetInstallDir()), root.path() / "Program Files" / "Quenmark" / "Gearwise");
  EXPECT_TRUE(options.GetCreateDesktopShortcut());
  EXPECT_TRUE(options.GetLaunchApp());
  EXPECT_FALSE(log.Contains("program_files_dir="));
}

TEST(Options, WithoutProgramW6432TheProgramFilesFolderIsTaken) {
  winhost::testing::ScopedHostRoot root;
  auto os = winhost::GetOsVersionInfo();
  os.is_64bit = false;  // a 32-bit machine has no "ProgramW6432"
  winhost::SetOsVersionInfo(os);
  Logging::testing::LogCapture log{Logging::testing::kWithOperationPattern};
  Options options;
  EXPECT_EQ(WStringToPath(options.GetInstallDir()), root.path() / "Program Files" / "Quenmark" / "Gearwise");
  // The fallback path logs the folder it found.
  EXPECT_TRUE(log.Contains("[debug] [InitInstallDir] program_files_dir=" + (root.path() / "Program Files").string()));
}

TEST(Options, BothSourcesFailingLeaveTheFolderEmpty) {
  winhost::testing::ScopedHostRoot root;
  auto os = winhost::GetOsVersionInfo();
  os.is_64bit = false;
  winhost::SetOsVersionInfo(os);
  // The lookup with this argument fails, so both sources fail.
  winhost::InjectFault({"SHGetFolderPathW", "38", winhost::E_ACCESSDENIED});
  Logging::testing::LogCapture log{Logging::testing::kWithOperationPattern};
  Options options;
  EXPECT_EQ(options.GetInstallDir(), L"");
  EXPECT_TRUE(log.Contains("[error] [InitInstallDir] failed to init install dir. error="));
}

TEST(Options, ChosenFolderIsCompletedUnlessItNamesCompanyOrProduct) {
  winhost::testing::ScopedHostRoot root;
  // "QUENMARK" matches the company regardless of case, so only "Gearwise" is added, and "gearwise"
  // ends the path already. "Quenmark/" ends in an empty component, so the full suffix is appended.
  // "Quenmarks" is not a match. An empty choice becomes the relative "Quenmark/Gearwise".
  const std::vector<std::pair<std::wstring, std::wstring>> cases = {
      {L"/d/Apps", L"/d/Apps/Quenmark/Gearwise"},
      {L"/d/Apps/QUENMARK", L"/d/Apps/QUENMARK/Gearwise"},
      {L"/d/Apps/gearwise", L"/d/Apps/gearwise"},
      {L"/d/Apps/Quenmark/Gearwise", L"/d/Apps/Quenmark/Gearwise"},
      {L"/d/Apps/Quenmark/", L"/d/Apps/Quenmark/Quenmark/Gearwise"},
      {L"/d/Apps/Quenmarks", L"/d/Apps/Quenmarks/Quenmark/Gearwise"},
      {L"/d/Caf\u00e9", L"/d/Caf\u00e9/Quenmark/Gearwise"},
      {L"", L"Quenmark/Gearwise"},
  };
  // A single Options serves every case, since each SetInstallDir replaces the previous folder.
  Options options;
  for (const auto& [chosen, expected] : cases) {
    options.SetInstallDir(chosen);
    EXPECT_EQ(options.GetInstallDir(), expected);
  }
}

TEST(Options, NameOutsideTheAnsiCodePageKeepsTheOldFolder) {
  winhost::testing::ScopedHostRoot root;
  Options options;
  options.SetInstallDir(L"/d/Apps");
  // Cyrillic letters are outside the ANSI code page. The call throws std::system_error, and the
  // previously completed folder stays.
  EXPECT_THROW(options.SetInstallDir(L"/d/\u041f\u0440\u043e\u0433"), std::system_error);
  EXPECT_EQ(options.GetInstallDir(), L"/d/Apps/Quenmark/Gearwise");
}

TEST(Options, FlagsAreStoredAndLogged) {
  winhost::testing::ScopedHostRoot root;
  Logging::testing::LogCapture log{Logging::testing::kWithOperationPattern};
  Options options;
  options.SetCreateDesktopShortcut(false);
  options.SetLaunchApp(false);
  EXPECT_FALSE(options.GetCreateDesktopShortcut());
  EXPECT_FALSE(options.GetLaunchApp());
  // Each log line ends at "\n", so "create=false" can't be a prefix of a longer value.
  EXPECT_TRUE(log.Contains("[debug] [SetCreateDesktopShortcut] create=false\n"));
  EXPECT_TRUE(log.Contains("[debug] [SetLaunchApp] launch=false\n"));
  options.SetInstallDir(L"/d/Apps");
  EXPECT_TRUE(log.Contains("[debug] [SetInstallDir] install_dir=/d/Apps\n"));
}

// The pages write the options on the main thread while an action reads them on the worker.
TEST(Options, ReadsOnTheWorkerSeeWholeValues) {
  winhost::testing::ScopedHostRoot root;
  Options options;
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  // The worker may see "/a" completed to "/a/Quenmark/Gearwise", "/b/Gearwise" kept as chosen, or
  // the default (which contains "Program Files") before the first set. Anything else counts as
  // bad.
  std::thread worker([&] {
    while (!done) {
      const auto dir = options.GetInstallDir();
      if (dir != L"/a/Quenmark/Gearwise" && dir != L"/b/Gearwise" && dir.find(L"Program Files") == std::wstring::npos) ++bad;
      options.GetLaunchApp();
    }
  });
  for (int i = 0; i < 300; ++i) {
    options.SetInstallDir(i % 2 ? L"/a" : L"/b/Gearwise");
    // i % 2 converts to bool, so the flag alternates with the folder.
    options.SetLaunchApp(i % 2);
  }
  done = true;
  worker.join();
  EXPECT_EQ(bad, 0);
}

}  // namespace
}  // namespace InstallerKernel
