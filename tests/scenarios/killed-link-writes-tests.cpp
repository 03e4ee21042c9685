// A run killed while it writes a link, in the middle of its bytes or as the finished link takes
// its name: the desktop link and the install folder's "Gearwise.lnk" are each the old link, the
// new one or none, never one no reader can read; the next run mends the rest.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "filesystem_helper/shell-link.h"
#include "scenarios/held-calls.h"
#include "scenarios/installation-checks.h"
#include "scenarios/machine-builders.h"
#include "silent-run-scenario.h"
#include "winhost/folders.h"
#include "winhost/shell-links.h"

namespace Scenarios {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;
using ::testing::Not;

struct KilledLinkWrite {
  const char* name;
  bool update;  // of an installed older version, whose links stand; else the install
  std::function<fs::path()> link;
  std::string operation;  // on the link's passing file: "WriteFile" (its bytes) or "MoveFileExW" (its name)
  friend void PrintTo(const KilledLinkWrite& row, std::ostream* out) { *out << row.name; }
};

fs::path DesktopLinkPath() { return SpecialFolder(winhost::CSIDL_DESKTOP) / "Quenmark Gearwise.lnk"; }
fs::path InstallFolderLinkPath() { return DefaultInstallDir() / "Gearwise.lnk"; }

class KilledAtALinkWrite : public SilentRunScenario, public ::testing::WithParamInterface<KilledLinkWrite> {};

TEST_P(KilledAtALinkWrite, LeavesAReadableLinkOrNoneAndTheNextRunMends) {
  const KilledLinkWrite& row = GetParam();
  if (row.update) SeedInstalledProduct({.version = "10.3.0.2"});
  const fs::path link = row.link();
  HoldAt(row.operation, FilesystemHelper::Link::PassingPath(link).string());
  const auto killed = RunKilledAtHeldCall({"--silent"});
  ASSERT_TRUE(killed.killed) << "exit code " << killed.exit_code << "\n" << killed.log;
  if (row.update) EXPECT_TRUE(fs::exists(link));
  EXPECT_TRUE(!fs::exists(link) || winhost::ReadShellLink(link)) << link;
  EXPECT_THAT(BrokenAppLinks(), IsEmpty());

  const auto again = Run({"--silent"});
  EXPECT_EQ(again.exit_code, 0) << again.log;
  EXPECT_TRUE(winhost::ReadShellLink(link)) << link;
  EXPECT_THAT(LinksOnMachine(), Not(IsEmpty()));
  EXPECT_THAT(BrokenLinks(), IsEmpty());
  EXPECT_THAT(LeftoverLinkWrites(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Writes, KilledAtALinkWrite,
    ::testing::Values(KilledLinkWrite{"InstallDesktopLinkBytes", false, DesktopLinkPath, "WriteFile"},
                      KilledLinkWrite{"InstallDesktopLinkName", false, DesktopLinkPath, "MoveFileExW"},
                      KilledLinkWrite{"InstallFolderLinkBytes", false, InstallFolderLinkPath, "WriteFile"},
                      KilledLinkWrite{"UpdateDesktopLinkBytes", true, DesktopLinkPath, "WriteFile"},
                      KilledLinkWrite{"UpdateInstallFolderLinkBytes", true, InstallFolderLinkPath, "WriteFile"},
                      KilledLinkWrite{"UpdateInstallFolderLinkName", true, InstallFolderLinkPath, "MoveFileExW"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Scenarios
