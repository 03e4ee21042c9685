// The note that the MSI-based predecessor's data is not all carried over: a run that cannot write
// it fails before anything of the predecessor goes, so that the next run still carries the rest.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "brand/folders.h"
#include "brand/msi-based-gw.h"
#include "msi_helper/product.h"
#include "predecessor-runs.h"
#include "winhost/faults.h"

namespace Scenarios {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;

class UnfinishedMigrationNote : public PredecessorAtWorkAfterAKill {};

TEST_F(UnfinishedMigrationNote, ThatCannotBeWrittenFailsTheRunBeforeThePredecessorGoes) {
  SeedOlderMsiEdition({.install_location = PredecessorLocation()});
  // The database's copy fails (a full disk), and so does the note that the rest is still to carry.
  winhost::InjectFault({.operation = "WriteFile",
                        .target = (SettingsFile("drivers-backup.sqlite").string() + ".copying"),
                        .code = 112,
                        .times = 1});
  winhost::InjectFault({.operation = "ReplaceFileW", .target = SettingsFile("msi-based-gw-unfinished").string(), .code = 112});

  const auto failed = Run({"--silent"});
  winhost::ClearFaults();
  EXPECT_EQ(failed.exit_code, 1) << failed.log;
  EXPECT_THAT(failed.log, HasSubstr("failed to note unfinished migration"));
  EXPECT_TRUE(MsiHelper::FindRelatedProduct());
  const fs::path backup = fs::path("Backup") / "Backup 1" / "driver.inf";
  EXPECT_TRUE(fs::exists(GetMsiBasedGwProgramDataDir() / backup));
  EXPECT_THAT(BackupRowNames(OldSettings("drivers-backup.sqlite")), Contains("Backup 1"));

  const auto next = Run({"--silent"});
  EXPECT_EQ(next.exit_code, 0) << next.log;
  EXPECT_FALSE(MsiHelper::FindRelatedProduct());
  EXPECT_TRUE(fs::exists(GetProgramDataDir() / backup)) << next.log;
  EXPECT_THAT(BackupRowNames(SettingsFile("drivers-backup.sqlite")), Contains("Backup 1"));
  EXPECT_FALSE(fs::exists(SettingsFile("msi-based-gw-unfinished")));
}

}  // namespace
}  // namespace Scenarios
