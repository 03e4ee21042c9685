#include "sweep-runs.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <utility>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "backup-rows.h"
#include "brand/folders.h"
#include "brand/msi-based-gw.h"
#include "scenarios/held-calls.h"
#include "scenarios/machine-builders.h"
#include "scenarios/standard-user.h"
#include "sqlite_helper/database.h"
#include "winhost/host-root.h"
#include "winhost/program-image.h"
#include "winhost/testing/run-program.h"
#include "winhost/testing/test-files.h"

namespace FaultSweep {
namespace {

namespace fs = std::filesystem;
using namespace Scenarios;
using nlohmann::json;

constexpr const char* kEarlierBuild = "11.0.20575.1400";
constexpr const char* kPersonsSetting = R"({"scan_on_start": false})";
constexpr const char* kPersonsChangedSetting = R"({"scan_on_start": true})";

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

fs::path BackupDatabase(const fs::path& data) { return data / "settings" / "drivers-backup.sqlite"; }

// A backup of the person's in `data`'s backup folder, with its row in that folder's database.
void SeedBackup(const fs::path& data, const std::string& name, int files) {
  const fs::path backup = data / "Backup" / name;
  for (int i = 0; i < files; ++i) {
    winhost::testing::WriteTextFile(backup / ("driver" + std::to_string(i) + ".inf"), name + " inf " + std::to_string(i));
  }
  SqliteHelper::Database database(BackupDatabase(data), SqliteHelper::Database::Open::kCreate);
  database.Execute(
      "CREATE TABLE IF NOT EXISTS backups(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, name TEXT NOT NULL, "
      "timestamp INTEGER NOT NULL, directory_path TEXT NOT NULL, drivers_count INTEGER NOT NULL, drivers_size "
      "INTEGER NOT NULL);"
      "INSERT INTO backups(name, timestamp, directory_path, drivers_count, drivers_size) VALUES('" + name +
      "', 1673740800, '" + backup.string() + "', " + std::to_string(files) + ", 3)");
}

// The older edition with its partner parameters, a second backup and a setting of the person's;
// and, in its data folder, a file and a folder a standard user made, where a read that fails must
// not be taken for the edition's own.
void SeedOlderEdition() {
  SeedOlderMsiEdition({.install_location = OlderMsiEditionFolder() / "Application" / "bin"});
  const fs::path data = GetMsiBasedGwProgramDataDir();
  winhost::testing::WriteTextFile(data / "settings" / "driver-manager", kPersonsSetting);
  winhost::testing::WriteTextFile(data / "settings" / "current-partner-params", R"({"mkey1":"his-value"})");
  SeedBackup(data, "Backup 2", 2);
  if (!WriteFileAsStandardUser(data / "settings" / "notes", "a standard user's") ||
      !WriteFileAsStandardUser(data / "Shared" / "list.txt", "a standard user's")) {
    throw std::runtime_error("a standard user could not write in the older edition's data folder");
  }
}

// The product's own data: a setting and two backups with their rows.
void SeedOwnData() {
  const fs::path data = GetProgramDataDir();
  winhost::testing::WriteTextFile(data / "settings" / "driver-manager", kPersonsSetting);
  SeedBackup(data, "Backup 1", 1);
  SeedBackup(data, "Backup 2", 2);
}

std::string TextOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every row of each edition's database, with its folder (where the row says its backup lies,
// from that database's data folder) and the files its folder holds; a row the database holds
// twice is listed twice.
json BackupRows() {
  json databases = json::object();
  for (const auto& [edition, data] : {std::pair{"product", GetProgramDataDir()},
                                      std::pair{"older edition", GetMsiBasedGwProgramDataDir()}}) {
    std::error_code error;
    if (!fs::is_regular_file(BackupDatabase(data), error)) continue;
    std::vector<json> rows;
    try {
      SqliteHelper::Database database(BackupDatabase(data));
      auto select =
          database.Prepare("SELECT name, timestamp, directory_path, drivers_count, drivers_size FROM backups");
      while (select.Step()) {
        json files = json::object();
        const fs::path folder = select.ColumnText(2);
        for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
          if (it->is_regular_file(error)) files[fs::relative(it->path(), folder).string()] = TextOf(it->path());
        }
        rows.push_back({{"name", select.ColumnText(0)}, {"timestamp", select.ColumnText(1)},
                        {"folder", folder.lexically_relative(data).generic_string()},
                        {"drivers_count", select.ColumnText(3)}, {"drivers_size", select.ColumnText(4)},
                        {"files", files}});
      }
    } catch (const std::exception& failure) {
      rows.push_back({{"unreadable", BackupDatabase(data).string()}, {"error", failure.what()}});
    }
    std::sort(rows.begin(), rows.end());
    databases[edition] = rows;
  }
  return databases;
}

// The person's setting, in this product's data folder or still in the older edition's.
json Setting() {
  for (const fs::path& data : {GetProgramDataDir(), GetMsiBasedGwProgramDataDir()}) {
    const std::string text = TextOf(data / "settings" / "driver-manager");
    const json setting = json::parse(text, nullptr, false);
    if (setting.is_object() && setting.contains("scan_on_start")) return setting;
  }
  return json::object();
}

void SeedVarnProducts() {
  SeedOtherProduct();
  SeedVarnGearwise({.running = false});
  SeedSweepora({.running = false});
}

// The person's application open while the update runs: the stand-in desktop application as the
// earlier version's program, opened through his desktop's shell (so it runs as him, not
// elevated), open once its window's handle is in its "desktop" file.
void OpenPersonsApplication(const fs::path& program) {
  winhost::WriteProgramImage(DESKTOP_APP, program);
  const auto opened = winhost::testing::RunProgram(
      WINHOST_TOOL, {.arguments = {"shell-open", program.string()}, .timeout_seconds = 60, .dump = false});
  if (opened.exit_code != 0) throw std::runtime_error("the person's application did not open: " + opened.output);
  // A safety limit far above a busy machine's time.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  const auto window_shown = [] {
    const json desktop = json::parse(TextOf(DesktopSettingsFile()), nullptr, false);
    return desktop.is_object() && desktop.value("window-handle", 0) != 0;
  };
  while (!window_shown()) {
    if (std::chrono::steady_clock::now() > limit) throw std::runtime_error("the person's application shows no window");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool KeepsOwnData(const SweepRun& run) {
  return run.name == "older-edition" || run.name == "update" || run.name == "update-app-open" ||
         run.name == "finishing-run";
}

// The Varn product the run does not remove is another product.
fs::path OtherVarnProduct(const SweepRun& run) {
  const fs::path programs = winhost::HostRoot() / "Program Files (x86)";
  return run.name == "varn-removal"       ? programs / "Sweepora"
         : run.name == "sweepora-removal" ? programs / "Quen Mark Gearwise"
                                          : fs::path();
}

}  // namespace

// The earlier build with the product's own data; its version folder.
fs::path SeedEarlierBuild() {
  SeedOtherProduct();
  const auto installed = SeedInstalledProduct({.version = kEarlierBuild});
  winhost::testing::WriteTextFile(installed.version_dir / "drivers" / "net.inf", "inf");
  SeedOwnData();
  return installed.version_dir;
}

const std::vector<SweepRun>& SweepRuns() {
  static const std::vector<SweepRun> runs = {
      {"older-edition",
       {"--silent"},
       [] {
         SeedOtherProduct();
         SeedOlderEdition();
       }},
      {"update", {"--silent"}, [] { SeedEarlierBuild(); }},
      // The same update with the person's application open: closed, and started again as him.
      {"update-app-open",
       {"--silent"},
       [] { OpenPersonsApplication(SeedEarlierBuild() / "Gearwise.exe"); }},
      // The setup program its uninstall entry names stands in the version folder.
      {"uninstall",
       {"--silent", "--uninstall"},
       [] {
         SeedOtherProduct();
         SeedInstalledProduct({.setup_copy = true});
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
         // The person changes the carried copy of his setting before the next run: that copy is
         // the one to keep, whatever the next run cannot read of the older edition's.
         const fs::path carried = GetProgramDataDir() / "settings" / "driver-manager";
         if (!fs::exists(carried)) throw std::runtime_error("the update was killed before it carried the data over");
         winhost::testing::WriteTextFile(carried, kPersonsChangedSetting);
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

json PersonsData(const SweepRun& run) {
  json data = {{"other products", json::object()}};
  for (const auto& file : OtherProductFiles()) data["other products"][file.string()] = TextOf(file);
  if (const fs::path other = OtherVarnProduct(run); !other.empty()) {
    std::error_code error;
    data["other products"][other.string()] = fs::is_directory(other, error) && !fs::is_empty(other, error);
  }
  if (KeepsOwnData(run)) {
    data["backups"] = BackupRows();
    data["setting"] = Setting();
  }
  return data;
}

std::vector<std::string> MissingPersonsData(const SweepRun& run, const json& seeded) {
  std::vector<std::string> missing;
  const json now = PersonsData(run);
  for (const auto& [item, value] : seeded["other products"].items()) {
    if (now["other products"][item] != value) missing.push_back(item);
  }
  if (seeded.contains("backups")) {
    for (auto& difference : BackupRowDifferences(seeded["backups"], now["backups"])) missing.push_back(difference);
  }
  if (seeded.contains("setting") && now["setting"] != seeded["setting"]) {
    missing.push_back("the setting in driver-manager: " + now["setting"].dump());
  }
  return missing;
}

}  // namespace FaultSweep
