// The company folder a standard user made before the product's first elevated run, in which the
// Administrators keep other products' data and the product its own (some of it in folders of his),
// taken over by a run that is killed at a step, or stopped by what he does meanwhile. The next
// plain run finishes the takeover: every entry of theirs is at its path, byte for byte, also
// after the restart, and no takeover folder is left.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <map>
#include <ranges>
#include <string>
#include <vector>

#include "brand/folders.h"
#include "installer-kernel/app-info-holder.h"
#include "scenarios/held-calls.h"
#include "scenarios/machine-builders.h"
#include "scenarios/standard-user.h"
#include "silent-run-scenario.h"
#include "winhost/faults.h"
#include "winhost/file-security.h"
#include "winhost/files.h"
#include "winhost/environment.h"
#include "winhost/host-root.h"
#include "winhost/testing/run-program.h"
#include "winhost/testing/test-files.h"

namespace Scenarios {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

fs::path TakenCompanyDir() { return GetProgramDataDir().parent_path(); }
fs::path HisBackupFolder() { return GetProgramDataDir() / "Backup" / "mine"; }

class CompanyFolderTakeover : public SilentRunScenario {
 protected:
  CompanyFolderTakeover() { Seed(); }

  // His company folder (with a file of his) holding another product's folder, his "Other2" with
  // another product's database, and the installed product whose backups include his "mine" with
  // an older version's backups.
  static void Seed() {
    EXPECT_TRUE(WriteFileAsStandardUser(TakenCompanyDir() / "his.txt", "his"));
    EXPECT_TRUE(MakeFolderAsStandardUser(TakenCompanyDir() / "Other2"));
    SeedInstalledProduct({.launch_app = false});
    EXPECT_TRUE(MakeFolderAsStandardUser(HisBackupFolder()));
    for (const auto& [path, text] : kAdministratorsFiles) winhost::testing::WriteTextFile(TakenCompanyDir() / path, text);
  }

  // The Administrators' files as they are now, by path in the company folder.
  static std::map<std::string, std::string> AdministratorsFiles() {
    std::map<std::string, std::string> files;
    for (const auto& path : kAdministratorsFiles | std::views::keys) {
      std::error_code error;
      if (fs::is_regular_file(TakenCompanyDir() / path, error)) {
        files[path] = winhost::testing::ReadTextFile(TakenCompanyDir() / path);
      }
    }
    return files;
  }

  // The takeover folders left anywhere in ProgramData.
  static std::vector<fs::path> TakeoverFolders() {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(TakenCompanyDir().parent_path())) {
      if (entry.path().filename().string().find(".takeover-") != std::string::npos) found.push_back(entry.path());
    }
    return found;
  }

  static bool IsTheAdministrators(const fs::path& folder) {
    const auto security = winhost::GetEntrySecurity(folder);
    return security && security->exists && security->owned_by_administrator && security->protected_rights;
  }

  static bool TakenOver() {
    return TakeoverFolders().empty() && IsTheAdministrators(TakenCompanyDir()) && IsTheAdministrators(HisBackupFolder());
  }

  static void Reboot() {
    const auto reboot = winhost::testing::RunCommand(std::string(WINHOST_TOOL) + " reboot");
    EXPECT_EQ(reboot.status, 0) << reboot.output;
  }

  // A plain run finishes what was left: theirs at its path, after the restart too, the record the
  // same installation's, no takeover folder, his file kept.
  void ExpectAPlainRunFinishes() {
    const auto run = Run({"--silent"});
    EXPECT_EQ(run.exit_code, 1) << run.log;  // the latest version is installed
    EXPECT_TRUE(TakenOver()) << run.log;
    EXPECT_THAT(TakeoverFolders(), IsEmpty());
    EXPECT_EQ(AdministratorsFiles(), kAdministratorsFilesByPath);
    const auto record = InstallerKernel::AppInfoHolder().Get();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->install_id, InstalledProduct().install_id);
    EXPECT_EQ(winhost::testing::ReadTextFile(TakenCompanyDir() / "his.txt"), "his");
    Reboot();
    EXPECT_EQ(AdministratorsFiles(), kAdministratorsFilesByPath) << "after the restart";
  }

  static inline const std::vector<std::pair<std::string, std::string>> kAdministratorsFiles = {
      {"Other/license.dat", "license"},
      {"Other/db/store.db", "store"},
      {"Other2/db/store.db", "store 2"},
      {"Gearwise/Backup/Backup 1/driver.inf", "driver"},
      {"Gearwise/Backup/mine/Backup 2/driver2.inf", "driver 2"},
  };
  static inline const std::map<std::string, std::string> kAdministratorsFilesByPath{kAdministratorsFiles.begin(),
                                                                                    kAdministratorsFiles.end()};
};

// A kill (a power cut) at each call of the two takeovers (the company folder, his folder among the
// backups) that changes something: each move, rename into place and removal; the state between
// two such calls is the state a kill at any call in between leaves. 16 killed runs, each on a fresh
// machine and followed by a plain run and a restart (20 s under the sanitizers alone, 150 s on a
// busy machine).
TEST_F(CompanyFolderTakeover, KilledAtEachStepIsFinishedByThePlainRunAfter) {
  int kills = 0;
  for (const char* operation : {"SetFileInformationByHandle:FileRenameInfo", "SetFileInformationByHandle"}) {
    bool past = false;
    for (int skip = 0; !past && !HasFailure(); ++skip) {
      SCOPED_TRACE(std::string(operation) + " after " + std::to_string(skip));
      winhost::testing::ScopedHostRoot machine;
      server.RegisterWithHost();
      Seed();
      HoldAt(operation, std::nullopt, skip);
      const auto killed = RunKilledAtHeldCall({"--silent"});
      past = !killed.killed || TakenOver();
      if (!past) {
        ++kills;
        ExpectAPlainRunFinishes();
      }
    }
  }
  winhost::UseHostRoot(root.path());
  EXPECT_GE(kills, 11);  // at least each step of the two takeovers
}

// Paused at the rename into place, he makes his company folder again and a program holds his file
// in it: the run stops naming the takeover folder; once the program lets go, a plain run finishes.
TEST_F(CompanyFolderTakeover, HisFolderMadeAgainAtTheRenameAndHeldIsFinishedOnceLetGo) {
  const std::string rename = "SetFileInformationByHandle:FileRenameInfo";
  // The rename into place comes after the moves of his folder's entries.
  const auto entries = std::distance(fs::directory_iterator(TakenCompanyDir()), fs::directory_iterator());
  winhost::InjectFault({.operation = rename, .times = 1, .skip = static_cast<int>(entries), .pause = true});
  bool reached = false;
  winhost::testing::ProgramRunOptions options;
  options.environment = {{"BREVION_LOG_LEVEL", "debug"}};
  options.dump = false;
  options.kill_when = [&] {
    if (reached || !winhost::WaitForPausedCall(rename, std::chrono::milliseconds(0))) return false;
    reached = true;
    EXPECT_FALSE(fs::exists(TakenCompanyDir()));
    EXPECT_TRUE(WriteFileAsStandardUser(TakenCompanyDir() / "held.txt", "held"));
    winhost::LockPath(TakenCompanyDir() / "held.txt");
    winhost::ReleasePausedCalls(rename);
    return false;
  };
  const auto run = RunSetup({"--silent"}, options);
  ASSERT_TRUE(reached);

  EXPECT_EQ(run.exit_code, 1) << run.log;
  ASSERT_EQ(TakeoverFolders().size(), 1u);
  EXPECT_THAT(PrivateLogText(), HasSubstr("held.txt is held open by a program (Windows error 32: The process cannot access "
                                    "the file because it is being used by another process) while securing the folder " +
                                    TakeoverFolders().front().string() +
                                    ". Close the program that holds it, then run setup again."));

  winhost::UnlockPath(TakenCompanyDir() / "held.txt");
  ExpectAPlainRunFinishes();
  EXPECT_EQ(winhost::testing::ReadTextFile(TakenCompanyDir() / "held.txt"), "held");
}

}  // namespace
}  // namespace Scenarios
