// The self-update through the real setup executable: the services offer a version above the
// program's own, the newer setup program is downloaded and started, and it does the install.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>

#include "common_helpers/text.h"
#include "installer-kernel/app-info-holder.h"
#include "scenarios/adopted-programs.h"
#include "scenarios/held-calls.h"
#include "scenarios/installation-checks.h"
#include "given-values.h"
#include "silent-run-scenario.h"
#include "winhost/command-line.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/handles.h"
#include "winhost/mutex.h"
#include "winhost/process.h"
#include "winhost/testing/test-files.h"
#include "winhost/testing/test-program.h"
#include "winhost/text.h"

namespace Scenarios {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The setup program's single-instance mark (a named mutex).
constexpr wchar_t kSingleInstanceMark[] = L"cf1a3e4f-177b-483e-ac24-7d4eedeb0b5e";

class SelfUpdate : public SilentRunScenario {
 protected:
  SelfUpdate() {
    // Without the "VERSION" resource the update service's version is the one offered.
    winhost::testing::WriteTextFile(root.path() / "resource-overrides" / "10" / "VERSION.missing", "");
    server.SetUpdateVersion(NewerSetupProgramVersion());
  }
  ~SelfUpdate() override {
    std::error_code ignored;
    fs::remove_all(work_folder, ignored);
  }

  // The starts of downloaded setup programs ("installer.exe"), in order.
  static std::vector<winhost::ProcessStart> InstallerStarts() {
    std::vector<winhost::ProcessStart> starts;
    for (const auto& start : winhost::GetProcessStarts()) {
      if (start.command_line.find(L"installer.exe") != std::wstring::npos) starts.push_back(start);
    }
    return starts;
  }

  // The arguments of the one setup program the run started.
  static winhost::ProcessStart InstallerStart() {
    const auto starts = InstallerStarts();
    EXPECT_EQ(starts.size(), 1u);
    return starts.empty() ? winhost::ProcessStart() : starts.front();
  }

  static std::vector<std::string> Arguments(const winhost::ProcessStart& start) {
    std::vector<std::string> arguments;
    for (const auto& argument : winhost::SplitCommandLine(start.command_line)) arguments.push_back(WStringToString(argument));
    if (!arguments.empty()) arguments.erase(arguments.begin());  // the program
    return arguments;
  }

  // The new setup program outlives the run that started it: it becomes this process's child.
  AdoptedPrograms adopted;
  fs::path work_folder = root.path().parent_path() / (root.path().filename().string() + "-served");
};

TEST_F(SelfUpdate, TheNewerSetupProgramTakesOverAndInstalls) {
  server.ServeFile("installer.exe", CopyAsNewerSetupProgram(work_folder / "installer.exe"));
  const auto run = Run({"--silent", "--deploy-platform=qa"});
  EXPECT_EQ(run.exit_code, 0) << run.log;
  const auto started = ActionEvent("UpdateInstaller", "Succeeded");
  ASSERT_FALSE(started.is_null());
  const std::string install_id = started.value("InstallId", "");

  // Started with this run's arguments and its install id, once.
  const auto start = InstallerStart();
  EXPECT_THAT(Arguments(start), ElementsAre("--silent", "--deploy-platform=qa", "--install-id=" + install_id,
                                            "--self-update-offer=" + NewerSetupProgramVersion()));
  EXPECT_EQ(AdoptedPrograms::WaitFor(static_cast<int>(start.pid), std::chrono::seconds(300)), 0);

  // The new program did not offer itself again: it installed the offered version.
  EXPECT_EQ(server.Requests("installer.exe").size(), 1u);
  const auto installed = ActionEvent("Install", "Succeeded");
  ASSERT_FALSE(installed.is_null());
  EXPECT_EQ(installed.value("InstallId", ""), install_id);
  const auto app_info = InstallerKernel::AppInfoHolder().Get();
  ASSERT_TRUE(app_info.has_value());
  EXPECT_EQ(app_info->version, NewerSetupProgramVersion());
  EXPECT_EQ(app_info->install_id, install_id);
  EXPECT_EQ(app_info->deploy_platform, "qa");
  EXPECT_THAT(EntriesNotInFolder(server.ServedFile("application.zip"),
                                 winhost::ToPath(app_info->install_dir) / app_info->version),
              IsEmpty());
  // The downloaded setup program stays where it ran from.
  EXPECT_TRUE(fs::is_regular_file(winhost::ToPath(winhost::SplitCommandLine(start.command_line).front())));
}

// The old program gives up the single-instance mark before it starts the new one, while it still
// runs: held at the start of the new program (its kernel, and with it the mark, alive), the mark
// must be gone, or the new program would take itself for a second instance and end.
TEST_F(SelfUpdate, TheMarkIsGivenUpBeforeTheNewProgramStarts) {
  server.ServeFile("installer.exe", winhost::testing::InstallTestProgram(work_folder / "installer.exe"));
  HoldAt("CreateProcessW", "installer.exe");
  std::optional<bool> mark_held;
  winhost::testing::ProgramRunOptions options;
  options.environment = {{"BREVION_LOG_LEVEL", "debug"}};
  options.dump = false;
  options.kill_when = [&] {
    if (!HeldCallReached()) return false;
    // Asked as the new program's kernel asks; this handle is closed at once.
    const winhost::HANDLE mark = winhost::CreateMutexW(nullptr, winhost::FALSE, kSingleInstanceMark);
    mark_held = winhost::GetLastError() == winhost::ERROR_ALREADY_EXISTS;
    if (mark) winhost::CloseHandle(mark);
    return true;
  };
  const auto run = RunSetup({"--silent"}, options);
  ASSERT_TRUE(run.killed) << "exit code " << run.exit_code << "\n" << run.log;
  EXPECT_THAT(run.log, HasSubstr("full_cmd=--silent --install-id="));
  ASSERT_TRUE(mark_held.has_value());
  EXPECT_FALSE(*mark_held);
}

class HandedOverValues : public SelfUpdate, public ::testing::WithParamInterface<GivenValue> {};

// The new setup program (a stand-in recording its arguments) gets this run's arguments, the id
// among them as one argument in its original characters.
TEST_P(HandedOverValues, ReachTheNewSetupProgramAsGiven) {
  const GivenValue& row = GetParam();
  server.ServeFile("installer.exe", winhost::testing::InstallTestProgram(work_folder / "installer.exe"));
  const auto run = Run(GivenArguments(row));
  EXPECT_EQ(run.exit_code, 0) << run.log;
  const auto runs = winhost::testing::WaitForTestProgramRuns("installer.exe", 1);
  ASSERT_EQ(runs.size(), 1u);
  std::vector<std::string> expected = {"--silent"};
  if (!row.deploy_platform.empty()) expected.push_back("--deploy-platform=" + row.deploy_platform);
  expected.push_back("--install-id=" + row.install_id);
  expected.push_back("--self-update-offer=" + NewerSetupProgramVersion());
  EXPECT_EQ(runs.back().arguments, expected);
}

INSTANTIATE_TEST_SUITE_P(Values, HandedOverValues, ::testing::ValuesIn(GivenValues()),
                         [](const auto& info) { return std::string(info.param.name); });

// The new program must get the install id and the offer once: a second one makes it refuse its
// command line. A program handed over for an earlier offer hands over again for a newer one.
TEST_F(SelfUpdate, AGivenInstallIdAndOfferArePassedOnce) {
  for (const std::vector<std::string>& given :
       {std::vector<std::string>{"--silent", "--install-id=given-id"},
        std::vector<std::string>{"--install-id", "given-id", "--silent"},
        std::vector<std::string>{"--self-update-offer=11.0.20575.1480", "--silent", "--install-id=given-id"}}) {
    SCOPED_TRACE(given.front() + " " + given[1]);
    server.ServeFile("installer.exe", winhost::testing::InstallTestProgram(work_folder / "installer.exe"));
    const auto before = winhost::testing::TestProgramRuns("installer.exe").size();
    const auto run = Run(given);
    EXPECT_EQ(run.exit_code, 0) << run.log;
    const auto runs = winhost::testing::WaitForTestProgramRuns("installer.exe", before + 1);
    ASSERT_EQ(runs.size(), before + 1);
    EXPECT_THAT(runs.back().arguments,
                ElementsAre("--silent", "--install-id=given-id", "--self-update-offer=" + NewerSetupProgramVersion()));
  }
}

// Served the same build, the new program is started for the offer it was given and does not hand
// over again: it installs, and the one program downloaded is the only one started.
TEST_F(SelfUpdate, TheSameBuildServedIsHandedOverOnce) {
  server.ServeFile("installer.exe", SetupExecutable());
  const auto run = Run({"--silent"});
  EXPECT_EQ(run.exit_code, 0) << run.log;
  // A second hand-over would fail its download, so no chain outlives the test.
  server.SetFault("installer.exe", {.status = 404});
  const auto start = InstallerStart();
  EXPECT_EQ(AdoptedPrograms::WaitFor(static_cast<int>(start.pid), std::chrono::seconds(300)), 0);

  EXPECT_EQ(server.Requests("installer.exe").size(), 1u);
  EXPECT_THAT(SetupLogText(), HasSubstr("setup program already updated for this offer. candidate_version=" +
                                        NewerSetupProgramVersion()));
  EXPECT_FALSE(ActionEvent("Install", "Succeeded").is_null());
  const auto app_info = InstallerKernel::AppInfoHolder().Get();
  ASSERT_TRUE(app_info.has_value());
  EXPECT_EQ(app_info->version, NewerSetupProgramVersion());
}

// Two service nodes behind one name answer two offers in turn: each new setup program is held at
// its start while the services turn to the other offer. A program hands over only for an offer
// above the one it was started for: one start for each rising offer, then the install.
TEST_F(SelfUpdate, OffersInTurnHandOverOncePerRisingOffer) {
  const std::string first_offer = NewerSetupProgramVersion();
  const std::string second_offer = "11.0.20575.1483";
  server.ServeFile("installer.exe", SetupExecutable());
  winhost::InjectFault({.operation = "CreateProcessW", .target = "installer.exe", .pause = true});
  auto first = std::async(std::launch::async, [&] { return Run({"--silent"}); });

  std::size_t starts = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
  // A third start shows the chain going on; it is let go with nothing left to download.
  while (starts < 3 && ActionEvent("Install", "Succeeded").is_null() && std::chrono::steady_clock::now() < deadline) {
    if (!winhost::WaitForPausedCall("CreateProcessW", std::chrono::milliseconds(200), "installer.exe")) continue;
    ++starts;
    server.SetUpdateVersion(starts % 2 == 1 ? second_offer : first_offer);
    if (starts == 3) server.SetFault("installer.exe", {.status = 404});
    winhost::ReleasePausedCalls("CreateProcessW");
  }
  winhost::ClearFaults();
  EXPECT_EQ(first.get().exit_code, 0);
  const auto started = InstallerStarts();
  ASSERT_FALSE(started.empty());
  EXPECT_EQ(AdoptedPrograms::WaitFor(static_cast<int>(started.back().pid), std::chrono::seconds(300)), 0);

  EXPECT_EQ(starts, 2u);
  EXPECT_EQ(server.Requests("installer.exe").size(), 2u);
  EXPECT_THAT(Arguments(started.back()), ElementsAre("--silent", ::testing::_, "--self-update-offer=" + second_offer));
  EXPECT_THAT(SetupLogText(), HasSubstr("setup program already updated for this offer. candidate_version=" +
                                        first_offer + ". self_update_offer=" + second_offer));
  const auto app_info = InstallerKernel::AppInfoHolder().Get();
  ASSERT_TRUE(app_info.has_value());
  EXPECT_EQ(app_info->version, first_offer);
}

TEST_F(SelfUpdate, ASetupProgramThatCannotStartFailsTheRun) {
  server.SetFile("installer.exe", "MZ but no program");
  const auto run = Run({"--silent"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_THAT(run.log, HasSubstr("failed to launch app. error="));
  EXPECT_THAT(run.log, HasSubstr("action failed. action=UpdateInstaller"));
  EXPECT_TRUE(ActionEvent("UpdateInstaller", "Succeeded").is_null());
  EXPECT_FALSE(ActionEvent("UpdateInstaller", "Failed").is_null());
}

}  // namespace
}  // namespace Scenarios
