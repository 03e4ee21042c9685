// The scenario builders seed what the product's own readers look for.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "installer-kernel/app-info-holder.h"
#include "installer-kernel/msi-based-gw-helper.h"
#include "scenarios/machine-builders.h"
#include "scenarios/run-setup.h"
#include "winhost/handles.h"
#include "winhost/process.h"
#include "winhost/testing/run-program.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/testing/test-files.h"
#include "winhost/text.h"
#include "winhost/windows-and-messages.h"

namespace Scenarios {
namespace {
namespace fs = std::filesystem;

// Collects the name of each process in the dump and sorts them, so a comparison does not depend on
// the order the processes started in; duplicate names are kept.
std::vector<std::string> RunningNames(const nlohmann::json& dump) {
  std::vector<std::string> names;
  for (const auto& process : dump["processes"]) names.push_back(process["name"]);
  std::sort(names.begin(), names.end());
  return names;
}

// Every expected path below is built on root_.path(), so each test's seeded machine is checked
// under its own host root.
class MachineBuilders : public ::testing::Test {
 protected:
  winhost::testing::ScopedHostRoot root_;
};

// Seeds the product, then checks it two ways: the kernel's own reader reports it installed at the
// seeded version, and the host dump holds the uninstall key in the 64-bit view, the task, both
// links and the executable.
TEST_F(MachineBuilders, InstalledProductIsWhatTheKernelRecognises) {
  auto installation = SeedInstalledProduct({.version = "11.0.20000.1"});
  // install_dir is the product folder without the version; version_dir, which InstallLocation
  // names below, is the versioned folder inside it.
  EXPECT_EQ(installation.install_dir, root_.path() / "Program Files" / "Quenmark" / "Gearwise");
  InstallerKernel::AppInfoHolder holder;
  ASSERT_TRUE(holder.IsAppInstalled());
  EXPECT_EQ(holder.GetInstalledVersion(), "11.0.20000.1");

  auto dump = winhost::testing::DumpHostRoot();
  const auto& uninstall =
      dump["registry"]["64-bit view"]["HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{71D45518-260C-"
                                      "46A3-814F-FC5156E385DF}"];
  EXPECT_EQ(uninstall["DisplayVersion"]["data"], "11.0.20000.1");
  EXPECT_EQ(uninstall["InstallLocation"]["data"], installation.version_dir.string());
  EXPECT_TRUE(dump["tasks"].contains("Quenmark Gearwise"));
  EXPECT_TRUE(dump["links"].contains("Users/bob/Desktop/Quenmark Gearwise.lnk"));
  EXPECT_TRUE(dump["links"].contains("ProgramData/Microsoft/Windows/Start Menu/Programs/Quenmark/Uninstall Quenmark Gearwise.lnk"));
  EXPECT_TRUE(dump["files"].contains("Program Files/Quenmark/Gearwise/11.0.20000.1/Gearwise.exe"));
}

// The older MSI edition's reader finds its version and its x86 install location, and its
// installation id is read back as decided.
TEST_F(MachineBuilders, OlderMsiEditionIsFoundWithItsIdAndItsControllerStopsTheService) {
  SeedOlderMsiEdition({.version = "10.1.2.3"});
  auto found = InstallerKernel::GetMsiBasedGWInfo();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->version, "10.1.2.3");
  EXPECT_EQ(found->install_location, root_.path() / "Program Files (x86)" / "Telmoor" / "Gearwise");
  EXPECT_EQ(InstallerKernel::ReadMsiBasedGwInstallationId().Decided(), "8d3e2f1a-7c6b-4a59-b8e7-0f1e2d3c4b5a");

  auto before = winhost::testing::DumpHostRoot();
  EXPECT_EQ(before["services"]["Gearwise Service"]["state"], "running");
  // run.dump is the host state after the controller ran, so comparing it with `before` shows that
  // --stop-service moved the service from running to stopped.
  auto run = winhost::testing::RunProgram(found->install_location / "service-controller.exe", {.arguments = {"--stop-service"}});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.dump["services"]["Gearwise Service"]["state"], "stopped");
}

// Seeds both Varn products; with user_desktop_link the edition gets a link on bob's desktop as
// well as the public one.
TEST_F(MachineBuilders, VarnProductsRunWithTheirKeysTasksAndLinks) {
  SeedVarnGearwise({.user_desktop_link = true});
  SeedSweepora({.install_location = root_.path() / "Apps" / "Sweepora"});
  auto dump = winhost::testing::DumpHostRoot();
  // Four processes, two for each product, compared as a sorted list.
  EXPECT_EQ(RunningNames(dump), (std::vector<std::string>{"KVRSchedule.exe", "QuenmarkGearwise.exe",
                                                          "SWPNotifications.exe", "Sweepora.exe"}));
  const auto& view32 = dump["registry"]["32-bit view"];
  // Both Varn uninstall keys sit in the 32-bit registry view with an "_is1" suffix, unlike the
  // product's own key in the 64-bit view.
  EXPECT_TRUE(view32.contains("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quen Mark Gearwise_is1"));
  EXPECT_EQ(view32["HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Sweepora_is1"]["InstallLocation"]["data"],
            (root_.path() / "Apps" / "Sweepora").string());
  // The per-user campaign parameters are read from the user's hive under HKU, keyed by the SID.
  EXPECT_EQ(dump["registry"]["users"]["HKU\\S-1-5-21-3623811015-3361044348-30300820-1001\\Software\\Quen Mark Gearwise"]
                ["URLParams2"]["data"],
            "partner=varn&campaign=7");
  for (const char* task : {"Quen Mark Gearwise notifications", "Quen Mark Gearwise automatic scan and new device notifications",
                           "Sweepora automatic scan and notifications"}) {
    EXPECT_TRUE(dump["tasks"].contains(task)) << task;
  }
  for (const char* link : {"Users/Public/Desktop/Quen Mark Gearwise.lnk", "Users/bob/Desktop/Quen Mark Gearwise.lnk",
                           "Users/bob/Desktop/Sweepora.lnk",
                           "ProgramData/Microsoft/Windows/Start Menu/Programs/Sweepora/Sweepora on the Web.lnk"}) {
    EXPECT_TRUE(dump["links"].contains(link)) << link;
  }
}

// Checks that the running application publishes its window handle in the desktop settings file and
// sets it back to 0 once its window is gone.
TEST_F(MachineBuilders, DesktopApplicationKeepsItsHandleUntilItCloses) {
  auto installation = SeedInstalledProduct();
  StartDesktopApplication({.program = installation.version_dir / "Gearwise.exe", .close_after = 2});
  auto handle = nlohmann::json::parse(winhost::testing::ReadTextFile(DesktopSettingsFile()))["window-handle"].get<std::int64_t>();
  ASSERT_NE(handle, 0);
  auto window = winhost::WindowHandleFromValue(handle);
  EXPECT_EQ(winhost::GetHostWindows().at(0).title, L"Quenmark Gearwise");
  // Two WM_CLOSE messages are posted, as many as close_after names.
  EXPECT_TRUE(winhost::PostMessageW(window, winhost::WM_CLOSE, 0, 0));
  EXPECT_TRUE(winhost::PostMessageW(window, winhost::WM_CLOSE, 0, 0));
  // Polls every 10 ms for up to 120 seconds rather than waiting once, since the window closes on
  // its own thread; the EXPECT below reports a window that outlived the limit.
  for (const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
       winhost::IsWindow(window) && std::chrono::steady_clock::now() < give_up;)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(winhost::IsWindow(window));
  EXPECT_EQ(nlohmann::json::parse(winhost::testing::ReadTextFile(DesktopSettingsFile()))["window-handle"], 0);
}

}  // namespace
}  // namespace Scenarios
