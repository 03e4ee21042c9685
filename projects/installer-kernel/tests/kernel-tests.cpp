/*
 * Builds the kernel in-process on a fresh host root and checks how it starts. It covers the order
 * in which the constructor builds its parts, how Init checks command-line values, which install id
 * and platform reach the statistics, when the program counts as started from the install folder,
 * and the relaunch from a temporary copy. Log lines are captured and matched by level and by the
 * name of the function that logged them. winhost keeps the pending reboot operations, process
 * starts and injected faults for the tests to inspect after each call.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common_helpers/text.h"
#include "installer-kernel/kernel.h"
#include "kernel-test-support.h"
#include "logging/testing/log-capture.h"
#include "modules_common/base-partner-params-provider.h"
#include "process_helper/process.h"
#include "process_helper/single-instance-guard.h"
#include "winhost/command-line.h"
#include "winhost/faults.h"
#include "winhost/files.h"
#include "winhost/process.h"

namespace InstallerKernel {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Log lines as "<level>: [<operation>] <message>".
class OperationLog : public Logging::testing::LogCapture {
 public:
  // %! is spdlog's function-name flag, so a line reads like "debug: [CreateStatistics] ".
  OperationLog() { spdlog::default_logger()->set_pattern("%l: [%!] %v"); }
};

class KernelConstruction : public testing::KernelTest {};

TEST(KernelStart, BuildsItsPartsInFixedOrderAnalyticsRunningBeforeAnyDecision) {
  winhost::testing::ScopedHostRoot root;
  winhost::SetCommandLineW(L"setup.exe");
  Logging::testing::LogCapture log;
  // Adds the short source file name (%s), so a line reads like "debug: [kernel.cpp:CreateCmd] ".
  spdlog::default_logger()->set_pattern("%l: [%s:%!] %v");
  {
    Kernel kernel;
    kernel.IsAppLaunchedFromInstallDir();
  }
  // Read once the analytics threads have ended.
  std::vector<std::string> steps;
  // regex_match has to cover the whole line, and the pattern ends at "] ", so only debug lines
  // with an empty message count. Group 1 is the function name, for example "CreateCmd" from
  // "debug: [kernel.cpp:CreateCmd] ". Lines from other functions are ignored.
  const std::regex step(R"(debug: \[[\w/.-]*:((Kernel|Create\w+|Start\w+EventsProcessing|IsAppLaunchedFromInstallDir))\] )");
  for (const auto& line : log.Lines()) {
    std::smatch match;
    if (std::regex_match(line, match, step)) steps.push_back(match[1]);
  }
  EXPECT_THAT(steps, ElementsAre("Kernel", "CreateSingleInstanceGuard", "CreateCmd", "CreateSignals", "CreateOptions",
                                 "CreateAppInfoHolder", "CreateUpdateInfoHolder", "CreateStatistics", "CreateKernel", "Kernel",
                                 "StartMemoryEventsProcessing", "StartFilesystemEventsProcessing",
                                 "CreateNextActionHolder", "IsAppLaunchedFromInstallDir"));
}

// A value that cannot be carried as given stops the run at Init, before any decision, by name.
TEST(KernelStart, InitRefusesAValueThatHasNoUtf8Form) {
  winhost::testing::ScopedHostRoot root;
  // Ends the install id with a lone low surrogate, which has no UTF-8 encoding.
  winhost::SetCommandLineW(std::wstring(L"setup.exe --silent --install-id=a") + wchar_t(0xDC00));
  OperationLog log;
  std::string failure;
  {
    Kernel kernel;
    auto failed = kernel.GetSignals()->AttachOnActionFailed(
        [&](Action, const std::string& error) { failure = error; });
    kernel.Start(Action::Init);
    kernel.Join();
  }
  // The failure signal carries a general reason, while the log names the option.
  EXPECT_EQ(failure, "invalid command line value");
  EXPECT_THAT(log.Text(), HasSubstr("error: [Decide] invalid command line value. option=install-id"));
  // The Windows version check never ran, so Init stopped at the value check.
  EXPECT_THAT(log.Text(), Not(HasSubstr("IsSupportedWindowsVersion")));
}

// One combination of an existing record and command-line options, with the identifiers the
// statistics must receive.
struct IdentifierCase {
  const char* name;
  bool installed;
  std::wstring command_line;
  std::string install_id;  // empty: a new UUID
  std::string deploy_platform;
};

// Makes gtest print the case name instead of the raw bytes of the struct.
void PrintTo(const IdentifierCase& c, std::ostream* os) { *os << c.name; }

class KernelIdentifiers : public testing::KernelTest, public ::testing::WithParamInterface<IdentifierCase> {};

TEST_P(KernelIdentifiers, AreSettledFromTheRecordOrTheCommandLine) {
  const auto& c = GetParam();
  // Gives the record values that differ from the command line, so the test can show which source
  // won.
  if (c.installed) Install("record-id", "record-platform");
  winhost::SetCommandLineW(L"setup.exe " + c.command_line);
  Kernel kernel;
  if (c.install_id.empty()) {
    // A new id must look like a lowercase 8-4-4-4-12 hex UUID.
    EXPECT_TRUE(std::regex_match(statistics_->install_id, std::regex("[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}")))
        << statistics_->install_id;
  } else {
    EXPECT_EQ(statistics_->install_id, c.install_id);
  }
  EXPECT_EQ(statistics_->deploy_platform, c.deploy_platform);
  // The partner parameters carry the install id from the start.
  EXPECT_EQ(statistics_->provider->GetParams().at("mkey2"), statistics_->install_id);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KernelIdentifiers,
    ::testing::Values(
        IdentifierCase{"record_wins", true, L"--install-id=cmd-id --deploy-platform=cmd-platform", "record-id",
                       "record-platform"},
        IdentifierCase{"from_cmd", false, L"--install-id=cmd-id --deploy-platform=cmd-platform", "cmd-id",
                       "cmd-platform"},
        IdentifierCase{"nothing_given", false, L"", "", "prod"},
        // Empty values count as absent: an empty platform would make the next run refuse the record.
        IdentifierCase{"empty_values", false, L"--install-id \"\" --deploy-platform \"\"", "", "prod"}),
    [](const auto& info) { return std::string(info.param.name); });

// Saves partner parameters whose mkey2 already equals the record's install id. The kernel keeps
// them: mkey1 survives, and no "updating mkey2" line is logged.
TEST_F(KernelConstruction, KeepsTheStoredMkey2WhenItIsTheInstallId) {
  Install("record-id", "prod");
  ModulesCommon::BasePartnerParamsProvider provider;
  provider.SetParams({{"mkey2", "record-id"}, {"mkey1", "partner"}});
  provider.SaveParams();
  OperationLog log;
  Kernel kernel;
  EXPECT_EQ(statistics_->provider->GetParams().at("mkey1"), "partner");
  EXPECT_THAT(log.Text(), Not(HasSubstr("updating mkey2")));
}

TEST_F(KernelConstruction, StatisticsLookUpTheOlderEditionEvenWithARecord) {
  Install("record-id", "prod");
  OperationLog log;
  Kernel kernel;
  // Even with a record present, CreateStatistics goes straight on to Get and then
  // ReadMsiBasedGWInfo, as consecutive lines with empty messages.
  EXPECT_THAT(log.Text(), HasSubstr("debug: [CreateStatistics] \ndebug: [Get] \ndebug: [ReadMsiBasedGWInfo] \n"));
}

TEST_F(KernelConstruction, FailingGuardLeavesTheConstructor) {
  // Makes CreateMutexW fail, so creating the single-instance guard fails and the exception leaves
  // the Kernel constructor.
  winhost::InjectFault({.operation = "CreateMutexW", .code = 5});
  EXPECT_THROW(Kernel(), std::runtime_error);
}

class LaunchedFromInstallDir : public testing::KernelTest {
 protected:
  bool LaunchedFrom(const fs::path& folder) {
    // Each call builds a new kernel that believes it was started from folder/setup.exe.
    winhost::SetModuleFileNameOverride(folder / "setup.exe");
    Kernel kernel;
    return kernel.IsAppLaunchedFromInstallDir();
  }
};

TEST_F(LaunchedFromInstallDir, MatchesTheInstallFolderAsALeadingPart) {
  Install();
  EXPECT_TRUE(LaunchedFrom(InstallDir()));
  EXPECT_TRUE(LaunchedFrom(InstallDir() / "11.0.20575.1481"));
  // Paths are compared by whole components: the parent folder does not match, and neither does a
  // sibling whose name only begins with the install folder's name.
  EXPECT_FALSE(LaunchedFrom(InstallDir().parent_path()));
  EXPECT_FALSE(LaunchedFrom(InstallDir().parent_path() / "Gearwise 2"));
}

TEST_F(LaunchedFromInstallDir, InstallFolderWithANonAsciiName) {
  // The last folder name is given as non-ASCII UTF-8 bytes, so the match must survive the
  // conversion to wide paths.
  install_folder_ = fs::path("Programme") / "Ger\xC3\xA4tetreiber";
  Install();
  EXPECT_TRUE(LaunchedFrom(InstallDir() / "11.0.20575.1481"));
  EXPECT_FALSE(LaunchedFrom(InstallDir().parent_path()));
}

TEST_F(LaunchedFromInstallDir, IsFalseWithoutARecord) {
  OperationLog log;
  EXPECT_FALSE(LaunchedFrom(InstallDir()));
  // With no record there is nothing to compare, and the result is never logged.
  EXPECT_THAT(log.Text(), Not(HasSubstr("app_launched_from_install_dir")));
}

class Relaunch : public testing::KernelTest {
 protected:
  // A program that does nothing, standing in for the installer in the install folder.
  fs::path PlaceProgram() {
    Install();
    const auto program = InstallDir() / "setup.exe";
    // The file only needs to exist to be copied; the tests check its name and size.
    std::ofstream(program) << "#!/bin/sh\nexit 0\n";
    winhost::SetModuleFileNameOverride(program);
    return program;
  }
};

TEST_F(Relaunch, StartsACopyFromAFreshTempFolderMarkedForDeletion) {
  PlaceProgram();
  winhost::SetCommandLineW(L"setup.exe --silent \"--install-dir=C:\\My Apps\"");
  Kernel kernel;
  const auto guard = kernel.GetSingleInstanceGuard();
  // The guard is held before the relaunch and released by it.
  ASSERT_NE(guard->handle, nullptr);

  kernel.RelaunchAppFromTempDir();

  // Both the copy and its fresh folder are queued for deletion at reboot, the file first.
  const auto pending = winhost::GetPendingRebootOperations();
  ASSERT_EQ(pending.size(), 2u);
  const fs::path copy = WStringToPath(pending[0]);
  EXPECT_EQ(copy.parent_path(), WStringToPath(pending[1]));
  EXPECT_EQ(copy.parent_path().parent_path(), winhost::GetTempPathW());
  EXPECT_EQ(copy.filename(), "setup.exe");
  EXPECT_TRUE(fs::exists(copy));
  const auto starts = winhost::GetProcessStarts();
  ASSERT_EQ(starts.size(), 1u);
  // The recorded command line is split again, so the quoted value with a space must come back as
  // one argument without quotes, after the copy's path.
  EXPECT_EQ(winhost::SplitCommandLine(starts[0].command_line),
            (std::vector<std::wstring>{PathToWString(copy), L"--silent", L"--install-dir=C:\\My Apps"}));
  // Released before the start, so the copy does not take itself for a second instance.
  EXPECT_EQ(guard->handle, nullptr);
}

TEST_F(Relaunch, FromAnInstallFolderWithANonAsciiName) {
  install_folder_ = fs::path("Programme") / "Ger\xC3\xA4tetreiber";
  const auto program = PlaceProgram();
  Kernel kernel;
  kernel.RelaunchAppFromTempDir();
  const auto starts = winhost::GetProcessStarts();
  ASSERT_EQ(starts.size(), 1u);
  // The copy's path is the first element of the started command line.
  const auto copy = WStringToPath(winhost::SplitCommandLine(starts[0].command_line).at(0));
  EXPECT_EQ(copy.filename(), program.filename());
  ASSERT_TRUE(fs::exists(copy));
  // The same size shows the file was copied in full, even from a non-ASCII folder.
  EXPECT_EQ(fs::file_size(copy), fs::file_size(program));
}

TEST_F(Relaunch, AnyFailureIsOneError) {
  PlaceProgram();
  Kernel kernel;
  // Injected after the kernel is built, so only the relaunch meets the failing GetTempPathW.
  winhost::InjectFault({.operation = "GetTempPathW", .code = 5});
  OperationLog log;
  try {
    kernel.RelaunchAppFromTempDir();
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    // The exception has one fixed message, whatever step failed.
    EXPECT_STREQ(e.what(), "Failed to copy installer to temp dir");
  }
  // Only the log keeps the inner reason; no process was started.
  EXPECT_TRUE(log.Has("error: [RelaunchAppFromTempDir] failed to copy installer to temp dir. error=failed to create temp dir"));
  EXPECT_TRUE(winhost::GetProcessStarts().empty());
}

}  // namespace
}  // namespace InstallerKernel
