// The older MSI-based edition whose Windows Installer removal fails every time (its cached package
// gone, say): the update leaves its removal pending. A plan that cannot progress costs the person
// nothing: each later run that closes his application starts it again and says at warning level
// that it failed as before; the uninstall names the older edition left where its line lasts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common_helpers/text.h"
#include "installer-kernel/app-info-holder.h"
#include "msi_helper/product.h"
#include "scenarios/installed-state.h"
#include "scenarios/machine-builders.h"
#include "scenarios/run-setup.h"
#include "silent-run-scenario.h"

namespace Scenarios {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class OlderEditionThatCannotBeRemoved : public SilentRunScenario {
 protected:
  // The update from the older edition, its removal failing (1603) in this run and every later one.
  void SetUp() override {
    SeedOlderMsiEdition({.install_location = OlderMsiEditionFolder() / "Application" / "bin", .removal_results = {1603}});
    const auto update = Run({"--silent"});
    ASSERT_EQ(update.exit_code, 0) << update.log;
    ASSERT_TRUE(MsiHelper::FindRelatedProduct());
    const auto record = InstallerKernel::AppInfoHolder().Get();
    ASSERT_TRUE(record);
    version_dir = WStringToPath(record->install_dir) / record->version;
  }

  fs::path version_dir;
};

TEST_F(OlderEditionThatCannotBeRemoved, APlainRunStartsTheApplicationItClosedAgain) {
  StartDesktopApplication({.program = version_dir / "Gearwise.exe", .close_after = 1});
  const auto starts = ProgramStarts("Gearwise.exe").size();

  const auto run = Run({"--silent"}, {{"BREVION_LOG_LEVEL", "warn"}});
  EXPECT_EQ(run.exit_code, 0) << run.log;
  EXPECT_TRUE(MsiHelper::FindRelatedProduct());
  EXPECT_THAT(run.log, HasSubstr("earlier update not finished: the older edition's removal failed as before"));
  EXPECT_EQ(ProgramStarts("Gearwise.exe").size(), starts + 1);
}

TEST_F(OlderEditionThatCannotBeRemoved, TheUninstallNamesItWhereTheLineLastsAndFails) {
  const auto uninstall = Run({"--silent", "--uninstall"});
  EXPECT_EQ(uninstall.exit_code, 1) << PrivateLogText();
  EXPECT_TRUE(MsiHelper::FindRelatedProduct());
  EXPECT_THAT(PrivateLogText(), HasSubstr("left for good: the older edition stays installed, its removal failed."));
  EXPECT_EQ(ActionEvent("Uninstall", "Failed").value("Error", ""), "Uninstall unfinished");
}

}  // namespace
}  // namespace Scenarios
