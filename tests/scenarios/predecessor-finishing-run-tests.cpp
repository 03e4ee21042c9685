// An update of the MSI-based predecessor killed after its record, with the predecessor's removal
// left to the next run: the predecessor may run meanwhile, and so may the new application. The
// run that finishes the update treats both as the whole update does.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "brand/folders.h"
#include "brand/msi-based-gw.h"
#include "installer-kernel/app-info-holder.h"
#include "msi_helper/product.h"
#include "scenarios/held-calls.h"
#include "scenarios/installed-state.h"
#include "scenarios/machine-builders.h"
#include "scenarios/standard-user.h"
#include "silent-run-scenario.h"
#include "winhost/host-root.h"
#include "winhost/testing/test-files.h"
#include "winhost/testing/test-program.h"

namespace Scenarios {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;

constexpr unsigned kWmClose = 0x0010;

class PredecessorFinishingRun : public SilentRunScenario {
 protected:
  // The update killed in the predecessor's removal, right after its record: the predecessor is
  // still installed with its data, and the note says its removal is pending.
  void KillTheUpdateAfterItsRecord() {
    SeedOlderMsiEdition({.install_location = winhost::HostRoot() / "Program Files (x86)" / "Telmoor" / "Gearwise" /
                                             "Application" / "bin"});
    HoldAt("MsiConfigureProductExW");
    ASSERT_TRUE(RunKilledAtHeldCall({"--silent"}).killed);
    const auto record = InstallerKernel::AppInfoHolder().Get();
    ASSERT_TRUE(record);
    version_dir = WStringToPath(record->install_dir) / record->version;
    ASSERT_TRUE(MsiHelper::FindRelatedProduct());
  }

  fs::path version_dir;
};

TEST_F(PredecessorFinishingRun, ClosesTheRunningApplicationPolitelyAndStartsItAgain) {
  KillTheUpdateAfterItsRecord();
  // Not killable: only the polite close can end it.
  StartDesktopApplication({.program = version_dir / "Gearwise.exe", .close_after = 1, .unkillable = true});
  const auto starts = ProgramStarts("Gearwise.exe").size();

  const auto run = Run({"--silent", "--launch-desktop-after-install"});
  EXPECT_EQ(run.exit_code, 0) << run.log;
  EXPECT_FALSE(MsiHelper::FindRelatedProduct());
  const auto runs = winhost::testing::WaitForTestProgramRuns("Gearwise.exe", 2);
  ASSERT_GE(runs.size(), 2u);
  EXPECT_THAT(runs.front().messages, Contains(kWmClose));
  EXPECT_TRUE(runs.front().exit_code.has_value()) << "ended by the removal, not by itself";
  const auto after = ProgramStarts("Gearwise.exe");
  ASSERT_EQ(after.size(), starts + 1);
  EXPECT_THAT(after.back(), Contains("--update-run"));
}

// What the predecessor wrote after the kill: copied over before its data goes, or, when that copy
// fails (a file another user could change), its data is kept.
struct WrittenAfterTheKill {
  const char* name;
  bool by_another_user;
  friend void PrintTo(const WrittenAfterTheKill& row, std::ostream* out) { *out << row.name; }
};

class PredecessorDataWrittenAfterTheKill : public PredecessorFinishingRun,
                                           public ::testing::WithParamInterface<WrittenAfterTheKill> {};

TEST_P(PredecessorDataWrittenAfterTheKill, IsCarriedOverOrKeptWithTheRest) {
  KillTheUpdateAfterItsRecord();
  const fs::path written = fs::path("Backup") / "Backup 2" / "driver.inf";
  if (GetParam().by_another_user) {
    ASSERT_TRUE(WriteFileAsStandardUser(GetMsiBasedGwProgramDataDir() / written, "new backup"));
  } else {
    winhost::testing::WriteTextFile(GetMsiBasedGwProgramDataDir() / written, "new backup");
  }

  const auto run = Run({"--silent"});
  EXPECT_EQ(run.exit_code, 0) << run.log;
  EXPECT_FALSE(MsiHelper::FindRelatedProduct());
  if (GetParam().by_another_user) {
    EXPECT_FALSE(fs::exists(GetProgramDataDir() / written));
    EXPECT_EQ(winhost::testing::ReadTextFile(GetMsiBasedGwProgramDataDir() / written), "new backup");
    EXPECT_TRUE(fs::exists(GetMsiBasedGwProgramDataDir() / "settings" / "driver-manager"));
  } else {
    EXPECT_EQ(winhost::testing::ReadTextFile(GetProgramDataDir() / written), "new backup");
    EXPECT_FALSE(fs::exists(GetMsiBasedGwProgramDataDir()));
  }
  EXPECT_FALSE(fs::exists(GetProgramDataDir() / "settings" / "old-versions"));
}

INSTANTIATE_TEST_SUITE_P(Writers, PredecessorDataWrittenAfterTheKill,
                         ::testing::Values(WrittenAfterTheKill{"ByThePredecessor", false},
                                           WrittenAfterTheKill{"ByAnotherUser", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Scenarios
