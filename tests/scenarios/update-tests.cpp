// Silent updates through the real setup executable: of an installed older version, and of the
// older MSI-based edition with each way its Windows Installer removal can end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "brand/msi-based-gw.h"
#include "common_helpers/folders.h"
#include "common_helpers/text.h"
#include "filesystem_helper/shell-link.h"
#include "installer-kernel/app-info-holder.h"
#include "msi_helper/product.h"
#include "scenarios/installation-checks.h"
#include "scenarios/installed-state.h"
#include "scenarios/machine-builders.h"
#include "silent-run-scenario.h"
#include "sqlite_helper/database.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/folders.h"
#include "winhost/msi.h"
#include "winhost/registry.h"
#include "winhost/testing/run-program.h"
#include "winhost/testing/test-files.h"

namespace Scenarios {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using nlohmann::json;
using winhost::testing::ReadTextFile;
using winhost::testing::WriteTextFile;

constexpr const char* kProductCode = "{0B1C2D3E-4F50-6172-8394-A5B6C7D8E9F0}";  // the builder's default
constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kUninstallKey =
    "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{71D45518-260C-46A3-814F-FC5156E385DF}";

bool KeyExists(winhost::HKEY root_key, const std::wstring& sub_key, winhost::REGSAM view = 0) {
  winhost::HKEY key = nullptr;
  if (winhost::RegOpenKeyExW(root_key, sub_key.c_str(), 0, winhost::KEY_READ | view, &key) != 0) return false;
  winhost::RegCloseKey(key);
  return true;
}

bool ValueExists(winhost::HKEY root_key, const std::wstring& sub_key, winhost::REGSAM view, const wchar_t* name) {
  winhost::HKEY key = nullptr;
  if (winhost::RegOpenKeyExW(root_key, sub_key.c_str(), 0, winhost::KEY_READ | view, &key) != 0) return false;
  const bool found = winhost::RegQueryValueExW(key, name, nullptr, nullptr, nullptr, nullptr) == 0;
  winhost::RegCloseKey(key);
  return found;
}

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

class SilentUpdate : public SilentRunScenario {
 protected:
  fs::path ProgramFilesX86() const { return root.path() / "Program Files (x86)"; }
  // The predecessor as its package installed it, two levels below its product folder, so that
  // its old folder is "...\Telmoor\Gearwise" and the new install folder "...\Quenmark\Gearwise".
  fs::path PredecessorLocation() const { return ProgramFilesX86() / "Telmoor" / "Gearwise" / "Application" / "bin"; }
  fs::path NewInstallDir() const { return ProgramFilesX86() / "Quenmark" / "Gearwise"; }
  static fs::path OldProgramData() { return GetMsiBasedGwProgramDataDir(); }
  static fs::path OldUserData() { return GetMsiBasedGwUserDataDir(); }
  static fs::path NewBackupDir() { return GetProgramDataDir() / "Backup"; }

  // The predecessor, running, its removal played from `messages` and `results`.
  void SeedPredecessor(const json& messages = json::array(), const json& results = {0},
                       ServiceStop service_stop = ServiceStop::AtOnce) {
    SeedOlderMsiEdition({.install_location = PredecessorLocation(), .service_stop = service_stop});
    SetRemoval(messages, results);
    winhost::testing::TestProgramBehaviour running;
    running.sleep_ms = 60'000;
    for (const char* name : {"notifier.exe", "Gearwise Elevated.exe", "Gearwise.exe"}) {
      predecessor_processes_.emplace_back(name, StartTestProgram(PredecessorLocation() / name, running));
    }
    WriteTextFile(OldProgramData() / "settings" / "current-partner-params", R"({"mkey1":"telmoor"})");
  }

  // How the predecessor's Windows Installer removal goes from now on.
  void SetRemoval(const json& messages = json::array(), const json& results = {0}) {
    const json script = {{"messages", messages},
                         {"results", results},
                         {"removes", {{"folders", {fs::relative(PredecessorLocation(), root.path()).generic_string()}}}}};
    winhost::SetMsiRemovalScript(StringToWString(kProductCode), script.dump());
  }

  static std::vector<int> RunningIds() {
    const auto dump = winhost::testing::DumpHostRoot();
    std::vector<int> ids;
    for (const auto& process : dump["processes"]) ids.push_back(process["pid"]);
    return ids;
  }

  // The predecessor's programs as started, by name and process id: the new version the run starts
  // again as the person bears one of their names.
  std::vector<std::pair<std::string, int>> predecessor_processes_;

  // What goes whatever the installer answers: it is all done before the installer is called.
  void ExpectPredecessorStoppedAndUnregistered() {
    const auto ids = RunningIds();
    for (const auto& [name, id] : predecessor_processes_) {
      EXPECT_EQ(std::count(ids.begin(), ids.end(), id), 0) << name;
    }
    const auto services = winhost::testing::DumpHostRoot()["services"];
    if (services.contains("Gearwise Service")) {
      EXPECT_EQ(services["Gearwise Service"]["state"], "stopped");
      EXPECT_EQ(services["Gearwise Service"]["marked_for_delete"], true);
    }
    for (const wchar_t* name : {L"Gearwise", L"Quen Mark Gearwise"}) {
      EXPECT_FALSE(ValueExists(winhost::HKEY_LOCAL_MACHINE, kRunKey, winhost::KEY_WOW64_64KEY, name));
    }
    EXPECT_FALSE(KeyExists(winhost::HKEY_CURRENT_USER, L"Software\\Telmoor\\Gearwise"));
  }

  // The predecessor's settings, drivers, backups and user settings in this product's folders.
  static void ExpectDataCarriedOver() {
    EXPECT_THAT(ReadTextFile(GetProgramDataDir() / "settings" / "installation-id"), HasSubstr("8d3e2f1a"));
    EXPECT_TRUE(fs::exists(GetProgramDataDir() / "Drivers" / "catalog.json"));
    EXPECT_TRUE(fs::exists(NewBackupDir() / "Backup 1" / "driver.inf"));
    EXPECT_TRUE(fs::exists(GetAppDataSettingsDir() / "user-settings"));
    EXPECT_FALSE(fs::exists(GetProgramDataDir() / "settings" / "ff-configs"));
    EXPECT_FALSE(fs::exists(GetProgramDataDir() / "settings" / "original-partner-params"));
  }

  static bool PackageRegistered() { return MsiHelper::FindRelatedProduct() != nullptr; }
};

TEST_F(SilentUpdate, AnInstalledOlderVersionIsReplacedAndOnlyItsVersionAndUpdateDateChange) {
  const auto installation = SeedInstalledProduct({.version = "10.3.0.2"});
  const auto before = InstallerKernel::AppInfoHolder().Get();
  WriteTextFile(SettingsFile("current-partner-params"), R"({"mkey1":"partner","mkey9":"older"})");
  const auto started = Now();

  const auto run = Run({"--silent", "--launch-desktop-after-install"});
  ASSERT_EQ(run.exit_code, 0) << run.log;

  const fs::path version_dir = installation.install_dir / kNewVersion;
  EXPECT_THAT(run.log, HasSubstr("Gearwise.exe\" --update-run --start-scan"));
  const std::string app = (version_dir / "Gearwise.exe").string();
  EXPECT_TRUE(fs::exists(app));
  EXPECT_FALSE(fs::exists(installation.version_dir));
  const auto dump = winhost::testing::DumpHostRoot();
  const std::string install_dir = fs::relative(installation.install_dir, root.path()).generic_string();
  for (const std::string& link : std::vector<std::string>{
           "Users/bob/Desktop/Quenmark Gearwise.lnk",
           "ProgramData/Microsoft/Windows/Start Menu/Programs/Quenmark/Quenmark Gearwise.lnk",
           install_dir + "/Gearwise.lnk"}) {
    EXPECT_EQ(dump["links"][link]["target"], app) << link;
  }
  EXPECT_TRUE(BrokenLinks().empty());
  EXPECT_EQ(dump["tasks"]["Quenmark Gearwise"]["actions"][0]["path"], "\"" + app + "\"");
  const auto& uninstall = dump["registry"]["64-bit view"][kUninstallKey];
  EXPECT_EQ(uninstall["DisplayVersion"]["data"], kNewVersion);
  EXPECT_EQ(uninstall["InstallLocation"]["data"], version_dir.string());

  const auto after = InstallerKernel::AppInfoHolder().Get();
  ASSERT_TRUE(after);
  auto expected = *before;
  expected.version = kNewVersion;
  expected.update_date = after->update_date;
  EXPECT_EQ(*after, expected);
  EXPECT_GE(after->update_date, started);

  // The run's partner parameters, marked as an update from the start statistic on, and saved.
  const auto params = json::parse(ReadTextFile(SettingsFile("current-partner-params")));
  EXPECT_EQ(params["mkey1"], "partner");
  EXPECT_EQ(params["mkey9"], "QM_ML_IA_UPG_TLMGW");
  for (const auto& event : server.AnalyticsEvents()) {
    if (event["Data"].value("Action", "") == "Update") EXPECT_EQ(event["Data"]["Tracking"]["mkey9"], "QM_ML_IA_UPG_TLMGW");
  }
  EXPECT_EQ(ActionEvent("Update", "Started")["MsiBasedAppInstalled"], false);
  EXPECT_EQ(ActionEvent("Update", "Succeeded")["InstalledAppVersion"], kNewVersion);
}

struct RemovalRow {
  const char* name;
  json messages;
  json results;
  bool interrupted;  // the run ends as interrupted (exit 1) and the predecessor's data stays
  bool package_removed;
  ServiceStop service_stop = ServiceStop::AtOnce;  // what the predecessor's service controller does
};

void PrintTo(const RemovalRow& row, std::ostream* out) { *out << row.name; }

class PredecessorUpdate : public SilentUpdate, public ::testing::WithParamInterface<RemovalRow> {};

TEST_P(PredecessorUpdate, RemovalOutcomeDecidesTheRun) {
  const RemovalRow& row = GetParam();
  SeedPredecessor(row.messages, row.results, row.service_stop);

  const auto run = Run({"--silent"});
  EXPECT_EQ(run.exit_code, row.interrupted ? 1 : 0) << run.log;
  EXPECT_THAT(run.log, Not(HasSubstr("failed to stop service")));
  ExpectPredecessorStoppedAndUnregistered();
  ExpectDataCarriedOver();
  EXPECT_EQ(PackageRegistered(), !row.package_removed);
  EXPECT_TRUE(fs::exists(NewInstallDir() / kNewVersion / "Gearwise.exe"));  // unpacked before the removal

  const auto record = InstallerKernel::AppInfoHolder().Get();
  if (row.interrupted) {
    EXPECT_THAT(run.log, HasSubstr("msi component install interrupted"));
    EXPECT_THAT(run.log, HasSubstr("action failed. action=Update"));
    EXPECT_TRUE(fs::exists(OldProgramData() / "settings" / "driver-manager"));
    EXPECT_TRUE(fs::exists(OldUserData() / "settings" / "user-settings"));
    EXPECT_TRUE(fs::exists(PredecessorLocation() / "Gearwise.exe"));
    // The new version was recorded before the predecessor's removal began; what is left of the
    // removal is noted for the next run.
    ASSERT_TRUE(record);
    EXPECT_EQ(record->version, kNewVersion);
    EXPECT_TRUE(fs::exists(SettingsFile("old-versions")));

    // The next run, with the installer willing, finishes the update and keeps the record.
    SetRemoval();
    const auto again = Run({"--silent"});
    EXPECT_EQ(again.exit_code, 0) << again.log;
    EXPECT_FALSE(PackageRegistered());
    EXPECT_FALSE(fs::exists(ProgramFilesX86() / "Telmoor"));
    EXPECT_FALSE(fs::exists(OldProgramData()));
    EXPECT_FALSE(fs::exists(SettingsFile("old-versions")));
    const auto finished = InstallerKernel::AppInfoHolder().Get();
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->install_id, "8d3e2f1a-7c6b-4a59-b8e7-0f1e2d3c4b5a");
    EXPECT_EQ(finished->install_date, record->install_date);
    EXPECT_THAT(EntriesNotInFolder(server.ServedFile("application.zip"), NewInstallDir() / kNewVersion), IsEmpty());
    return;
  }
  // Removed by the package, or by the fallback after an installer error, with its company folder.
  EXPECT_FALSE(fs::exists(ProgramFilesX86() / "Telmoor"));
  EXPECT_FALSE(fs::exists(OldProgramData()));
  EXPECT_FALSE(fs::exists(OldUserData()));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->version, kNewVersion);
  EXPECT_EQ(WStringToPath(record->install_dir), NewInstallDir());
  EXPECT_EQ(record->install_id, "8d3e2f1a-7c6b-4a59-b8e7-0f1e2d3c4b5a");  // the predecessor's installation id
  EXPECT_EQ(record->update_date, 0);
  EXPECT_TRUE(ValueExists(winhost::HKEY_CURRENT_USER, L"Software\\Quenmark\\Gearwise", 0, L"installed"));
  EXPECT_TRUE(fs::exists(SettingsFile("migrated-user-by-version")));  // the predecessor was a version 10
  const auto params = json::parse(ReadTextFile(SettingsFile("current-partner-params")));
  EXPECT_EQ(params["mkey1"], "telmoor");
  EXPECT_EQ(params["mkey9"], "QM_ML_IA_UPG_TLMGW");
}

const json kFilesInUse = json::array(
    {{{"kind", "files-in-use"}, {"fields", {"a", "Gearwise (Process Id: 41)", "b", "notifier (Process Id: 42)"}}}});
const json kOutOfDiskSpace = json::array({{{"kind", "out-of-disk-space"}}});

INSTANTIATE_TEST_SUITE_P(
    Results, PredecessorUpdate,
    ::testing::Values(RemovalRow{"Removed", json::array(), {0}, false, true},
                      RemovalRow{"ServiceStopsLate", json::array(), {0}, false, true, ServiceStop::AfterDelay},
                      RemovalRow{"RemovedRebootNeeded", json::array(), {3010}, false, true},
                      RemovalRow{"FilesInUseIgnored", kFilesInUse, {0}, false, true},
                      RemovalRow{"InstallerErrorFolderDeletedInstead", json::array(), {1603}, false, false},
                      RemovalRow{"CancelledByTheUser", json::array(), {1602}, true, false},
                      RemovalRow{"AnotherInstallationRunning", json::array(), {1618}, true, false},
                      RemovalRow{"OutOfDiskSpace", kOutOfDiskSpace, {0}, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The predecessor's backup database: the declared columns and one the desktop application added
// later, rows inside, at and beside the old backup folder.
class PredecessorBackups : public SilentUpdate {
 protected:
  static fs::path OldBackupDir() { return OldProgramData() / "Backup"; }
  static fs::path NewDatabase() { return GetProgramDataDir() / "settings" / "drivers-backup.sqlite"; }

  void MakeBackupDatabase() {
    const fs::path database_path = OldProgramData() / "settings" / "drivers-backup.sqlite";
    fs::remove(database_path);
    SqliteHelper::Database database(database_path, SqliteHelper::Database::Open::kCreate);
    database.Execute(
        "CREATE TABLE backups(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, name TEXT NOT NULL, timestamp INTEGER "
        "NOT NULL, directory_path TEXT NOT NULL, drivers_count INTEGER NOT NULL, drivers_size INTEGER NOT NULL, "
        "note TEXT)");
    auto insert = database.Prepare(
        "INSERT INTO backups(name, timestamp, directory_path, drivers_count, drivers_size, note) "
        "VALUES(?1, 1673740800, ?2, 2, 4096, ?3)");
    for (std::size_t i = 0; i < OldPaths().size(); ++i) {
      insert.Bind(1, "backup " + std::to_string(i + 1));
      insert.Bind(2, OldPaths()[i]);
      insert.Bind(3, "note " + std::to_string(i + 1));
      insert.Run();
    }
  }

  static std::vector<std::string> OldPaths() {
    const std::string old_backup = OldBackupDir().string();
    return {old_backup, old_backup + "/a", OldProgramData().string() + "/Backup2/a", "/mnt/elsewhere/b"};
  }

  // Every row, all columns, as "id|name|timestamp|path|count|size|note".
  static std::vector<std::string> Rows() {
    SqliteHelper::Database database(NewDatabase());
    auto select = database.Prepare("SELECT * FROM backups ORDER BY id");
    std::vector<std::string> rows;
    while (select.Step()) {
      std::string row;
      for (int column = 0; column < 7; ++column) row += (column ? "|" : "") + select.ColumnText(column);
      rows.push_back(row);
    }
    return rows;
  }

  static std::vector<std::string> RowsWithPaths(const std::vector<std::string>& paths) {
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      const auto n = std::to_string(i + 1);
      rows.push_back(n + "|backup " + n + "|1673740800|" + paths[i] + "|2|4096|note " + n);
    }
    return rows;
  }
};

TEST_F(PredecessorBackups, OnlyPathsInsideTheOldBackupFolderAreRewrittenAndEveryValueIsKept) {
  SeedPredecessor();
  MakeBackupDatabase();
  const auto run = Run({"--silent"});
  ASSERT_EQ(run.exit_code, 0) << run.log;
  auto expected = OldPaths();
  expected[0] = NewBackupDir().string();
  expected[1] = NewBackupDir().string() + "/a";
  EXPECT_EQ(Rows(), RowsWithPaths(expected));
  EXPECT_FALSE(fs::exists(OldProgramData()));
}

// A migration that cannot carry everything over (here the backups' copy) changes no row and keeps
// the predecessor's data folders, while its package is still removed and the update goes on; the
// run says so, and the migration stays unfinished for a later run.
TEST_F(PredecessorBackups, AFailedMigrationKeepsThePredecessorsDataFolders) {
  SeedPredecessor();
  MakeBackupDatabase();
  WriteTextFile(NewBackupDir(), "a file where the backups belong");

  const auto run = Run({"--silent"});
  EXPECT_EQ(run.exit_code, 1) << run.log;
  EXPECT_TRUE(fs::exists(SettingsFile("msi-based-gw-unfinished")));
  EXPECT_THAT(run.log, HasSubstr("migration failed, keeping msi based gw data"));
  EXPECT_EQ(Rows(), RowsWithPaths(OldPaths()));
  EXPECT_FALSE(PackageRegistered());
  EXPECT_TRUE(fs::exists(OldBackupDir() / "Backup 1" / "driver.inf"));
  EXPECT_TRUE(fs::exists(OldUserData() / "settings" / "user-settings"));
  EXPECT_TRUE(InstallerKernel::AppInfoHolder().Get());
}

TEST_F(SilentUpdate, APredecessorLocationWhoseFoldersCannotBeDerivedSafelyChangesNothing) {
  // Directly in its product folder: the old folder would be Program Files (x86) itself.
  SeedOlderMsiEdition();
  const auto run = Run({"--silent"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_THAT(run.log, HasSubstr("invalid predecessor install location"));
  EXPECT_TRUE(PackageRegistered());
  EXPECT_TRUE(fs::exists(ProgramFilesX86() / "Telmoor" / "Gearwise" / "Gearwise.exe"));
  EXPECT_TRUE(fs::exists(OldProgramData() / "settings" / "drivers-backup.sqlite"));
  EXPECT_TRUE(server.Requests("application.zip").empty());
}

// A predecessor package that owns items under this product's names takes them away with it;
// the new version's are there all the same once it is gone.
TEST_F(SilentUpdate, ThePredecessorsPackageOwningSameNamedItemsLeavesTheNewOnesInPlace) {
  SeedOlderMsiEdition({.install_location = PredecessorLocation(), .owns_product_items = true});
  const auto run = Run({"--silent"});
  ASSERT_EQ(run.exit_code, 0) << run.log;
  ASSERT_FALSE(PackageRegistered());
  const fs::path version_dir = NewInstallDir() / kNewVersion;
  const fs::path desktop = WStringToPath(GetSpecialFolderPath(winhost::CSIDL_DESKTOP));
  const fs::path start_menu = WStringToPath(GetSpecialFolderPath(winhost::CSIDL_COMMON_PROGRAMS)) / "Quenmark";
  EXPECT_TRUE(fs::exists(desktop / "Quenmark Gearwise.lnk"));
  EXPECT_TRUE(fs::exists(start_menu / "Quenmark Gearwise.lnk"));
  EXPECT_TRUE(fs::exists(start_menu / "Uninstall Quenmark Gearwise.lnk"));
  EXPECT_THAT(BrokenLinks(), IsEmpty());
  EXPECT_TRUE(KeyExists(winhost::HKEY_CLASSES_ROOT, L"quenmark-gearwise\\shell\\open\\command", winhost::KEY_WOW64_64KEY));
  EXPECT_TRUE(fs::exists(version_dir / "Gearwise.exe"));
}

// An item of the new version that cannot be made leaves the old one naming the old version: the
// update stops before its record (exit 1) with the old version whole, so that every link and the
// URI command still lead to a program, and every item it made is put back as it found it.
struct UnmadeItem {
  const char* name;
  std::string operation;
  std::function<fs::path(const Installation&)> target;
  std::int64_t code;
  std::string item;  // as the log names it
  friend void PrintTo(const UnmadeItem& row, std::ostream* out) { *out << row.name; }
};

class UnmadeNewItem : public SilentUpdate, public ::testing::WithParamInterface<UnmadeItem> {};

// Where a link's bytes are written before it takes its name.
fs::path LinkWrite(const fs::path& link) { return FilesystemHelper::Link::PassingPath(link); }

fs::path StartMenuFolder() { return WStringToPath(GetSpecialFolderPath(winhost::CSIDL_COMMON_PROGRAMS)) / "Quenmark"; }

TEST_P(UnmadeNewItem, KeepsTheOldVersionWhole) {
  const UnmadeItem& row = GetParam();
  const auto installation = SeedInstalledProduct({.version = "10.3.0.2", .setup_copy = true});
  winhost::InjectFault({.operation = row.operation, .target = row.target(installation).string(), .code = row.code});

  const auto run = Run({"--silent"});
  EXPECT_EQ(run.exit_code, 1) << run.log;
  EXPECT_THAT(run.log, HasSubstr("failed to make an item of the new version. item=" + row.item));
  const auto record = InstallerKernel::AppInfoHolder().Get();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->version, "10.3.0.2");
  EXPECT_TRUE(fs::is_regular_file(installation.version_dir / "Gearwise.exe"));
  EXPECT_TRUE(fs::is_regular_file(installation.version_dir / "installer.exe"));
  EXPECT_THAT(LinksOnMachine(), Not(IsEmpty()));
  EXPECT_THAT(BrokenLinks(), IsEmpty());
  const auto command = RegistryKey(winhost::testing::DumpHostRoot(), "64-bit view",
                                   "HKLM\\SOFTWARE\\Classes\\quenmark-gearwise\\shell\\open\\command");
  ASSERT_TRUE(command.is_object());
  const std::string text = command["@"]["data"];
  ASSERT_EQ(text.front(), '"');
  EXPECT_TRUE(fs::is_regular_file(text.substr(1, text.find('"', 1) - 1))) << text;
  const auto programs = ItemPrograms();
  EXPECT_EQ(programs.size(), 7u);
  for (const auto& [item, program] : programs) {
    EXPECT_EQ(program.parent_path().lexically_normal(), installation.version_dir.lexically_normal()) << item;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Items, UnmadeNewItem,
    ::testing::Values(
        UnmadeItem{"DesktopLink", "IPersistFile::Save",
                   [](const Installation&) {
                     return LinkWrite(WStringToPath(GetSpecialFolderPath(winhost::CSIDL_DESKTOP)) /
                                      "Quenmark Gearwise.lnk");
                   },
                   winhost::E_ACCESSDENIED, "desktop shortcut"},
        UnmadeItem{"StartMenuLink", "IPersistFile::Save",
                   [](const Installation&) { return LinkWrite(StartMenuFolder() / "Quenmark Gearwise.lnk"); },
                   winhost::E_ACCESSDENIED, "start menu shortcuts"},
        UnmadeItem{"StartMenuUninstallLink", "IPersistFile::Save",
                   [](const Installation&) { return LinkWrite(StartMenuFolder() / "Uninstall Quenmark Gearwise.lnk"); },
                   winhost::E_ACCESSDENIED, "start menu shortcuts"},
        UnmadeItem{"InstallFolderLink", "IPersistFile::Save",
                   [](const Installation& installation) {
                     return LinkWrite(installation.install_dir / "Gearwise.lnk");
                   },
                   winhost::E_ACCESSDENIED, "install dir shortcut"},
        UnmadeItem{"UriCommand", "RegSetValueExW",
                   [](const Installation&) { return fs::path("HKCR\\quenmark-gearwise\\shell\\open\\command"); },
                   winhost::ERROR_ACCESS_DENIED, "uri scheme"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Scenarios
