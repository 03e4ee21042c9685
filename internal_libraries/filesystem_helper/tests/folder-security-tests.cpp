#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common_helpers/text.h"
#include "filesystem_helper/folder-security.h"
#include "winhost/directories.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/file-handles.h"
#include "winhost/file-io.h"
#include "winhost/file-security.h"
#include "winhost/files.h"
#include "winhost/handles.h"
#include "winhost/links.h"
#include "winhost/testing/paused-call.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/testing/standard-user.h"
#include "winhost/testing/test-files.h"

namespace FilesystemHelper {
namespace {
namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class FolderSecurity : public ::testing::Test {
 public:
  FolderSecurity() { winhost::testing::WriteTextFile(elsewhere_ / "kept.txt", "kept"); }

  void ExpectSecured() const {
    const auto security = winhost::GetEntrySecurity(folder_);
    ASSERT_TRUE(security && security->exists);
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder_)));
    EXPECT_TRUE(security->owned_by_administrator);
    EXPECT_TRUE(security->protected_rights);
    EXPECT_EQ(winhost::testing::ReadTextFile(elsewhere_ / "kept.txt"), "kept");
  }

  static std::wstring W(const fs::path& path) { return PathToWString(path); }

  // A new file made through the host: the current process's user's.
  static void MakeFile(const fs::path& path) {
    auto file = winhost::CreateFileW(W(path), winhost::GENERIC_WRITE, winhost::CREATE_NEW);
    ASSERT_NE(file, winhost::INVALID_HANDLE_VALUE) << path;
    winhost::CloseHandle(file);
  }

  // `takeover` is a takeover folder of `folder`: beside it, protected, the Administrators'.
  static void ExpectATakeoverFolderOf(const fs::path& folder, const fs::path& takeover) {
    EXPECT_EQ(takeover.parent_path(), folder.parent_path());
    EXPECT_THAT(takeover.filename().string(), ::testing::StartsWith(folder.filename().string() + ".takeover-"));
    const auto security = winhost::GetEntrySecurity(takeover);
    EXPECT_TRUE(security && security->owned_by_administrator && security->protected_rights) << takeover;
  }

  winhost::testing::ScopedHostRoot root_;
  const fs::path folder_ = root_.path() / "ProgramData" / "Quenmark";
  const fs::path elsewhere_ = root_.path() / "Users" / "bob" / "Documents";
};

TEST_F(FolderSecurity, AMissingFolderIsMade) {
  EXPECT_TRUE(SecureAdministratorsFolder(folder_).empty());
  ExpectSecured();
}

// A folder an earlier version made (the Administrators', default rights) keeps all it holds but
// links: the program makes none, so one of the Administrators' is a folder he made a mount point.
TEST_F(FolderSecurity, TheAdministratorsFolderKeepsWhatItHoldsButLinks) {
  winhost::testing::WriteTextFile(folder_ / "Gearwise" / "app-info", "record");
  const auto before = winhost::testing::SnapshotTree(folder_);
  fs::create_directory_symlink(elsewhere_, folder_ / "Gearwise" / "admins-link");
  fs::create_directories(folder_ / "Gearwise" / "Backup");
  {
    winhost::testing::ScopedStandardUser alice(L"alice");
    ASSERT_TRUE(winhost::SetMountPointW(W(folder_ / "Gearwise" / "Backup"), W(elsewhere_)));
  }
  const auto removed_link = [&](const char* name) {
    return HasSubstr("removed a link. path=" + (folder_ / "Gearwise" / name).string());
  };
  EXPECT_THAT(SecureAdministratorsFolder(folder_),
              ::testing::UnorderedElementsAre(removed_link("admins-link"), removed_link("Backup")));
  ExpectSecured();
  EXPECT_EQ(winhost::testing::SnapshotTree(folder_), before);
}

TEST_F(FolderSecurity, WhatAStandardUserPutInTheFoldersPlaceGoesAndTheFolderIsMadeAnew) {
  const struct {
    const char* name;
    std::function<void(const FolderSecurity&)> plant;
    const char* line;
  } rows[] = {
      {"junction", [](auto& t) { ASSERT_TRUE(winhost::CreateJunctionW(W(t.folder_), W(t.elsewhere_))); },
       "removed what stood in the place of a folder"},
      {"link to a file",
       [](auto& t) { ASSERT_TRUE(winhost::CreateSymbolicLinkW(W(t.folder_), W(t.elsewhere_ / "kept.txt"), 0)); },
       "removed what stood in the place of a folder"},
      {"his folder",
       [](auto& t) {
         ASSERT_TRUE(winhost::CreateDirectoryW(W(t.folder_)));
         ASSERT_TRUE(winhost::CreateJunctionW(W(t.folder_ / "Gearwise"), W(t.elsewhere_)));
       },
       "replaced a folder a standard user owns"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    {
      winhost::testing::ScopedStandardUser alice(L"alice");
      row.plant(*this);
    }
    const auto removed = SecureAdministratorsFolder(folder_);
    EXPECT_THAT(removed,
                ::testing::Contains(HasSubstr(std::string(row.line) + ". path=" + folder_.string() + ". owner=alice")));
    ExpectSecured();
    EXPECT_TRUE(fs::is_empty(folder_));
    fs::remove_all(folder_);
  }
}

TEST_F(FolderSecurity, AStandardUsersEntriesBelowGoAsLinksWithoutTheirTargets) {
  winhost::testing::WriteTextFile(folder_ / "Gearwise" / "settings" / "app-config.json", "{}");
  fs::create_directories(folder_ / "Gearwise" / "logs");
  {
    winhost::testing::ScopedStandardUser alice(L"alice");
    ASSERT_TRUE(winhost::CreateJunctionW(W(folder_ / "Gearwise" / "logs" / "old"), W(elsewhere_)));
    ASSERT_TRUE(winhost::CreateDirectoryW(W(folder_ / "Gearwise" / "statistics")));
    ASSERT_TRUE(winhost::CreateSymbolicLinkW(W(folder_ / "Gearwise" / "statistics" / "events"), W(elsewhere_), 1));
    MakeFile(folder_ / "Gearwise" / "settings" / "old-versions");
  }
  const auto removed = SecureAdministratorsFolder(folder_);
  EXPECT_EQ(removed.size(), 3u);
  ExpectSecured();
  EXPECT_EQ(winhost::testing::SnapshotTree(folder_),
            (std::map<std::string, std::string>{{"Gearwise", "folder"},
                                                {"Gearwise/logs", "folder"},
                                                {"Gearwise/settings", "folder"},
                                                {"Gearwise/settings/app-config.json", "{}"}}));
}

// The parent (the company folder) is only made sure to be the Administrators': another product's
// folder in it keeps what a user keeps there and its own rights; a missing parent is born
// protected, and one of default rights holding nothing but the product's folder is protected too.
TEST_F(FolderSecurity, TheParentIsOnlyMadeTheAdministrators) {
  const fs::path product = folder_ / "Gearwise";
  for (const bool existing : {false, true}) {
    if (existing) fs::create_directories(product);
    EXPECT_TRUE(SecureAdministratorsFolder(product).empty());
    for (const fs::path& made : {folder_, product}) {
      const auto security = winhost::GetEntrySecurity(made);
      EXPECT_TRUE(security && security->owned_by_administrator && security->protected_rights) << made << existing;
    }
    fs::remove_all(folder_);
  }

  winhost::testing::WriteTextFile(folder_ / "Other" / "settings.json", "{}");
  {
    winhost::testing::ScopedStandardUser alice(L"alice");
    MakeFile(folder_ / "Other" / "notes.txt");
  }
  const auto before = winhost::testing::SnapshotTree(folder_ / "Other");
  EXPECT_TRUE(SecureAdministratorsFolder(product).empty());
  EXPECT_EQ(winhost::testing::SnapshotTree(folder_ / "Other"), before);
  for (const fs::path& kept : {folder_, folder_ / "Other"}) {
    const auto security = winhost::GetEntrySecurity(kept);
    EXPECT_TRUE(security && !security->protected_rights) << kept;
  }
}

// His folder below the protected folder keeps his owner's rights until the securing takes it to
// empty it; he swaps a folder in it for a junction at that moment. Nothing goes through the junction.
TEST_F(FolderSecurity, HisFolderSwappedWhileItIsRemoved) {
  fs::create_directories(folder_);
  {
    winhost::testing::ScopedStandardUser alice(L"alice");
    ASSERT_TRUE(winhost::CreateDirectoryW(W(folder_ / "b")));
    ASSERT_TRUE(winhost::CreateDirectoryW(W(folder_ / "b" / "v")));
    MakeFile(folder_ / "b" / "v" / "kept.txt");
  }
  winhost::testing::PausedCall pause("SetSecurityInfo", (folder_ / "b").string());
  std::vector<std::string> removed;
  std::thread securing([&] { removed = SecureAdministratorsFolder(folder_); });
  const bool reached = pause.WaitUntilReached(std::chrono::seconds(20));
  if (reached) {
    winhost::testing::ScopedStandardUser alice(L"alice");
    EXPECT_TRUE(winhost::MoveFileExW(W(folder_ / "b" / "v"), W(folder_ / "b" / "w").c_str(), 0));
    EXPECT_TRUE(winhost::CreateJunctionW(W(folder_ / "b" / "v"), W(elsewhere_)));
  }
  pause.Release();
  securing.join();
  ASSERT_TRUE(reached);
  EXPECT_THAT(removed, ElementsAre(HasSubstr("path=" + (folder_ / "b").string() + ". owner=alice")));
  ExpectSecured();
  EXPECT_TRUE(fs::is_empty(folder_));
}

// His company folder, made before the first elevated run, into which the Administrators then put
// another product's folder and the product's own data, and wrote into folders of his (another
// product's database in "Other2", older backups in "Backup/mine"): nothing of theirs is deleted,
// at any depth; what he owns in the company folder moves with it as it is, what he owns inside the
// product folder goes with its securing, but for his folders that hold theirs.
class HisCompanyFolder : public FolderSecurity {
 public:
  HisCompanyFolder() { SetUpHisCompanyFolder(); }

  void SetUpHisCompanyFolder() {
    {
      winhost::testing::ScopedStandardUser alice(L"alice");
      EXPECT_TRUE(winhost::CreateDirectoryW(W(folder_)));
      EXPECT_TRUE(winhost::CreateDirectoryW(W(folder_ / "his")));
      MakeFile(folder_ / "his" / "notes.txt");
      EXPECT_TRUE(winhost::CreateJunctionW(W(folder_ / "his-link"), W(elsewhere_)));
    }
    winhost::testing::WriteTextFile(folder_ / "Other" / "license.dat", "license");
    winhost::testing::WriteTextFile(folder_ / "Other" / "db" / "store.db", "store");
    winhost::testing::WriteTextFile(product_ / "Backup" / "Backup 1" / "driver.inf", "driver");
    {
      winhost::testing::ScopedStandardUser alice(L"alice");
      EXPECT_TRUE(winhost::CreateDirectoryW(W(folder_ / "Other" / "his-notes")));
      EXPECT_TRUE(winhost::CreateDirectoryW(W(product_ / "Backup" / "his")));
      EXPECT_TRUE(winhost::CreateDirectoryW(W(folder_ / "Other2")));
      EXPECT_TRUE(winhost::CreateDirectoryW(W(mine_)));
      MakeFile(mine_ / "his.txt");
    }
    winhost::testing::WriteTextFile(folder_ / "Other2" / "db" / "store.db", "store 2");
    winhost::testing::WriteTextFile(mine_ / "Backup 2" / "driver2.inf", "driver 2");
  }

  // The folders ProgramData holds.
  std::set<std::string> ProgramDataNames() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_.parent_path())) names.insert(entry.path().filename());
    return names;
  }

  const fs::path product_ = folder_ / "Gearwise";
  const fs::path mine_ = product_ / "Backup" / "mine";
};

TEST_F(HisCompanyFolder, GivesWayToTheAdministratorsWithAllTheyPutInIt) {
  const auto other = winhost::testing::SnapshotTree(folder_ / "Other");
  const auto names = ProgramDataNames();
  const auto lines = SecureAdministratorsFolder(product_);

  ExpectSecured();
  EXPECT_EQ(winhost::testing::SnapshotTree(folder_ / "Other"), other);
  EXPECT_EQ(winhost::testing::SnapshotTree(folder_),
            (std::map<std::string, std::string>{{"Gearwise", "folder"},
                                                {"Gearwise/Backup", "folder"},
                                                {"Gearwise/Backup/Backup 1", "folder"},
                                                {"Gearwise/Backup/Backup 1/driver.inf", "driver"},
                                                {"Gearwise/Backup/mine", "folder"},
                                                {"Gearwise/Backup/mine/Backup 2", "folder"},
                                                {"Gearwise/Backup/mine/Backup 2/driver2.inf", "driver 2"},
                                                {"Other", "folder"},
                                                {"Other/db", "folder"},
                                                {"Other/db/store.db", "store"},
                                                {"Other/his-notes", "folder"},
                                                {"Other/license.dat", "license"},
                                                {"Other2", "folder"},
                                                {"Other2/db", "folder"},
                                                {"Other2/db/store.db", "store 2"},
                                                {"his", "folder"},
                                                {"his-link", "link " + elsewhere_.string()},
                                                {"his/notes.txt", ""}}));
  for (const fs::path& taken : {product_, mine_}) {
    const auto security = winhost::GetEntrySecurity(taken);
    EXPECT_TRUE(security->owned_by_administrator && security->protected_rights) << taken;
  }
  const std::string his_backup = (product_ / "Backup" / "his").string();
  EXPECT_THAT(lines, ::testing::IsSupersetOf({HasSubstr("replaced a folder a standard user owns. path=" + folder_.string()),
                                              HasSubstr("replaced a folder a standard user owns. path=" + mine_.string()),
                                              HasSubstr("moved an entry"),
                                              HasSubstr("removed an entry a standard user owns. path=" + his_backup)}));
  EXPECT_EQ(ProgramDataNames(), names);
}

// A stop leaves what was moved in a takeover folder of the Administrators' beside the folder taken
// over, which the stop names and the next securing finishes once the entry is let go: theirs at
// their paths, no takeover folder left.
TEST_F(HisCompanyFolder, AStopLeavesATakeoverFolderThatTheNextSecuringFinishes) {
  const auto administrators = [&] {
    return std::vector{winhost::testing::SnapshotTree(folder_ / "Other"), winhost::testing::SnapshotTree(folder_ / "Other2"),
                       winhost::testing::SnapshotTree(product_ / "Backup" / "Backup 1"),
                       winhost::testing::SnapshotTree(mine_ / "Backup 2")};
  };
  const auto before = administrators();
  const auto names = ProgramDataNames();
  const struct {
    const char* name;
    fs::path held;
    fs::path entry;  // what the stop names
  } rows[] = {
      {"his entry", folder_ / "his" / "notes.txt", folder_ / "his"},
      {"the Administrators' entry", folder_ / "Other" / "license.dat", folder_ / "Other"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    winhost::LockPath(row.held);
    try {
      SecureAdministratorsFolder(product_);
      ADD_FAILURE() << "not stopped";
    } catch (const SecuringError& error) {
      EXPECT_EQ(error.entry, row.entry);
      EXPECT_EQ(error.error, winhost::ERROR_ACCESS_DENIED);  // as Windows refuses a folder holding a file in use
      ExpectATakeoverFolderOf(folder_, error.folder);
    }
    winhost::UnlockPath(row.held);

    SecureAdministratorsFolder(product_);
    EXPECT_EQ(administrators(), before);
    EXPECT_EQ(winhost::testing::ReadTextFile(folder_ / "his" / "notes.txt"), "");
    EXPECT_EQ(ProgramDataNames(), names);
    fs::remove_all(folder_);  // the next row's machine anew
    SetUpHisCompanyFolder();
  }
}

// What kills left between two steps of a takeover, and his folder under such a name: the
// product's takeover folders are finished, his is his like any other.
TEST_F(HisCompanyFolder, WhatKilledTakeoversLeftIsFinished) {
  const fs::path program_data = folder_.parent_path();
  const auto protect = [](const fs::path& folder) {
    fs::create_directories(folder);
    ASSERT_EQ(winhost::SetNamedSecurityInfoW(W(folder)), 0u);
  };
  protect(program_data / "Quenmark.takeover-1");  // killed before its new folder was made
  protect(program_data / "Quenmark.takeover-2");  // killed after a first move
  protect(program_data / "Quenmark.takeover-2" / "folder");
  winhost::testing::WriteTextFile(program_data / "Quenmark.takeover-2" / "folder" / "Other3" / "x.dat", "x");
  {
    winhost::testing::ScopedStandardUser alice(L"alice");
    ASSERT_TRUE(winhost::CreateDirectoryW(W(program_data / "Quenmark.takeover-3")));
    MakeFile(program_data / "Quenmark.takeover-3" / "his.txt");
  }
  const auto other = winhost::testing::SnapshotTree(folder_ / "Other");

  SecureAdministratorsFolder(product_);

  ExpectSecured();
  EXPECT_EQ(winhost::testing::ReadTextFile(folder_ / "Other3" / "x.dat"), "x");
  EXPECT_EQ(winhost::testing::SnapshotTree(folder_ / "Other"), other);
  EXPECT_FALSE(fs::exists(program_data / "Quenmark.takeover-1"));
  EXPECT_FALSE(fs::exists(program_data / "Quenmark.takeover-2"));
  EXPECT_TRUE(fs::exists(program_data / "Quenmark.takeover-3" / "his.txt"));
}

// His folder among the product's backups, in which an elevated program wrote: when it cannot be
// taken over (their file is in use), the securing stops before anything of it is deleted, naming
// the takeover folder; the next securing finishes once the file is let go.
TEST_F(FolderSecurity, HisFolderHoldingTheirsStopsTheSecuringBeforeAnythingOfItIsDeleted) {
  const fs::path product = folder_ / "Gearwise";
  const fs::path mine = product / "Backup" / "mine";
  fs::create_directories(product / "Backup");
  {
    winhost::testing::ScopedStandardUser alice(L"alice");
    ASSERT_TRUE(winhost::CreateDirectoryW(W(mine)));
    MakeFile(mine / "his.txt");
  }
  winhost::testing::WriteTextFile(mine / "Backup 2" / "driver2.inf", "driver 2");
  const auto everything = winhost::testing::SnapshotTree(mine);
  winhost::LockPath(mine / "Backup 2" / "driver2.inf");
  try {
    SecureAdministratorsFolder(product);
    ADD_FAILURE() << "not stopped";
  } catch (const SecuringError& error) {
    EXPECT_EQ(error.entry, mine / "Backup 2");
    EXPECT_EQ(error.error, winhost::ERROR_ACCESS_DENIED);
    ExpectATakeoverFolderOf(mine, error.folder);
  }
  winhost::UnlockPath(mine / "Backup 2" / "driver2.inf");
  EXPECT_EQ(winhost::testing::SnapshotTree(mine), everything);

  SecureAdministratorsFolder(product);
  EXPECT_EQ(winhost::testing::SnapshotTree(mine),
            (std::map<std::string, std::string>{{"Backup 2", "folder"}, {"Backup 2/driver2.inf", "driver 2"}}));
  EXPECT_EQ(fs::directory_iterator(product / "Backup")->path(), mine) << "no takeover folder left";
}

TEST_F(FolderSecurity, AnEntryInUseStopsTheSecuringNamingItAndTheFolder) {
  fs::create_directories(folder_);
  {
    winhost::testing::ScopedStandardUser alice(L"alice");
    ASSERT_TRUE(winhost::CreateDirectoryW(W(folder_ / "Gearwise")));
  }
  winhost::testing::WriteTextFile(folder_ / "Gearwise" / "held.txt", "x");
  winhost::LockPath(folder_ / "Gearwise" / "held.txt");
  try {
    SecureAdministratorsFolder(folder_ / "Gearwise");
    ADD_FAILURE() << "not stopped";
  } catch (const SecuringError& error) {
    EXPECT_EQ(error.entry, folder_ / "Gearwise" / "held.txt");
    EXPECT_EQ(error.error, winhost::ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(error.link);
    ExpectATakeoverFolderOf(folder_ / "Gearwise", error.folder);  // his folder was being taken over
  }
}

// His entry that the walk did not remove (here: reported missing when it was opened) is found by
// the look after the walk, and the run stops naming it and the folder.
TEST_F(FolderSecurity, AStandardUsersEntryLeftAfterTheWalkStopsTheSecuring) {
  fs::create_directories(folder_ / "Gearwise");
  {
    winhost::testing::ScopedStandardUser alice(L"alice");
    const auto file = winhost::CreateFileW(W(folder_ / "Gearwise" / "his.txt"), winhost::GENERIC_WRITE, winhost::CREATE_NEW);
    ASSERT_NE(file, winhost::INVALID_HANDLE_VALUE);
    winhost::CloseHandle(file);
  }
  winhost::InjectFault({.operation = "NtCreateFile",
                        .target = (folder_ / "Gearwise" / "his.txt").string(),
                        .code = winhost::STATUS_OBJECT_NAME_NOT_FOUND,
                        .times = 1});

  try {
    SecureAdministratorsFolder(folder_);
    FAIL() << "the securing went on";
  } catch (const std::runtime_error& error) {
    EXPECT_THAT(error.what(), HasSubstr("path=" + (folder_ / "Gearwise" / "his.txt").string()));
    EXPECT_THAT(error.what(), HasSubstr("folder=" + folder_.string()));
  }
}

// Restart deletions: a folder of another standard user on the way counts, the account's own do not.
TEST_F(FolderSecurity, FoldersOnTheWayThatAnotherUserCouldChange) {
  winhost::testing::WriteTextFile(root_.path() / "ProgramData" / "Shared" / "f", "x");
  {
    winhost::testing::ScopedStandardUser alice(L"alice");
    ASSERT_TRUE(winhost::CreateDirectoryW(W(root_.path() / "ProgramData" / "Alices")));
    ASSERT_TRUE(winhost::CreateDirectoryW(W(root_.path() / "ProgramData" / "Alices" / "sub")));
  }
  const fs::path alices = root_.path() / "ProgramData" / "Alices";
  const fs::path alices_profile = root_.path() / "Users" / "alice" / "AppData";
  const struct {
    fs::path path;
    const wchar_t* account;
    std::optional<fs::path> found;
  } rows[] = {
      {root_.path() / "ProgramData" / "Shared" / "f", L"bob", std::nullopt},
      {alices / "sub" / "f", L"bob", alices / "sub"},
      {alices / "sub" / "f", L"alice", std::nullopt},
      {alices, L"bob", std::nullopt},  // the entry itself goes as a link if he swaps it
      {alices_profile / "Roaming" / "f", L"bob", alices_profile / "Roaming"},
      {alices_profile / "Roaming" / "f", L"alice", std::nullopt},
      {root_.path() / "Users" / "bob" / "Desktop" / "f", L"bob", std::nullopt},
  };
  for (const auto& row : rows) {
    const auto found = FindFolderOthersCouldChange(row.path, row.account);
    EXPECT_EQ(found ? std::optional(found->path) : std::nullopt, row.found) << row.path;
    if (found) {
      EXPECT_FALSE(found->IsUnreadable()) << row.path;
    }
  }
}

// A folder every user may create in counts whatever it holds on the way: the Administrators' file
// there may go before the restart, and he then makes the emptied folder a mount point.
TEST_F(FolderSecurity, FoldersOnTheWayThatAnotherUserCouldAim) {
  const fs::path shared = root_.path() / "ProgramData" / "Shared";
  winhost::testing::WriteTextFile(shared / "sub" / "f", "x");
  {
    winhost::testing::ScopedStandardUser alice(L"alice");
    MakeFile(shared / "sub" / "hers");
    ASSERT_TRUE(winhost::CreateDirectoryW(W(shared / "hers")));
  }
  fs::create_directories(root_.path() / "Users" / "bob" / "Desktop");
  // A protected folder of the Administrators' no user can empty or remove: what holds it stays.
  const fs::path secured = root_.path() / "ProgramData" / "Secured";
  winhost::testing::WriteTextFile(secured / "settings" / "f", "x");
  winhost::testing::WriteTextFile(shared / "Secured" / "f", "x");
  for (const fs::path& folder : {secured, shared / "Secured"}) ASSERT_EQ(winhost::SetNamedSecurityInfoW(W(folder)), 0u);
  const struct {
    fs::path path;
    std::optional<fs::path> found;
  } rows[] = {
      {secured / "settings" / "f", std::nullopt},
      {secured, std::nullopt},
      {shared / "Secured" / "f", root_.path() / "ProgramData"},
      {shared / "sub" / "f", shared / "sub"},
      {shared / "sub", shared},
      {shared / "sub" / "hers", shared / "sub"},
      {shared / "sub" / "missing", shared / "sub"},
      {shared / "hers" / "f", shared / "hers"},
      {root_.path() / "Users" / "bob" / "Desktop" / "f", std::nullopt},
  };
  for (const auto& row : rows) {
    const auto found = FindFolderOthersCouldAim(row.path, L"bob");
    EXPECT_EQ(found ? std::optional(found->path) : std::nullopt, row.found) << row.path;
    if (found) {
      EXPECT_FALSE(found->IsUnreadable()) << row.path;  // every one read, none unknown
    }
  }
}

}  // namespace
}  // namespace FilesystemHelper
