// The person's own unelevated program plants a link at the passing name ("<name>.partial") of the
// desktop link the elevated run is about to write: the run removes that link as itself and
// writes the desktop link into a file it made new, so the system file the planted link leads to
// (or would make) is as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "filesystem_helper/shell-link.h"
#include "scenarios/held-calls.h"
#include "scenarios/installation-checks.h"
#include "silent-run-scenario.h"
#include "winhost/files.h"
#include "winhost/folders.h"
#include "winhost/links.h"
#include "winhost/profile.h"
#include "winhost/testing/standard-user.h"
#include "winhost/testing/test-files.h"

namespace Scenarios {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;

struct PlantedPassingLink {
  const char* name;
  std::function<fs::path()> leads_to;  // below the system folder
  bool at_save;                        // while the shell is about to write the passing file, else before the run
  friend void PrintTo(const PlantedPassingLink& row, std::ostream* out) { *out << row.name; }
};

fs::path SystemFolder() { return winhost::HostRoot() / "Windows" / "System32" / "drivers" / "etc"; }

class PassingNameOfTheDesktopLink : public SilentRunScenario,
                                    public ::testing::WithParamInterface<PlantedPassingLink> {};

TEST_P(PassingNameOfTheDesktopLink, PlantedLinkGoesAsItselfAndWhatItLeadsToStays) {
  const fs::path system_file = SystemFolder() / "hosts";
  winhost::testing::WriteTextFile(system_file, "127.0.0.1 localhost");
  const fs::path desktop_link = SpecialFolder(winhost::CSIDL_DESKTOP) / "Quenmark Gearwise.lnk";
  const fs::path leads_to = GetParam().leads_to();
  const fs::path passing = FilesystemHelper::Link::PassingPath(desktop_link);
  // His own program, not elevated: what stands there goes first when it can.
  const auto plant = [&] {
    winhost::testing::ScopedStandardUser person(winhost::GetProcessAccountName());
    winhost::DeleteFileW(passing.wstring());
    winhost::CreateSymbolicLinkW(passing.wstring(), leads_to.wstring(), 0);
  };

  bool reached = false;
  if (!GetParam().at_save) plant();
  const auto run = GetParam().at_save
                       ? RunActingAtPausedCall({"--silent"}, "IPersistFile::Save", passing.string(), plant, &reached)
                       : Run({"--silent"});
  EXPECT_EQ(reached, GetParam().at_save);
  ASSERT_EQ(run.exit_code, 0) << run.log;
  EXPECT_EQ(winhost::testing::ReadTextFile(system_file), "127.0.0.1 localhost");
  EXPECT_EQ(fs::exists(leads_to), leads_to == system_file);
  EXPECT_EQ(ItemPrograms()["desktop link"].lexically_normal(),
            (DefaultInstallDir() / kNewVersion / "Gearwise.exe").lexically_normal());
  EXPECT_THAT(LeftoverLinkWrites(), IsEmpty());
  EXPECT_THAT(BrokenLinks(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Planted, PassingNameOfTheDesktopLink,
    ::testing::Values(PlantedPassingLink{"ToASystemFile", [] { return SystemFolder() / "hosts"; }, false},
                      PlantedPassingLink{"ToAFileNotThereYet", [] { return SystemFolder() / "lmhosts"; }, false},
                      PlantedPassingLink{"WhileTheShellWritesIt", [] { return SystemFolder() / "hosts"; }, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Scenarios
