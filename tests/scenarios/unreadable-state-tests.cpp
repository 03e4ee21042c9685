// A read of what the machine holds that fails once (another program holds the record, the
// installer's database answers an error): the silent run decides nothing on it and ends with
// exit 1, everything as it was; the next run reads again and does as usual.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "brand/folders.h"
#include "brand/msi-based-gw.h"
#include "installer-kernel/app-info-holder.h"
#include "msi_helper/product.h"
#include "scenarios/machine-builders.h"
#include "silent-run-scenario.h"
#include "sqlite_helper/database.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/testing/test-files.h"

namespace Scenarios {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class UnreadableState : public SilentRunScenario {
 protected:
  // No action after Init started: nothing installed, updated or removed, nothing reported of it.
  void ExpectNoActionAfterInit() const {
    for (const char* action : {"Install", "Update", "UpdateInstaller", "Uninstall"}) {
      EXPECT_TRUE(ActionEvent(action, "Started").is_null()) << action;
    }
  }
};

// The older edition's look-up fails once on the first run (the installer's database answers
// 1610): the run neither installs beside it nor takes it for gone, and the next run migrates its
// backups as usual.
TEST_F(UnreadableState, AFailedLookUpOfTheOlderEditionInstallsNothing) {
  // Two levels below its product folder, as its package installs it.
  SeedOlderMsiEdition({.install_location = OlderMsiEditionFolder() / "Application" / "bin"});
  winhost::InjectFault({.operation = "MsiEnumRelatedProductsW", .code = winhost::ERROR_BAD_CONFIGURATION, .times = 1});

  const auto failed = Run({"--silent"});
  EXPECT_EQ(failed.exit_code, 1) << failed.log;
  EXPECT_THAT(failed.log, HasSubstr("related product can't be read. error=1610"));
  EXPECT_THAT(failed.log, HasSubstr("action failed. action=Init"));
  ExpectNoActionAfterInit();
  EXPECT_FALSE(InstallerKernel::AppInfoHolder().Get());
  EXPECT_FALSE(fs::exists(DefaultInstallDir()));
  EXPECT_TRUE(MsiHelper::FindRelatedProduct());

  const auto migrated = Run({"--silent"});
  ASSERT_EQ(migrated.exit_code, 0) << migrated.log;
  EXPECT_FALSE(MsiHelper::FindRelatedProduct());
  const fs::path backup = GetProgramDataDir() / "Backup" / "Backup 1";
  EXPECT_TRUE(fs::exists(backup / "driver.inf"));
  SqliteHelper::Database database(SettingsFile("drivers-backup.sqlite"));
  auto select = database.Prepare("SELECT directory_path FROM backups ORDER BY id");
  std::vector<std::string> rows;
  while (select.Step()) rows.push_back(select.ColumnText(0));
  EXPECT_THAT(rows, ElementsAre(backup.string()));
}

// One failed read of the record or of a folder it names: no install over the product. The
// record, the old version folder and the note of an unfinished update stay as they were.
struct RecordFault {
  const char* name;
  const char* operation;
  std::function<fs::path(const Installation&)> target;
  winhost::DWORD code;
  const char* logged;
  friend void PrintTo(const RecordFault& row, std::ostream* out) { *out << row.name; }
};

class UnreadableRecord : public UnreadableState, public ::testing::WithParamInterface<RecordFault> {};

TEST_P(UnreadableRecord, FailsInitWithEverythingAsItWas) {
  const RecordFault& row = GetParam();
  const auto installation = SeedInstalledProduct({.version = "10.3.0.2"});
  const fs::path left = SeedLeftVersionFolder(installation, "10.1.0.1");
  const std::string note = winhost::testing::ReadTextFile(SettingsFile("old-versions"));
  const fs::path record_file = InstallerKernel::AppInfoHolder::RecordPath();
  const std::string record = winhost::testing::ReadTextFile(record_file);
  winhost::InjectFault({.operation = row.operation, .target = row.target(installation).string(), .code = row.code,
                        .times = 1});

  const auto run = Run({"--silent"});
  EXPECT_EQ(run.exit_code, 1) << run.log;
  EXPECT_THAT(run.log, HasSubstr(row.logged));
  EXPECT_THAT(run.log, HasSubstr("action failed. action=Init"));
  ExpectNoActionAfterInit();
  EXPECT_EQ(winhost::testing::ReadTextFile(record_file), record);
  EXPECT_EQ(winhost::testing::ReadTextFile(SettingsFile("old-versions")), note);
  EXPECT_TRUE(fs::exists(installation.version_dir / "Gearwise.exe"));
  EXPECT_TRUE(fs::exists(left / "Gearwise.exe"));
  EXPECT_FALSE(fs::exists(installation.install_dir / kNewVersion));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UnreadableRecord,
    ::testing::Values(
        RecordFault{"RecordHeldByAnotherProgram", "CreateFileW",
                    [](const Installation&) { return InstallerKernel::AppInfoHolder::RecordPath(); },
                    winhost::ERROR_SHARING_VIOLATION, "app-info can't be read. error=32"},
        RecordFault{"InstallFolderDenied", "GetFileAttributesW",
                    [](const Installation& installation) { return installation.install_dir; },
                    winhost::ERROR_ACCESS_DENIED, "install_dir can't be read. error=5"},
        RecordFault{"VersionFolderDenied", "GetFileAttributesW",
                    [](const Installation& installation) { return installation.version_dir; },
                    winhost::ERROR_ACCESS_DENIED, "install_dir can't be read. error=5"}),
    [](const auto& info) { return std::string(info.param.name); });

// One failed read of what the older edition keeps for a new installation (its install id, its
// partner parameters) or of who may change it: the run settles no id on it and writes nothing,
// and the next run takes the older edition's id and partner.
struct PredecessorValueFault {
  const char* name;
  const char* file;  // in the older edition's settings folder
  const char* operation;
  winhost::DWORD code;
  friend void PrintTo(const PredecessorValueFault& row, std::ostream* out) { *out << row.name; }
};

class UnreadablePredecessorValue : public UnreadableState,
                                   public ::testing::WithParamInterface<PredecessorValueFault> {};

TEST_P(UnreadablePredecessorValue, FailsInitAndTheNextRunTakesTheOlderIdAndPartner) {
  const PredecessorValueFault& row = GetParam();
  const std::string older_id = "8d3e2f1a-7c6b-4a59-b8e7-0f1e2d3c4b5a";  // as the builder seeds it
  SeedOlderMsiEdition({.install_location = OlderMsiEditionFolder() / "Application" / "bin"});
  const fs::path older_settings = GetMsiBasedGwProgramDataDir() / "settings";
  winhost::testing::WriteTextFile(older_settings / "current-partner-params", R"({"mkey1":"from-the-older-edition"})");
  winhost::InjectFault({.operation = row.operation, .target = (older_settings / row.file).string(), .code = row.code,
                        .times = 1});

  const auto failed = Run({"--silent"});
  EXPECT_EQ(failed.exit_code, 1) << failed.log;
  EXPECT_THAT(failed.log, HasSubstr("action failed. action=Init"));
  ExpectNoActionAfterInit();
  EXPECT_FALSE(InstallerKernel::AppInfoHolder().Get());
  EXPECT_FALSE(fs::exists(SettingsFile("current-partner-params")));
  EXPECT_TRUE(MsiHelper::FindRelatedProduct());

  const auto updated = Run({"--silent"});
  ASSERT_EQ(updated.exit_code, 0) << updated.log;
  const auto record = InstallerKernel::AppInfoHolder().Get();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->install_id, older_id);
  const auto params = nlohmann::json::parse(winhost::testing::ReadTextFile(SettingsFile("current-partner-params")));
  EXPECT_EQ(params.value("mkey1", ""), "from-the-older-edition");
  EXPECT_EQ(params.value("mkey2", ""), older_id);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UnreadablePredecessorValue,
    ::testing::Values(
        PredecessorValueFault{"IdReadDenied", "installation-id", "ReadFile", winhost::ERROR_ACCESS_DENIED},
        PredecessorValueFault{"IdRightsUnreadable", "installation-id", "GetSecurityInfo", winhost::ERROR_ACCESS_DENIED},
        PredecessorValueFault{"PartnerParamsReadDenied", "current-partner-params", "ReadFile", winhost::ERROR_ACCESS_DENIED}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Scenarios
