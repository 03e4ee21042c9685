#include "sweep-runs.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "brand/folders.h"
#include "brand/msi-based-gw.h"
#include "scenarios/held-calls.h"
#include "scenarios/machine-builders.h"
#include "sqlite_helper/database.h"
#include "winhost/host-root.h"
#include "winhost/testing/test-files.h"

namespace FaultSweep {
namespace {

namespace fs = std::filesystem;
using namespace Scenarios;

constexpr const char* kEarlierBuild = "11.0.20575.1400";
constexpr const char* kPersonsSetting = R"({"scan_on_start": false})";
constexpr const char* kBackupName = "Backup 1";

// Files of another product of the same makers, beside each of this product's folders.
std::vector<fs::path> OtherProductFiles() {
  const fs::path root = winhost::HostRoot();
  return {root / "Program Files" / "Quenmark" / "Quenmark Tuner" / "tuner.exe",
          root / "ProgramData" / "Quenmark" / "Quenmark Tuner" / "tuner.dat",
          root / "Program Files (x86)" / "Telmoor" / "Telmoor Cleaner" / "cleaner.exe"};
}

void SeedOtherProduct() {
  for (const auto& file : OtherProductFiles()) winhost::testing::WriteTextFile(file, file.filename().string());
}

void SeedOlderEdition() {
  SeedOlderMsiEdition({.install_location = OlderMsiEditionFolder() / "Application" / "bin"});
  winhost::testing::WriteTextFile(GetMsiBasedGwProgramDataDir() / "settings" / "driver-manager", kPersonsSetting);
}

// The product's own data: a setting and a backup with its row.
void SeedOwnData() {
  const fs::path data = GetProgramDataDir();
  winhost::testing::WriteTextFile(data / "settings" / "driver-manager", kPersonsSetting);
  const fs::path backup = data / "Backup" / kBackupName;
  winhost::testing::WriteTextFile(backup / "driver.inf", "inf");
  SqliteHelper::Database database(data / "settings" / "drivers-backup.sqlite", SqliteHelper::Database::Open::kCreate);
  database.Execute(
      "CREATE TABLE backups(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, name TEXT NOT NULL, timestamp INTEGER "
      "NOT NULL, directory_path TEXT NOT NULL, drivers_count INTEGER NOT NULL, drivers_size INTEGER NOT NULL);"
      "INSERT INTO backups(name, timestamp, directory_path, drivers_count, drivers_size) VALUES('" +
      std::string(kBackupName) + "', 1673740800, '" + backup.string() + "', 1, 3)");
}

std::string TextOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A backup row named kBackupName whose folder holds its file, in either edition's database.
bool BackupListed() {
  for (const fs::path& data : {GetProgramDataDir(), GetMsiBasedGwProgramDataDir()}) {
    const fs::path file = data / "settings" / "drivers-backup.sqlite";
    std::error_code error;
    if (!fs::is_regular_file(file, error)) continue;
    try {
      SqliteHelper::Database database(file);
      auto select =
          database.Prepare("SELECT directory_path FROM backups WHERE name = '" + std::string(kBackupName) + "'");
      while (select.Step()) {
        if (fs::is_regular_file(fs::path(select.ColumnText(0)) / "driver.inf", error)) return true;
      }
    } catch (const std::exception&) {
    }
  }
  return false;
}

bool SettingKept() {
  for (const fs::path& data : {GetProgramDataDir(), GetMsiBasedGwProgramDataDir()}) {
    if (TextOf(data / "settings" / "driver-manager").find("scan_on_start") != std::string::npos) return true;
  }
  return false;
}

void SeedVarnProducts() {
  SeedOtherProduct();
  SeedVarnGearwise({.running = false});
  SeedSweepora({.running = false});
}

bool KeepsOwnData(const SweepRun& run) {
  return run.name == "older-edition" || run.name == "update" || run.name == "finishing-run";
}

}  // namespace

const std::vector<SweepRun>& SweepRuns() {
  static const std::vector<SweepRun> runs = {
      {"older-edition",
       {"--silent"},
       [] {
         SeedOtherProduct();
         SeedOlderEdition();
       }},
      {"update",
       {"--silent"},
       [] {
         SeedOtherProduct();
         const auto installed = SeedInstalledProduct({.version = kEarlierBuild});
         winhost::testing::WriteTextFile(installed.version_dir / "drivers" / "net.inf", "inf");
         SeedOwnData();
       }},
      {"uninstall",
       {"--silent", "--uninstall"},
       [] {
         SeedOtherProduct();
         SeedInstalledProduct();
       }},
      {"fresh-install", {"--silent"}, [] { SeedOtherProduct(); }},
      // The older edition's update killed in its removal: the removal is pending for the next run.
      {"finishing-run",
       {"--silent"},
       [] {
         SeedOtherProduct();
         SeedOlderEdition();
         HoldAt("MsiConfigureProductExW");
         if (!RunKilledAtHeldCall({"--silent"}).killed)
           throw std::runtime_error("the update was not killed in its removal");
       }},
      // One run removes one of them (given both switches, it removes Varn Gearwise only); each
      // run keeps the other as another product.
      {"varn-removal", {"--silent", "--remove-varn-gw"}, SeedVarnProducts},
      {"sweepora-removal", {"--silent", "--remove-varn-swp"}, SeedVarnProducts},
  };
  return runs;
}

const SweepRun* FindRun(const std::string& name) {
  for (const auto& run : SweepRuns()) {
    if (run.name == name) return &run;
  }
  return nullptr;
}

std::vector<std::string> MissingPersonsData(const SweepRun& run) {
  std::vector<std::string> missing;
  for (const auto& file : OtherProductFiles()) {
    if (TextOf(file) != file.filename().string()) missing.push_back(file.string());
  }
  // The Varn product the run does not remove is another product.
  const fs::path programs = winhost::HostRoot() / "Program Files (x86)";
  const fs::path other_varn = run.name == "varn-removal"       ? programs / "Sweepora"
                              : run.name == "sweepora-removal" ? programs / "Quen Mark Gearwise"
                                                               : fs::path();
  std::error_code error;
  if (!other_varn.empty() && (!fs::is_directory(other_varn, error) || fs::is_empty(other_varn, error))) {
    missing.push_back(other_varn.string());
  }
  if (KeepsOwnData(run)) {
    if (!BackupListed()) missing.push_back("the backup \"" + std::string(kBackupName) + "\" with its row");
    if (!SettingKept()) missing.push_back("the setting in driver-manager");
  }
  return missing;
}

}  // namespace FaultSweep
