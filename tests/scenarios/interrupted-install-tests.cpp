// An installation killed at a moment of its steps (as a power cut or a task manager would end it),
// then run again: the machine ends installed and working.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <regex>

#include "brand/folders.h"
#include "filesystem_helper/shell-link.h"
#include "installer-kernel/app-info-holder.h"
#include "scenarios/held-calls.h"
#include "scenarios/installation-checks.h"
#include "silent-run-scenario.h"
#include "winhost/faults.h"
#include "winhost/files.h"
#include "winhost/host-root.h"
#include "winhost/testing/test-files.h"
#include "winhost/text.h"

namespace Scenarios {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;
using ::testing::Not;

// The text of every log file of the machine, joined.
// The path that the first match of `pattern` in the debug log captures; empty until it is there.
fs::path LoggedPath(const std::string& pattern) {
  std::smatch match;
  const std::string logs = SetupLogText();
  if (!std::regex_search(logs, match, std::regex(pattern))) return {};
  return winhost::ToPath(winhost::FromUtf8(match[1].str()));
}

// What the download and the extraction steps log when they begin.
fs::path DownloadTarget() { return LoggedPath(R"(file_url=[^\r\n]*?\. file_path=([^\r\n]*))"); }
fs::path ExtractedArchive() { return LoggedPath(R"(archive_path=([^\r\n]*?)\. dir_path=)"); }
fs::path ExtractionFolder() { return LoggedPath(R"(archive_path=[^\r\n]*?\. dir_path=([^\r\n]*))"); }

bool HasFileWithContent(const fs::path& folder) {
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error); it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (it->is_regular_file(error) && it->file_size(error) > 0) return true;
  }
  return false;
}

bool FileHasContent(const fs::path& file) {
  std::error_code error;
  return fs::is_regular_file(file, error) && fs::file_size(file, error) > 0;
}

// How a moment is reached, and what the killed run must have left to show it was that moment.
struct InstallMoment {
  const char* name;
  std::function<void(MakerServices::Server&)> prepare;
  std::function<bool()> reached;
  std::function<void()> expect_left;
  int exit_code_again = 0;  // of the run that follows
  friend void PrintTo(const InstallMoment& moment, std::ostream* out) { *out << moment.name; }
};

const std::vector<InstallMoment>& InstallMoments() {
  static const std::vector<InstallMoment> moments = {
      {"DuringTheDownload",
       [](MakerServices::Server& server) {
         server.SetFault("application.zip", {.bytes_per_second = 256 * 1024, .times = 1});
       },
       [] { return FileHasContent(DownloadTarget()); },
       [] {
         EXPECT_TRUE(ExtractionFolder().empty());
         // The download goes at the next restart, the file first, then its folder.
         std::vector<fs::path> pending;
         for (const auto& path : winhost::GetPendingRebootOperations()) pending.push_back(winhost::ToPath(path));
         const auto file = std::find(pending.begin(), pending.end(), DownloadTarget());
         ASSERT_NE(file, pending.end());
         EXPECT_NE(std::find(file, pending.end(), DownloadTarget().parent_path()), pending.end());
       }},
      {"MidExtraction", nullptr,
       [] {
         const auto version_dir = ExtractionFolder();
         return !version_dir.empty() && HasFileWithContent(version_dir);
       },
       [] {
         // Some of the archive is there, not all of it.
         EXPECT_THAT(EntriesNotInFolder(ExtractedArchive(), ExtractionFolder()), Not(IsEmpty()));
       }},
      {"AfterTheLinks", [](MakerServices::Server&) { HoldAt("ITaskFolder::RegisterTaskDefinition"); },
       HeldCallReached,
       [] {
         EXPECT_THAT(LinksOnMachine(), Not(IsEmpty()));
         EXPECT_FALSE(fs::exists(GetProgramDataDir() / "app-info"));
       }},
      {"BeforeTheInstallFolderLink",
       [](MakerServices::Server&) {
         HoldAt("IPersistFile::Save", FilesystemHelper::Link::PassingPath(winhost::HostRoot() / "Program Files" /
                                                                           "Quenmark" / "Gearwise" / "Gearwise.lnk")
                                          .string());
       },
       HeldCallReached, [] { EXPECT_FALSE(fs::exists(GetProgramDataDir() / "app-info")); }},
      // Everything made, the record not yet: killed inside its write.
      {"BeforeTheRecord",
       [](MakerServices::Server&) { HoldAt("ReplaceFileW", (GetProgramDataDir() / "app-info").string()); },
       HeldCallReached,
       [] {
         EXPECT_FALSE(fs::exists(GetProgramDataDir() / "app-info"));
         EXPECT_TRUE(fs::exists(winhost::HostRoot() / "Program Files" / "Quenmark" / "Gearwise" / "Gearwise.lnk"));
         EXPECT_THAT(LeftoverSettingsWrites(), Not(IsEmpty()));
       }},
      // Recorded, so the next run finds the product installed at the offered version (exit 1).
      {"AfterTheRecord", [](MakerServices::Server&) { HoldAt("ResolveRoute", "tags.quenmark.com"); }, HeldCallReached,
       [] { EXPECT_TRUE(fs::exists(GetProgramDataDir() / "app-info")); }, 1},
  };
  return moments;
}

class InterruptedInstall : public SilentRunScenario, public ::testing::WithParamInterface<InstallMoment> {};

TEST_P(InterruptedInstall, RunAgainEndsInstalledAndWorking) {
  const InstallMoment& moment = GetParam();
  if (moment.prepare) moment.prepare(server);
  winhost::testing::ProgramRunOptions options;
  options.environment = {{"BREVION_LOG_LEVEL", "debug"}};
  options.dump = false;
  options.kill_when = moment.reached;
  const auto killed = RunSetup({"--silent"}, options);
  ASSERT_TRUE(killed.killed) << "exit code " << killed.exit_code << "\n" << killed.log;
  moment.expect_left();
  winhost::ClearFaults();
  server.ClearFaults();

  const auto again = Run({"--silent"});
  EXPECT_EQ(again.exit_code, moment.exit_code_again) << again.log;
  const auto app_info = InstallerKernel::AppInfoHolder().Get();
  ASSERT_TRUE(app_info.has_value());
  const fs::path version_dir = winhost::ToPath(app_info->install_dir) / app_info->version;
  EXPECT_THAT(EntriesNotInFolder(server.ServedFile("application.zip"), version_dir), IsEmpty());
  EXPECT_THAT(LinksOnMachine(), Not(IsEmpty()));
  EXPECT_THAT(BrokenLinks(), IsEmpty());
  EXPECT_TRUE(fs::exists(version_dir.parent_path() / "Gearwise.lnk"));
  EXPECT_THAT(LeftoverSettingsWrites(), IsEmpty());
  // Nothing of the killed run outlives a restart.
  winhost::RunPendingRebootOperations();
  EXPECT_TRUE(fs::is_empty(winhost::HostRoot() / "Windows" / "Temp"));
}

INSTANTIATE_TEST_SUITE_P(KilledRuns, InterruptedInstall, ::testing::ValuesIn(InstallMoments()),
                         [](const auto& info) { return std::string(info.param.name); });

// The note of an update killed before its record (the record then lost with the rest) names
// nothing of a new installation: the install clears it and leaves what it names.
class StaleNote : public SilentRunScenario {};

TEST_F(StaleNote, IsClearedByAnInstallThatLeavesWhatItNames) {
  const fs::path named = winhost::HostRoot() / "Program Files" / "Quenmark" / "Gearwise" / "10.3.0.2";
  winhost::testing::WriteTextFile(named / "Gearwise.exe", "x");
  winhost::testing::WriteTextFile(SettingsFile("old-versions"),
                                  R"({"old-versions": {"folders": [")" + named.generic_string() +
                                      R"("], "empty_folders": [], "remove_msi_based_gw": false, "keep_msi_based_data": false}})");
  const auto install = Run({"--silent"});
  ASSERT_EQ(install.exit_code, 0) << install.log;
  EXPECT_FALSE(fs::exists(SettingsFile("old-versions")));
  EXPECT_TRUE(fs::exists(named / "Gearwise.exe"));
  EXPECT_EQ(Run({"--silent"}).exit_code, 1);  // the latest version, nothing left to finish
  EXPECT_TRUE(fs::exists(named / "Gearwise.exe"));
}

}  // namespace
}  // namespace Scenarios
