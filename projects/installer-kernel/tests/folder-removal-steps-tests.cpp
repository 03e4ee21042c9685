/*
 * Tests BaseAction's folder removal. RemoveDir deletes what it can, schedules files in use and
 * their parent folders for deletion at restart, and refuses machine folders and paths reached
 * through links. Each test runs under a ScopedHostRoot, captures the log, and reads the pending
 * restart operations through winhost; an external tool's reboot command plays the restart by
 * running them. Faults injected into named winhost calls drive the failure logging, and the
 * data-folder removers are checked to take the company folder only once nothing else is in it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common_helpers/folders.h"
#include "common_helpers/text.h"
#include "installer-kernel/base-action.h"
#include "logging/logging-setup.h"
#include "logging/testing/log-capture.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/files.h"
#include "winhost/folders.h"
#include "winhost/links.h"
#include "winhost/directories.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/testing/standard-user.h"
#include "winhost/testing/test-files.h"

namespace InstallerKernel {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using winhost::testing::WriteTextFile;

class FolderRemoval : public ::testing::Test {
 protected:
  // Converts the pending restart deletions to UTF-8 in the order winhost returns them, so tests
  // can compare the exact scheduling order.
  std::vector<std::string> PendingReboot() const {
    std::vector<std::string> paths;
    for (const auto& path : winhost::GetPendingRebootOperations()) paths.push_back(PathToUtf8(WStringToPath(path)));
    return paths;
  }

  // root_ is declared before the path members because members are initialised in declaration
  // order, and program_files_x86_ and dir_ are built from root_.path().
  winhost::testing::ScopedHostRoot root_;
  Logging::testing::LogCapture log_;
  ActionContext context_;
  // action_ follows context_ for the same reason: it is constructed with context_.
  BaseAction action_{context_};
  const fs::path program_files_x86_ = root_.path() / "Program Files (x86)";
  const fs::path dir_ = root_.path() / "Program Files" / "Quenmark" / "Gearwise";
};

TEST_F(FolderRemoval, FileInUseIsLeftForTheRebootAfterEverythingElseIsDeleted) {
  WriteTextFile(dir_ / "top.txt", "x");
  WriteTextFile(dir_ / "c" / "other.txt", "x");
  WriteTextFile(dir_ / "a" / "b" / "file", "in use");
  fs::create_directories(dir_ / "a" / "empty-sibling");
  // The locked file cannot be deleted now, which forces RemoveDir to fall back to a restart
  // deletion.
  winhost::LockPath(dir_ / "a" / "b" / "file");

  action_.RemoveDir(dir_);

  EXPECT_FALSE(fs::exists(dir_ / "top.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "c"));
  EXPECT_FALSE(fs::exists(dir_ / "a" / "empty-sibling"));
  // The file is scheduled first, then each parent folder up to dir_, innermost first, so at
  // restart each folder is empty by the time its turn comes.
  const std::vector<std::string> scheduled{PathToUtf8(dir_ / "a" / "b" / "file"), PathToUtf8(dir_ / "a" / "b"),
                                           PathToUtf8(dir_ / "a"), PathToUtf8(dir_)};
  EXPECT_EQ(PendingReboot(), scheduled);
  for (const auto& path : scheduled) EXPECT_TRUE(log_.Has("debug: " + path + " will be deleted after reboot"));

  // The tool's reboot command runs the pending operations the way a restart would.
  auto reboot = winhost::testing::RunCommand(std::string(WINHOST_TOOL) + " reboot");
  ASSERT_EQ(reboot.status, 0) << reboot.output;
  EXPECT_FALSE(fs::exists(dir_));
  // Removal stops at dir_ itself; the parent folder is kept.
  EXPECT_TRUE(fs::exists(dir_.parent_path()));
}

// Two removals before one restart, the file the first left taken back between them (as a
// reinstall does): each folder goes at the restart after what either marked in it, each path
// marked once. A folder that cannot be taken back to go after a new mark is left.
TEST_F(FolderRemoval, TwoRemovalsBeforeOneRestartLeaveEveryFolderAfterWhatItHolds) {
  const fs::path first = dir_ / "v" / "first";
  const fs::path second = dir_ / "v" / "second";
  WriteTextFile(first, "in use");
  winhost::LockPath(first);
  ASSERT_TRUE(action_.RemoveDir(dir_));
  ASSERT_EQ(PendingReboot(), (std::vector<std::string>{PathToUtf8(first), PathToUtf8(dir_ / "v"), PathToUtf8(dir_)}));
  // Taking back only the file's mark stands in for a reinstall claiming the file again; the marks
  // on v and dir_ stay.
  ASSERT_TRUE(winhost::CancelPendingRebootOperation(PathToWString(first)));
  WriteTextFile(second, "in use");
  winhost::LockPath(second);

  EXPECT_TRUE(action_.RemoveDir(dir_));

  // first keeps its place ahead of second, and both end up ahead of their folders. The second
  // removal moves v and dir_ behind second instead of adding them again, so each path appears
  // once.
  EXPECT_EQ(PendingReboot(), (std::vector<std::string>{PathToUtf8(first), PathToUtf8(second), PathToUtf8(dir_ / "v"),
                                                       PathToUtf8(dir_)}));
  auto reboot = winhost::testing::RunCommand(std::string(WINHOST_TOOL) + " reboot");
  ASSERT_EQ(reboot.status, 0) << reboot.output;
  EXPECT_FALSE(fs::exists(dir_));

  WriteTextFile(first, "in use");
  winhost::LockPath(first);
  ASSERT_TRUE(action_.RemoveDir(dir_));
  WriteTextFile(second, "in use");
  winhost::LockPath(second);
  // Taking back v's earlier mark fails, so v cannot be moved behind the new mark on second.
  // RemoveDir then returns false and logs the injected code.
  winhost::InjectFault({"CancelPendingRebootOperation", PathToUtf8(dir_ / "v"), winhost::ERROR_ACCESS_DENIED});
  EXPECT_FALSE(action_.RemoveDir(dir_));
  EXPECT_TRUE(log_.Has("error: failed to take back a restart deletion. path=" + PathToUtf8(dir_ / "v") + ". error=5"));
}

TEST_F(FolderRemoval, AFolderAlreadyGoneLeavesNoRestartDeletion) {
  // Nothing was created under dir_, so the call only logs that the folder is already gone.
  action_.RemoveDir(dir_);
  EXPECT_TRUE(PendingReboot().empty());
  EXPECT_TRUE(log_.Has("debug: dir already gone. dir_path=" + PathToUtf8(dir_)));
}

// What is in use is left for the restart only where no other standard user could swap a folder on
// the way for a link before then; in the elevated account's own profile it is.
TEST_F(FolderRemoval, RestartDeletionsOnlyWhereNoOtherUserCouldSwapAFolder) {
  // A folder created by another standard user, so a folder on the way to the rows' targets belongs
  // to someone else.
  const fs::path alices = root_.path() / "ProgramData" / "Alices";
  {
    winhost::testing::ScopedStandardUser alice(L"alice");
    ASSERT_TRUE(winhost::CreateDirectoryW(PathToWString(alices)));
  }
  const struct {
    const char* name;
    fs::path dir;
    bool left_for_restart;
  } rows[] = {
      {"in another user's folder", alices / "Gearwise", false},
      {"in another user's profile", root_.path() / "Users" / "alice" / "AppData" / "Roaming" / "Gearwise", false},
      {"in the own profile", root_.path() / "Users" / "bob" / "AppData" / "Roaming" / "Quenmark" / "Gearwise", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The log is cleared for each row, so the message check below sees only that row's removal.
    log_.Clear();
    WriteTextFile(row.dir / "held", "x");
    WriteTextFile(row.dir / "free", "x");
    winhost::LockPath(row.dir / "held");

    action_.RemoveDir(row.dir);

    EXPECT_FALSE(fs::exists(row.dir / "free"));
    const auto pending = PendingReboot();
    // Something is pending only in the row where restart deletion is allowed; in the other rows
    // the held file stays for good.
    EXPECT_EQ(!pending.empty(), row.left_for_restart);
    if (!row.left_for_restart) {
      EXPECT_THAT(log_.Text(), ::testing::HasSubstr("left for good: another user could change a folder on the way "
                                                     "before the restart. path=" + PathToUtf8(row.dir / "held") + ". folder="));
    }
    // Running the pending operations here means the next row starts with none left over.
    winhost::RunPendingRebootOperations();
  }
}

TEST_F(FolderRemoval, FailedSchedulingIsLoggedAndTheRestGoesOn) {
  WriteTextFile(dir_ / "a" / "locked", "x");
  WriteTextFile(dir_ / "b" / "locked", "x");
  winhost::LockPath(dir_ / "a" / "locked");
  winhost::LockPath(dir_ / "b" / "locked");
  // The fault hits only the scheduling call for a/locked; b/locked is scheduled normally.
  winhost::InjectFault({"MoveFileExW", PathToUtf8(dir_ / "a" / "locked"), winhost::ERROR_ACCESS_DENIED});

  action_.RemoveDir(dir_);

  EXPECT_TRUE(log_.Has("error: failed to MoveFileEx. error=5. path=" + PathToUtf8(dir_ / "a" / "locked")));
  // One failed scheduling does not stop RemoveDir: the other locked file is still marked.
  EXPECT_THAT(PendingReboot(), ::testing::Contains(PathToUtf8(dir_ / "b" / "locked")));
}

TEST_F(FolderRemoval, MachineFoldersAndWhatHoldsThemAreRefused) {
  // Empty and relative paths, the filesystem root, the host root, and the standard machine folders
  // are all refused, whether written with a trailing separator or with .. parts that lead back up
  // to root_.
  const std::vector<fs::path> refused{
      "",
      "rel",
      "/",
      program_files_x86_,
      program_files_x86_ / "",
      root_.path(),
      root_.path() / "Program Files",
      root_.path() / "ProgramData",
      root_.path() / "Users",
      root_.path() / "Windows" / "Temp",
      program_files_x86_ / "x" / ".." / "..",
  };
  // A file inside Program Files (x86) shows that refusing a path deletes nothing below it.
  WriteTextFile(program_files_x86_ / "Other" / "keep.txt", "x");
  for (const auto& path : refused) {
    log_.Clear();
    action_.RemoveDir(path);
    EXPECT_TRUE(log_.Has("error: refused to delete dir. dir_path=" + PathToUtf8(path))) << path;
  }
  EXPECT_TRUE(fs::exists(program_files_x86_ / "Other" / "keep.txt"));
  EXPECT_TRUE(PendingReboot().empty());

  // A folder below a machine folder is removed, while the machine folder itself stays.
  action_.RemoveDir(program_files_x86_ / "Other");
  EXPECT_FALSE(fs::exists(program_files_x86_ / "Other"));
  EXPECT_TRUE(fs::exists(program_files_x86_));
}

// A link or junction planted where a standard user can write: at the folder or below it, it goes
// as a link; on the way to the folder, the removal is refused. What the links lead to stays.
TEST_F(FolderRemoval, LinksAreRemovedAsLinksAndNeverWalked) {
  const fs::path outside = root_.path() / "Users" / "bob" / "Documents" / "outside";
  const fs::path data = root_.path() / "ProgramData" / "Quenmark" / "Gearwise";
  const struct {
    const char* name;
    std::function<void()> plant;
    bool refused;
  } rows[] = {
      {"the folder itself a junction",
       [&] { ASSERT_TRUE(winhost::CreateJunctionW(PathToWString(data), PathToWString(outside))); }, false},
      {"a folder link below",
       [&] {
         WriteTextFile(data / "settings" / "language", "x");
         ASSERT_TRUE(winhost::CreateSymbolicLinkW(PathToWString(data / "settings" / "logs"), PathToWString(outside),
                                                  winhost::SYMBOLIC_LINK_FLAG_DIRECTORY));
       },
       false},
      {"a file link below",
       [&] {
         WriteTextFile(data / "app-info", "x");
         ASSERT_TRUE(
             winhost::CreateSymbolicLinkW(PathToWString(data / "kept.txt"), PathToWString(outside / "kept.txt"), 0));
       },
       false},
      {"the company folder a junction",
       [&] {
         WriteTextFile(outside / "Gearwise" / "kept.txt", "x");
         // The company folder is empty at this point, so fs::remove succeeds and a junction can
         // take its place.
         fs::remove(data.parent_path());
         ASSERT_TRUE(winhost::CreateJunctionW(PathToWString(data.parent_path()), PathToWString(outside)));
       },
       true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    log_.Clear();
    WriteTextFile(outside / "kept.txt", "x");
    WriteTextFile(outside / "inner" / "kept.txt", "x");
    // Each row starts from an empty company folder and freshly written files outside it.
    fs::remove_all(data.parent_path());
    fs::create_directories(data.parent_path());
    row.plant();

    action_.RemoveDir(data);

    EXPECT_TRUE(fs::exists(outside / "kept.txt"));
    EXPECT_TRUE(fs::exists(outside / "inner" / "kept.txt"));
    // No row leaves a restart deletion: links are removed directly, and a refused removal
    // schedules nothing.
    EXPECT_TRUE(PendingReboot().empty());
    if (row.refused) {
      EXPECT_TRUE(log_.Has("error: refused to delete dir through a link. dir_path=" + PathToUtf8(data) +
                           ". link=" + PathToUtf8(data.parent_path())));
      EXPECT_TRUE(fs::exists(outside / "Gearwise" / "kept.txt"));
    } else {
      // symlink_status is used so that a link left in place would still count as existing, even if
      // its target is gone.
      EXPECT_FALSE(fs::exists(fs::symlink_status(data)));
    }
    fs::remove_all(outside);
  }
}

TEST_F(FolderRemoval, DataFolderTakesTheCompanyFolderOnlyWhenNothingElseIsInIt) {
  struct Row {
    // Pointer to the remover under test, so both data-folder removers run through the same checks.
    bool (BaseAction::*remove)();
    fs::path special_folder;
    std::string company_log;
  };
  const fs::path roaming = WStringToPath(GetSpecialFolderPath(winhost::CSIDL_APPDATA));
  for (const Row& row : {Row{&BaseAction::RemoveCommonAppDataDir, root_.path() / "ProgramData",
                             "debug: common_app_data_company_dir="},
                         Row{&BaseAction::RemoveAppDataDir, roaming, "debug: app_data_company_dir="}}) {
    const fs::path company = row.special_folder / "Quenmark";
    WriteTextFile(company / "Gearwise" / "settings" / "language", "x");
    WriteTextFile(company / "Other" / "data", "x");
    // The call returns true even though the company folder stays, because another folder is still
    // in it.
    EXPECT_TRUE((action_.*row.remove)());
    EXPECT_TRUE(log_.Has(row.company_log + PathToUtf8(company)));
    EXPECT_FALSE(fs::exists(company / "Gearwise"));
    EXPECT_TRUE(fs::exists(company / "Other" / "data"));

    fs::remove_all(company / "Other");
    WriteTextFile(company / "Gearwise" / "app-info", "x");
    (action_.*row.remove)();
    EXPECT_FALSE(fs::exists(company)) << company;
  }
}

TEST_F(FolderRemoval, DataFolderLookupFailureIsLogged) {
  // The fault makes the special-folder lookup fail, so the remover returns false before deleting
  // anything.
  winhost::InjectFault({"SHGetFolderPathW", "35", winhost::E_FAIL});
  EXPECT_FALSE(action_.RemoveCommonAppDataDir());
  EXPECT_TRUE(log_.Contains("error: failed to remove common app data dir. error=failed to get special folder path."));
}

}  // namespace
}  // namespace InstallerKernel
