// The interactive run of the real setup program under an X server: the window as the user sees
// it (title, icon, size, a picture kept as a test artefact), pages from this://app/ driving Init,
// the exit code and the teardown of the engine's folder; and the runs that cannot show a window.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "brand/folders.h"
#include "common_helpers/text.h"
#include "installer-kernel/app-info-holder.h"
#include "page-engine-testing/scoped-display.h"
#include "page-engine-testing/sanitizer-suppressions.h"
#include "winhost/faults.h"
#include "winhost/files.h"
#include "winhost/testing/scoped-host-root.h"

namespace {

namespace fs = std::filesystem;
using winhost::testing::RunCommand;

// Far longer than anything waited for here takes on a busy machine.
constexpr std::chrono::seconds kLongWait{120};

class ProgramTest : public ::testing::Test {
 protected:
  // Starts the setup program on the root; `display` empty runs it without one.
  void Start(const std::string& display, const std::string& arguments = "") {
    std::string command = "cd '" + root_.path().string() + "' && env -u DISPLAY";
    if (!display.empty()) command += " DISPLAY=" + display;
    command += " WINHOST_ROOT='" + root_.path().string() + "' BREVION_LOG_LEVEL=debug ASAN_OPTIONS=" +
               page_engine::testing::kWindowProcessLeakOptions + " '" GW_INSTALLER_WITH_TEST_PAGES "' " + arguments + " 2>&1";
    runner_ = std::thread([this, command] { result_ = RunCommand(command); });
  }
  int Wait() {
    if (runner_.joinable()) runner_.join();
    return result_.status;
  }
  ~ProgramTest() override {
    // A failed check must not leave the program running: the page closes on this answer.
    if (!runner_.joinable()) return;
    WriteInstallerConfigSkip();
    runner_.join();
  }
  // The product's record at the version this build installs, so that Init finds the latest version.
  void SeedProductAtTheOfferedVersion() {
    const auto install_dir = root_.path() / "Program Files" / "Quenmark" / "Gearwise";
    fs::create_directories(install_dir / "11.0.20575.1481");
    InstallerKernel::AppInfo info;
    info.install_id = "11111111-2222-4333-8444-555555555555";
    info.deploy_platform = "prod";
    info.version = "11.0.20575.1481";
    info.install_dir = PathToWString(install_dir);
    info.install_date = 1709647629;
    info.update_date = 1709647629;
    InstallerKernel::AppInfoHolder().Set(info);
  }
  static void WriteInstallerConfigSkip() {
    fs::create_directories(GetProgramDataDir() / "settings");
    std::ofstream(GetProgramDataDir() / "settings" / "installer-config") << R"({"skip_uninstall_page": true})";
  }
  std::string Log() const {
    std::string text;
    std::error_code error;
    for (const auto& file : fs::directory_iterator(GetProgramDataDir() / "logs", error)) {
      std::ifstream in(file.path());
      text += std::string(std::istreambuf_iterator<char>(in), {});
    }
    return text;
  }
  // True once the log holds one of the texts.
  bool WaitForLog(const std::vector<std::string>& texts, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string log = Log();
      for (const auto& text : texts)
        if (log.find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  // The window as window-probe sees it; exit status 0 once it can be seen (the probe waits for
  // it far longer than a busy machine takes, as a person waits before clicking).
  winhost::testing::CommandResult Probe(const std::string& display, const std::string& arguments) const {
    return RunCommand("DISPLAY=" + display + " '" GW_WINDOW_PROBE "' --wait 120 " + arguments);
  }
  // What is left in the host's temporary folder (the engine's folder must be gone).
  std::vector<fs::path> TempFolders() const {
    std::vector<fs::path> left;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(root_.path() / "Windows" / "Temp", error))
      if (entry.is_directory()) left.push_back(entry.path());
    return left;
  }

  winhost::testing::ScopedHostRoot root_;
  std::thread runner_;
  winhost::testing::CommandResult result_;
};

TEST_F(ProgramTest, WindowShowsTheProductAndItsPagesDriveInitThenTheRunEndsClean) {
  page_engine::testing::ScopedDisplay display;
  ASSERT_FALSE(display.name().empty());
  SeedProductAtTheOfferedVersion();
  Start(display.name());
  ASSERT_TRUE(WaitForLog({"SCRIPT: next action=", "SCRIPT: action failed. action=Init"}, kLongWait))
      << Log();

  // The user's view: the window, its title and icon, and a picture of it.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the status text's repaint
  const fs::path picture = fs::path(GW_BINARY_DIR) / "test-artefacts" / "interactive-run-window.png";
  fs::create_directories(picture.parent_path());
  fs::remove(picture);
  const auto probe = RunCommand("DISPLAY=" + display.name() + " '" GW_WINDOW_PROBE "' 'Quenmark Gearwise' '" +
                                picture.string() + "'");
  ASSERT_EQ(probe.status, 0) << "no window";
  const auto window = nlohmann::json::parse(probe.output);
  EXPECT_EQ(window["title"], "Quenmark Gearwise ");
  EXPECT_EQ(window["icon_width"], 48);
  EXPECT_EQ(window["icon_height"], 48);
  EXPECT_EQ(window["width"], 700);
  EXPECT_EQ(window["height"], 460);
  EXPECT_GT(fs::file_size(picture), 1000u);

  // The page closes the window once the installer's configuration says so.
  WriteInstallerConfigSkip();
  EXPECT_EQ(Wait(), 0) << Log() << result_.output;

  const std::string log = Log();
  EXPECT_NE(log.find("[LoadHtml]"), std::string::npos);
  EXPECT_NE(log.find("close window request"), std::string::npos);
  EXPECT_NE(log.find("result=0"), std::string::npos);
  EXPECT_EQ(log.find("failed to load icon"), std::string::npos);
  EXPECT_TRUE(TempFolders().empty()) << "the engine's folder stayed";
  EXPECT_TRUE(winhost::GetPendingRebootOperations().empty());
  // The product is installed at the version this build offers: the page shows Init's choice.
  EXPECT_NE(log.find("SCRIPT: next action=LatestVersion"), std::string::npos) << log;
}

// The pages' window factory in the real engine: a window of its own over the (hidden) main
// window for each component; one that fails to load says so in its window; a window answers its
// opener with the value it was closed with, or with nothing when closed otherwise (Escape).
TEST_F(ProgramTest, SecondWindowsShowTheirComponentOrWhyNotAndAnswerTheirOpener) {
  page_engine::testing::ScopedDisplay display;
  ASSERT_FALSE(display.name().empty());
  Start(display.name(), "--minimized");
  ASSERT_TRUE(WaitForLog({"SCRIPT: error creating component. error="}, kLongWait)) << Log();
  EXPECT_NE(Log().find("SCRIPT: no window. error=invalid componentUrl param"), std::string::npos);
  const fs::path picture = fs::path(GW_BINARY_DIR) / "test-artefacts" / "interactive-invalid-component.png";
  fs::create_directories(picture.parent_path());
  // Shown once the page has put the message in.
  const auto broken = Probe(display.name(), "'Broken component' '" + picture.string() + "'");
  ASSERT_EQ(broken.status, 0) << Log();
  const auto window = nlohmann::json::parse(broken.output);
  EXPECT_EQ(window["owner"], "Quenmark Gearwise ");
  EXPECT_EQ(window["width"], 360);
  EXPECT_EQ(window["x"], (1024 - 360) / 2);
  ASSERT_EQ(Probe(display.name(), "'Broken component' --key Escape").status, 0);
  ASSERT_TRUE(WaitForLog({"SCRIPT: broken window closed. value=undefined"}, kLongWait)) << Log();

  ASSERT_TRUE(WaitForLog({"SCRIPT: window shown. component=HTMLButtonElement"}, kLongWait)) << Log();
  ASSERT_EQ(Probe(display.name(), "'Answering component' --click 180 80").status, 0);
  EXPECT_EQ(Wait(), 0) << Log() << result_.output;
  EXPECT_NE(Log().find("SCRIPT: answering window closed. value=4"), std::string::npos) << Log();
}

TEST_F(ProgramTest, WithoutTheEngineResourceTheRunEndsWithOne) {
  fs::create_directories(root_.path() / "resource-overrides" / "10");
  std::ofstream(root_.path() / "resource-overrides" / "10" / "sciter.zip.missing");
  Start("");
  EXPECT_EQ(Wait(), 1);
  EXPECT_NE(Log().find("failed to init sciter. error=failed to find resource"), std::string::npos) << Log();
  EXPECT_TRUE(TempFolders().empty());
}

TEST_F(ProgramTest, WithoutAWindowTheRunEndsWithOneAndFolderRemovalFallsBackToReboot) {
  winhost::InjectFault({"RemoveDirectoryW", std::nullopt, 5, -1, 0});
  Start("");  // no display: the engine gives no window
  EXPECT_EQ(Wait(), 1);
  const std::string log = Log();
  EXPECT_NE(log.find("failed to start installer. error=failed to create main window"), std::string::npos) << log;
  EXPECT_NE(log.find("no display: the engine cannot start"), std::string::npos) << log;
  const auto pending = winhost::GetPendingRebootOperations();
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(fs::path(pending[0]).filename(), "sciter.dll");
  EXPECT_EQ(fs::path(pending[1]), fs::path(pending[0]).parent_path());
  EXPECT_NE(log.find("path added to delete after reboot"), std::string::npos);
}

}  // namespace
