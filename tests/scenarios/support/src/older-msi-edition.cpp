// The older, Windows-Installer-based edition: its product, service, auto-run values, per-user key
// and the data folders it kept under the parent company's name.
#include <sqlite3.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "brand/msi-based-gw.h"
#include "common_helpers/text.h"
#include "scenarios/machine-builders.h"
#include "seed-helpers.h"
#include "winhost/folders.h"
#include "winhost/host-root.h"
#include "winhost/msi.h"
#include "winhost/services.h"

namespace Scenarios {
namespace fs = std::filesystem;

namespace {

constexpr const wchar_t* kUpgradeCode = L"{6E6D9F62-E9BE-4B33-AD6C-CFDD9094887D}";
// Shared by the controller's service change and the seeded service, so both refer to the same
// service.
constexpr const char* kServiceName = "Gearwise Service";

// The desktop application's backup database with one backup in the old backup folder.
void SeedBackupDatabase(const fs::path& database, const fs::path& backup_folder) {
  fs::create_directories(database.parent_path());
  sqlite3* db = nullptr;
  // Throws when the database file cannot be opened or created.
  if (sqlite3_open(database.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot create " + database.string());
  // One table holding one backup row that records 2 drivers and 4096 bytes in backup_folder.
  const std::string sql =
      "CREATE TABLE backups(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, name TEXT NOT NULL, timestamp INTEGER "
      "NOT NULL, directory_path TEXT NOT NULL, drivers_count INTEGER NOT NULL, drivers_size INTEGER NOT NULL);"
      "INSERT INTO backups(name, timestamp, directory_path, drivers_count, drivers_size) VALUES('Backup 1', "
      "1673740800, '" + backup_folder.string() + "', 2, 4096);";
  char* error = nullptr;
  int result = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  // The message is copied before sqlite3_free releases it; freeing a null pointer does nothing.
  std::string text = error ? error : "";
  sqlite3_free(error);
  // The handle is closed before any throw.
  sqlite3_close(db);
  if (result != SQLITE_OK) throw std::runtime_error("cannot seed the backup database: " + text);
}

// Leaves the behaviour empty for ServiceStop::Never. Any other setting gives the controller a
// change to kServiceName with value 1; the delay is service_stop_delay_ms only for AfterDelay and
// 0 otherwise.
winhost::testing::TestProgramBehaviour ControllerBehaviour(const OlderMsiEdition& edition) {
  winhost::testing::TestProgramBehaviour behaviour;
  if (edition.service_stop != ServiceStop::Never) {
    behaviour.service_change = winhost::testing::TestProgramServiceChange{
        kServiceName, 1, edition.service_stop == ServiceStop::AfterDelay ? edition.service_stop_delay_ms : 0};
  }
  return behaviour;
}

}  // namespace

// The default location when the edition gives no install_location.
fs::path OlderMsiEditionFolder() { return Seed::Folder(winhost::CSIDL_PROGRAM_FILESX86) / "Telmoor" / "Gearwise"; }

// Seeds the edition's programs and MSI product with its removal script, plus its optional service
// and Run values, a per-user key and the data folders.
void SeedOlderMsiEdition(const OlderMsiEdition& edition) {
  using namespace winhost;
  const fs::path location = edition.install_location.value_or(OlderMsiEditionFolder());
  testing::InstallTestProgram(location / "Gearwise.exe");
  testing::InstallTestProgram(location / "service-controller.exe", ControllerBehaviour(edition));
  Seed::File(location / "resources" / "app.dat");

  // Identifies the product by its product code and the fixed upgrade code.
  MsiProduct product{StringToWString(edition.product_code), kUpgradeCode, {}};
  product.properties[L"InstallLocation"] = PathToWString(location);
  product.properties[L"VersionString"] = StringToWString(edition.version);
  product.properties[L"InstallDate"] = L"20230115";
  product.properties[L"ProductName"] = L"Gearwise";
  // The removal script carries the given results and the items removal deletes.
  nlohmann::json script = {{"results", edition.removal_results}};
  // Paths in the script are relative to the host root and use forward slashes.
  const auto relative = [](const fs::path& path) { return fs::relative(path, HostRoot()).generic_string(); };
  if (edition.removal_removes_install_location) script["removes"]["folders"].push_back(relative(location));
  // With owns_product_items, removal also takes the current product's desktop link, start-menu
  // folder and URI scheme key.
  if (edition.owns_product_items) {
    script["removes"]["files"].push_back(relative(Seed::Folder(CSIDL_DESKTOP) / "Quenmark Gearwise.lnk"));
    script["removes"]["folders"].push_back(relative(Seed::Folder(CSIDL_COMMON_PROGRAMS) / "Quenmark"));
    script["removes"]["registry"].push_back({{"root", "HKCR"}, {"view", 64}, {"key", "quenmark-gearwise"}});
  }
  product.script = script.dump();
  AddMsiProduct(product);

  if (edition.service) AddService(StringToWString(kServiceName), SERVICE_RUNNING);
  if (edition.run_values) {
    const std::wstring run = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    const std::wstring app = L"\"" + PathToWString(location / "Gearwise.exe") + L"\" --tray";
    // Both Run values hold the same tray command.
    Seed::SetString(HKEY_LOCAL_MACHINE, run, KEY_WOW64_64KEY, L"Gearwise", app);
    Seed::SetString(HKEY_LOCAL_MACHINE, run, KEY_WOW64_64KEY, L"Quen Mark Gearwise", app);
  }
  Seed::SetString(HKEY_CURRENT_USER, L"Software\\Telmoor\\Gearwise", KEY_WOW64_64KEY, L"Language", L"en");

  const fs::path common = GetMsiBasedGwProgramDataDir();
  // The installation-id file is written only for a non-empty id.
  if (!edition.installation_id.empty()) {
    Seed::File(common / "settings" / "installation-id",
               nlohmann::json{{"installation-id", edition.installation_id}}.dump(2));
  }
  Seed::File(common / "settings" / "driver-manager", nlohmann::json::object().dump(2));
  Seed::File(common / "settings" / "ff-configs", "{}");
  Seed::File(common / "settings" / "original-partner-params", "{}");
  Seed::File(common / "Drivers" / "catalog.json", "[]");
  const fs::path backup = common / "Backup" / "Backup 1";
  Seed::File(backup / "driver.inf");
  // The database row points at the backup folder seeded just above with driver.inf.
  SeedBackupDatabase(common / "settings" / "drivers-backup.sqlite", backup);
  Seed::File(GetMsiBasedGwUserDataDir() / "settings" / "user-settings", nlohmann::json::object().dump(2));
}

}  // namespace Scenarios
