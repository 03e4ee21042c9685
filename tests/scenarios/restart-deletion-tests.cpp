// An Administrators' file in use in a folder any user may create in is not left for the restart
// by its path: once its program removes it, a standard user makes the emptied folder a mount
// point, and the restart would delete in another vendor's folder. The product's own data file held
// at the uninstall goes at the restart when its way runs through the protected company folder, and
// is otherwise left with a line in a log the uninstall does not delete.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "common_helpers/text.h"
#include "common_helpers/windows-path.h"
#include "installer-kernel/app-info-holder.h"
#include "scenarios/machine-builders.h"
#include "scenarios/standard-user.h"
#include "silent-run-scenario.h"
#include "winhost/faults.h"
#include "winhost/files.h"
#include "winhost/host-root.h"
#include "winhost/testing/run-program.h"
#include "winhost/testing/test-files.h"

namespace Scenarios {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using winhost::testing::SnapshotTree;

using RestartDeletionByPath = SilentRunScenario;

TEST_F(RestartDeletionByPath, NoneBelowAFolderAnyUserMayCreateIn) {
  SeedVarnGearwise();
  const fs::path victim = SeedOtherVendorsFolder(3);
  const auto before = SnapshotTree(victim);
  // The Varn edition's data folder: ProgramData's rights; the file's name is one the vendor's
  // folder holds too.
  const fs::path folder = winhost::HostRoot() / "ProgramData" / "Quen Mark Gearwise" / "a";
  const fs::path file = folder / "file-1.dat";
  winhost::testing::WriteTextFile(file, "in use");
  winhost::LockPath(file);

  const auto run = Run({"--silent", "--remove-varn-gw"});

  EXPECT_EQ(run.exit_code, 0) << run.log;
  EXPECT_THAT(run.log, HasSubstr("left for good: another user could change a folder on the way before the restart. "
                                 "path=" + file.string() + ". folder=" + folder.string()));
  EXPECT_THAT(winhost::GetPendingRebootOperations(), IsEmpty());
  // Its program lets go and removes it; he makes the emptied folder a mount point.
  winhost::UnlockPath(file);
  fs::remove(file);
  ASSERT_TRUE(MakeMountPointAsStandardUser(folder, victim));
  const auto reboot = winhost::testing::RunCommand(std::string(WINHOST_TOOL) + " reboot");
  EXPECT_EQ(reboot.status, 0) << reboot.output;
  EXPECT_EQ(SnapshotTree(victim), before);
}

class HeldDataFileAtTheUninstall : public SilentRunScenario {
 protected:
  // Another program holds the product's settings file at the uninstall.
  HeldDataFileAtTheUninstall() {
    SeedInstalledProduct({.launch_app = false});
    winhost::testing::WriteTextFile(HeldFile(), "{}");
    LockAsStandardUser(HeldFile());
  }

  static fs::path HeldFile() { return SettingsFile("app-config.json"); }

  static void Reboot() {
    const auto reboot = winhost::testing::RunCommand(std::string(WINHOST_TOOL) + " reboot");
    EXPECT_EQ(reboot.status, 0) << reboot.output;
  }
};

TEST_F(HeldDataFileAtTheUninstall, GoesAtTheRestartThroughTheProtectedCompanyFolder) {
  const auto uninstall = Run({"--silent", "--uninstall"});

  EXPECT_EQ(uninstall.exit_code, 0) << uninstall.output;
  EXPECT_TRUE(ActionEvent("Uninstall", "Succeeded").is_object());
  EXPECT_TRUE(fs::exists(HeldFile()));
  winhost::UnlockPath(HeldFile());
  Reboot();
  EXPECT_FALSE(fs::exists(GetProgramDataDir()));
  EXPECT_FALSE(fs::exists(DefaultInstallDir()));
}

// Beside another product the company folder keeps the rights every user has below ProgramData:
// emptied, it could become a mount point before the restart. The file stays with the record that
// names the removal, and the uninstall fails; once the file is let go, the next uninstall ends it.
TEST_F(HeldDataFileAtTheUninstall, IsLeftBesideAnotherProductAndTheLineOutlivesTheUninstall) {
  const fs::path other = GetProgramDataDir().parent_path() / "Other Product" / "settings.json";
  winhost::testing::WriteTextFile(other, "{}");

  const auto uninstall = Run({"--silent", "--uninstall"});

  EXPECT_EQ(uninstall.exit_code, 1) << uninstall.output;
  EXPECT_THAT(PrivateLogText(), HasSubstr("left for good: another user could change a folder on the way before the "
                                       "restart. path=" + HeldFile().string() + ". folder=" +
                                       GetProgramDataDir().parent_path().parent_path().string()));
  Reboot();
  EXPECT_TRUE(fs::exists(HeldFile()));
  EXPECT_EQ(winhost::testing::ReadTextFile(other), "{}");

  winhost::UnlockPath(HeldFile());
  EXPECT_EQ(Run({"--silent", "--uninstall"}).exit_code, 0);
  EXPECT_FALSE(fs::exists(GetProgramDataDir()));
  EXPECT_EQ(winhost::testing::ReadTextFile(other), "{}");
}

// A product file another program holds at the uninstall is left to the restart, once; a reinstall
// before that restart that puts the same path in place again takes that deletion back, and only
// then: a stale file it never wrote still goes at the restart.
struct HeldAtTheUninstall {
  const char* name;
  std::function<fs::path(const Installation&)> file;
  bool written_by_reinstall = true;
  friend void PrintTo(const HeldAtTheUninstall& row, std::ostream* out) { *out << row.name; }
};

class ReinstallBeforeTheRestart : public SilentRunScenario,
                                  public ::testing::WithParamInterface<HeldAtTheUninstall> {
 protected:
  // The uninstall with the file held, then its program lets go of it.
  fs::path UninstallWithTheFileHeld() {
    const auto installation = SeedInstalledProduct({.launch_app = false});
    const fs::path held = GetParam().file(installation);
    winhost::LockPath(held);
    const auto uninstall = Run({"--silent", "--uninstall"});
    EXPECT_EQ(uninstall.exit_code, 0) << PrivateLogText();
    EXPECT_THAT(winhost::GetPendingRebootOperations(), Contains(PathToWString(held)).Times(1));
    winhost::UnlockPath(held);
    return held;
  }
};

TEST_P(ReinstallBeforeTheRestart, KeepsWhatTheReinstallPutThere) {
  const fs::path held = UninstallWithTheFileHeld();

  const auto reinstall = Run({"--silent"});
  ASSERT_EQ(reinstall.exit_code, 0) << reinstall.log;
  const std::string taken_back = "restart deletion taken back: this run put the path in place again. path=" +
                                 held.string();
  EXPECT_EQ(reinstall.log.find(taken_back) != std::string::npos, GetParam().written_by_reinstall);
  winhost::RunPendingRebootOperations();
  EXPECT_EQ(fs::exists(held), GetParam().written_by_reinstall);
  EXPECT_TRUE(fs::exists(DefaultInstallDir() / kNewVersion / "Gearwise.exe"));
  EXPECT_THAT(Run({"--silent"}).log, HasSubstr("latest version"));
}

// Not taken back, the restart would take what the record names: the reinstall fails before it.
TEST_P(ReinstallBeforeTheRestart, FailsBeforeItsRecordWhenADeletionCannotBeTakenBack) {
  const fs::path held = UninstallWithTheFileHeld();
  winhost::InjectFault({.operation = "CancelPendingRebootOperation", .target = held.string(), .code = 5});

  const auto reinstall = Run({"--silent"});
  winhost::ClearFaults();
  if (!GetParam().written_by_reinstall) {  // nothing to take back
    EXPECT_EQ(reinstall.exit_code, 0) << reinstall.log;
    return;
  }
  EXPECT_EQ(reinstall.exit_code, 1) << reinstall.log;
  EXPECT_THAT(reinstall.log, HasSubstr("failed to take back a restart deletion. path=" + held.string()));
  EXPECT_FALSE(InstallerKernel::AppInfoHolder().Get());
}

// The same file held again at a second uninstall before the one restart: every folder of the
// product goes at the restart after what either uninstall marked in it, each path marked once.
TEST_P(ReinstallBeforeTheRestart, AndASecondUninstallBeforeItLeaveNoEmptyFolder) {
  const fs::path held = UninstallWithTheFileHeld();
  const auto reinstall = Run({"--silent"});
  ASSERT_EQ(reinstall.exit_code, 0) << reinstall.log;
  winhost::LockPath(held);

  const auto second = Run({"--silent", "--uninstall"});
  EXPECT_EQ(second.exit_code, 0) << PrivateLogText();
  const auto pending = winhost::GetPendingRebootOperations();
  for (auto it = pending.begin(); it != pending.end(); ++it) {
    EXPECT_EQ(std::count_if(it, pending.end(),
                            [&it](const auto& other) { return IsSameWindowsPath(WStringToPath(*it), WStringToPath(other)); }),
              1)
        << WStringToPath(*it);
  }
  const auto reboot = winhost::testing::RunCommand(std::string(WINHOST_TOOL) + " reboot");
  EXPECT_EQ(reboot.status, 0) << reboot.output;
  EXPECT_FALSE(fs::exists(held));
  EXPECT_FALSE(fs::exists(DefaultInstallDir()));
}

INSTANTIATE_TEST_SUITE_P(
    Files, ReinstallBeforeTheRestart,
    ::testing::Values(HeldAtTheUninstall{"Program", [](const Installation& i) { return i.version_dir / "Gearwise.exe"; }},
                      HeldAtTheUninstall{"InstallFolderLink",
                                         [](const Installation& i) { return i.install_dir / "Gearwise.lnk"; }},
                      HeldAtTheUninstall{"StaleFileInTheVersionFolder",
                                         [](const Installation& i) {
                                           winhost::testing::WriteTextFile(i.version_dir / "stale.dll", "old");
                                           return i.version_dir / "stale.dll";
                                         },
                                         false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Scenarios
