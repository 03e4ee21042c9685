// An item the install could not make (the desktop link, the log-on task, the URI command) never
// stood: every update goes on without it while the cause lasts, since nothing of it can lead into
// the old version folder, and makes it once the cause is gone. Each run leaves one version, with
// every item that stands naming it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common_helpers/folders.h"
#include "common_helpers/text.h"
#include "filesystem_helper/shell-link.h"
#include "installer-kernel/app-info-holder.h"
#include "scenarios/installation-checks.h"
#include "silent-run-scenario.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/folders.h"
#include "winhost/testing/test-files.h"

namespace Scenarios {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;

struct NeverMadeItem {
  const char* name;
  std::string operation;
  std::function<std::optional<std::string>()> target;
  std::int64_t code;
  std::string item;  // as ItemPrograms names it
  friend void PrintTo(const NeverMadeItem& row, std::ostream* out) { *out << row.name; }
};

class ItemTheInstallCouldNotMake : public SilentRunScenario, public ::testing::WithParamInterface<NeverMadeItem> {};

TEST_P(ItemTheInstallCouldNotMake, IsSkippedByUpdatesWhileTheCauseLastsAndMadeOnceItIsGone) {
  const NeverMadeItem& row = GetParam();
  // The install, an update with the cause still there, an update without it.
  const std::vector<std::string> versions = {"11.0.20575.1479", "11.0.20575.1480", kNewVersion};
  winhost::InjectFault({.operation = row.operation, .target = row.target(), .code = row.code});
  for (std::size_t run_index = 0; run_index < versions.size(); ++run_index) {
    const std::string& version = versions[run_index];
    SCOPED_TRACE(version);
    const bool cause_gone = run_index + 1 == versions.size();
    if (cause_gone) winhost::ClearFaults();
    // The version the setup program asks the services for.
    winhost::testing::WriteTextFile(root.path() / "resource-overrides" / "10" / "VERSION", version);
    const auto run = Run({"--silent"});
    ASSERT_EQ(run.exit_code, 0) << run.log;
    const auto record = InstallerKernel::AppInfoHolder().Get();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->version, version);
    if (run_index > 0) EXPECT_FALSE(fs::exists(DefaultInstallDir() / versions[run_index - 1]));
    const auto programs = ItemPrograms();
    EXPECT_EQ(programs.contains(row.item), cause_gone);
    for (const auto& [item, program] : programs) {
      EXPECT_EQ(program.parent_path().lexically_normal(), (DefaultInstallDir() / version).lexically_normal()) << item;
    }
    EXPECT_THAT(BrokenLinks(), IsEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Items, ItemTheInstallCouldNotMake,
    ::testing::Values(
        NeverMadeItem{"DesktopLink", "IPersistFile::Save",
                      [] {
                        return std::optional(FilesystemHelper::Link::PassingPath(SpecialFolder(winhost::CSIDL_DESKTOP) /
                                                                                 "Quenmark Gearwise.lnk")
                                                 .string());
                      },
                      winhost::E_ACCESSDENIED, "desktop link"},
        NeverMadeItem{"LogOnTask", "ITaskFolder::RegisterTaskDefinition", [] { return std::optional<std::string>(); },
                      winhost::E_ACCESSDENIED, "log-on task"},
        NeverMadeItem{"UriCommand", "RegSetValueExW",
                      [] { return std::optional<std::string>("HKCR\\quenmark-gearwise\\shell\\open\\command"); },
                      winhost::ERROR_ACCESS_DENIED, "uri command"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Scenarios
