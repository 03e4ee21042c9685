#pragma once
// The update of the MSI-based predecessor killed on its way, and the runs after it: the kill, the
// predecessor at work afterwards, and the next run (the same offer or a newer setup program).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "brand/folders.h"
#include "brand/msi-based-gw.h"
#include "common_helpers/text.h"
#include "installer-kernel/app-info-holder.h"
#include "msi_helper/product.h"
#include "scenarios/adopted-programs.h"
#include "scenarios/held-calls.h"
#include "scenarios/installed-state.h"
#include "scenarios/run-setup.h"
#include "scenarios/machine-builders.h"
#include "silent-run-scenario.h"
#include "sqlite_helper/database.h"
#include "winhost/host-root.h"
#include "winhost/testing/test-files.h"

namespace Scenarios {

struct HeldCall {
  std::string operation;
  std::optional<std::string> target;
};

class PredecessorFinishingRun : public SilentRunScenario {
 protected:
  // The update killed in the predecessor's removal, right after its record: the predecessor is
  // still installed with its data, and the note says its removal is pending. `before` changes the
  // predecessor's data before the update.
  void KillTheUpdateAfterItsRecord(const std::function<void()>& before = [] {}) {
    KillTheUpdateAt({"MsiConfigureProductExW"}, before);
    const auto record = InstallerKernel::AppInfoHolder().Get();
    ASSERT_TRUE(record);
    version_dir = WStringToPath(record->install_dir) / record->version;
  }

  // The update of the predecessor killed at the first call of `held.operation` (on `held.target`):
  // the predecessor is still installed.
  void KillTheUpdateAt(const HeldCall& held, const std::function<void()>& before = [] {}) {
    SeedOlderMsiEdition({.install_location = PredecessorLocation()});
    before();
    HoldAt(held.operation, held.target);
    ASSERT_TRUE(RunKilledAtHeldCall({"--silent"}).killed);
    ASSERT_TRUE(MsiHelper::FindRelatedProduct());
  }

  static std::filesystem::path PredecessorLocation() {
    return winhost::HostRoot() / "Program Files (x86)" / "Telmoor" / "Gearwise" / "Application" / "bin";
  }

  std::filesystem::path version_dir;
};

// ---- The predecessor at work after the kill, then a run that removes it ----

// How the machine in that state is next updated: the same version offered (the run finishes the
// update), or a newer one, by the newer setup program started directly or reached through the
// self-update of the installed one.
enum class NextRun { SameVersion, NewerProgram, ThroughTheSelfUpdate };

struct NextRunRow {
  const char* name;
  NextRun run;
  friend void PrintTo(const NextRunRow& row, std::ostream* out) { *out << row.name; }
};

class PredecessorAtWorkAfterAKill : public PredecessorFinishingRun {
 protected:
  ~PredecessorAtWorkAfterAKill() override {
    std::error_code ignored;
    std::filesystem::remove_all(work_folder, ignored);
  }

  static std::filesystem::path OldSettings(const std::string& name) {
    return GetMsiBasedGwProgramDataDir() / "settings" / name;
  }

  // A backup made in `backup_dir` (its folder with a driver file saying `text`), listed in `database`.
  static void AddBackup(const std::filesystem::path& database, const std::filesystem::path& backup_dir,
                        const std::string& name, const std::string& text = "new backup") {
    winhost::testing::WriteTextFile(backup_dir / name / "driver.inf", text);
    SqliteHelper::Database(database).Execute(
        "INSERT INTO backups(name, timestamp, directory_path, drivers_count, drivers_size) VALUES('" + name +
        "', 1700000000, '" + (backup_dir / name).string() + "', 1, 100)");
  }

  // The names of this product's backup rows in their order; a row whose folder holds no file
  // fails the test: every backup listed is there.
  static std::vector<std::string> ListedBackups() {
    SqliteHelper::Database database(SettingsFile("drivers-backup.sqlite"));
    auto select = database.Prepare("SELECT name, directory_path FROM backups ORDER BY id");
    std::vector<std::string> names;
    while (select.Step()) {
      names.push_back(select.ColumnText(0));
      const std::filesystem::path folder = select.ColumnText(1);
      std::error_code ignored;
      EXPECT_TRUE(std::filesystem::is_directory(folder, ignored) && !std::filesystem::is_empty(folder, ignored))
          << names.back() << " names " << folder;
    }
    return names;
  }

  static std::vector<std::string> BackupRowNames(const std::filesystem::path& database_path) {
    SqliteHelper::Database database(database_path);
    auto select = database.Prepare("SELECT name FROM backups ORDER BY id");
    std::vector<std::string> names;
    while (select.Step()) names.push_back(select.ColumnText(0));
    return names;
  }

  // The predecessor keeps its backups in a folder of the user's own, and, after the update is
  // killed (by default after its record), makes a new backup (its file, its row) and changes a
  // setting.
  void PredecessorAtWork(const std::optional<HeldCall>& kill = std::nullopt) {
    const auto own_backups = [] {
      winhost::testing::WriteTextFile(OldSettings("driver-manager"),
                                      nlohmann::json{{"drivers_backup_directory_path", OwnBackups().string()}}.dump());
    };
    if (kill) {
      KillTheUpdateAt(*kill, own_backups);
    } else {
      KillTheUpdateAfterItsRecord(own_backups);
    }
    AddBackup(OldSettings("drivers-backup.sqlite"), GetMsiBasedGwProgramDataDir() / "Backup", "Backup 2");
    winhost::testing::WriteTextFile(
        OldSettings("driver-manager"),
        nlohmann::json{{"drivers_backup_directory_path", OwnBackups().string()}, {"scan_on_start", false}}.dump());
  }

  winhost::testing::ProgramRunResult RunNext(NextRun next) {
    if (next == NextRun::SameVersion) return Run({"--silent"});
    // The newer version is offered as it is, not as the program's resource pins it.
    winhost::testing::WriteTextFile(root.path() / "resource-overrides" / "10" / "VERSION.missing", "");
    server.SetUpdateVersion(NewerSetupProgramVersion());
    const std::filesystem::path newer = CopyAsNewerSetupProgram(work_folder / "installer.exe");
    if (next == NextRun::NewerProgram) return Run({"--silent"}, {}, newer);
    server.ServeFile("installer.exe", newer);
    AdoptedPrograms adopted;
    auto run = Run({"--silent"});
    if (run.exit_code == 0) run.exit_code = AdoptedPrograms::WaitForStarted("installer.exe", std::chrono::seconds(300));
    run.log = SetupLogText();
    return run;
  }

  static std::filesystem::path OwnBackups() { return winhost::HostRoot() / "D" / "My Backups"; }
  static std::filesystem::path ChosenSince() { return winhost::HostRoot() / "D" / "Chosen Since"; }

  std::filesystem::path work_folder = root.path().parent_path() / (root.path().filename().string() + "-served");
};

inline const auto kNextRuns = ::testing::Values(NextRunRow{"SameVersion", NextRun::SameVersion},
                                         NextRunRow{"NewerProgram", NextRun::NewerProgram},
                                         NextRunRow{"ThroughTheSelfUpdate", NextRun::ThroughTheSelfUpdate});

}  // namespace Scenarios
