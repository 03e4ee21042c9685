// What a faulted run's log names, against the machine of the run without the fault: the judgement
// of the kept-removal scenarios and the fault sweep.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "scenarios/faulted-runs.h"
#include "winhost/host-root.h"
#include "winhost/registry.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/testing/test-files.h"

namespace Scenarios {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

void SetRunValue(const wchar_t* name) {
  winhost::HKEY key = nullptr;
  ASSERT_EQ(
      winhost::RegCreateKeyExW(winhost::HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", 0,
                               nullptr, 0, winhost::KEY_ALL_ACCESS | winhost::KEY_WOW64_64KEY, nullptr, &key, nullptr),
      0);
  const std::wstring data = L"x.exe";
  winhost::RegSetValueExW(key, name, 0, winhost::REG_SZ, reinterpret_cast<const winhost::BYTE*>(data.c_str()),
                          static_cast<winhost::DWORD>((data.size() + 1) * sizeof(wchar_t)));
  winhost::RegCloseKey(key);
}

std::string Line(const std::string& level, const std::string& message) {
  return "[12/15/26 06:30:26 202] [" + level + "] [7] [steps.cpp:1][Step]: " + message + "\r\n";
}

// Only a line above debug level that says what it left names it: a folder named covers what lies
// in it and stays for it, a path named never covers a longer name beginning with it (a copy's
// ".copying" beside the file named); a plan note goes with the items named beside it; a key is
// named by its path like a file.
TEST(UnnamedDifferences, AreWhatNoLineSayingLeftNames) {
  winhost::testing::ScopedHostRoot root;
  const fs::path version = root.path() / "Program Files" / "Quenmark" / "Gearwise" / "11.0";
  const fs::path settings = root.path() / "ProgramData" / "Quenmark" / "Gearwise" / "settings";
  const fs::path older_data = root.path() / "ProgramData" / "Telmoor" / "Gearwise";
  winhost::testing::WriteTextFile(version / "app.exe", "x");
  winhost::testing::WriteTextFile(settings / "driver-manager", "{}");
  SetRunValue(L"Other");
  const nlohmann::json reference = ConvergingMachine();
  winhost::testing::WriteTextFile(version / "drivers" / "net.inf", "inf");
  winhost::testing::WriteTextFile(settings / "ff-configs", "{}");
  winhost::testing::WriteTextFile(settings / "ff-configs.copying", "");
  winhost::testing::WriteTextFile(settings / "old-versions", "{}");
  winhost::testing::WriteTextFile(older_data / "Backup" / "driver.inf", "inf");
  SetRunValue(L"Gearwise");
  const nlohmann::json machine = ConvergingMachine();

  const std::string log =
      Line("warning", "old folder not removed. path=" + version.string() + ". error=5") +
      Line("warning", "not deleted, left as it is. path=" + (settings / "ff-configs").string()) +
      Line("error", "msi based gw data not all carried over, kept where it is. data_folders=[\"" +
                        older_data.string() + "\"]") +
      Line("debug", "value left. key=HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run");
  EXPECT_THAT(UnnamedDifferences(reference, machine, log),
              ElementsAre("files added ProgramData/Quenmark/Gearwise/settings/ff-configs.copying",
                          HasSubstr("registry changed 64-bit view HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run")));
  EXPECT_THAT(UnnamedDifferences(reference, machine, ""),
              Contains("files added ProgramData/Quenmark/Gearwise/settings/old-versions"));
  // The same lines at debug level name nothing.
  std::string debug_only = log;
  for (const char* level : {"[warning]", "[error]"}) {
    for (auto at = debug_only.find(level); at != std::string::npos; at = debug_only.find(level)) {
      debug_only.replace(at, std::string(level).size(), "[debug]");
    }
  }
  EXPECT_THAT(UnnamedDifferences(reference, machine, debug_only),
              Contains("files added Program Files/Quenmark/Gearwise/11.0/drivers/net.inf"));
  EXPECT_THAT(MachineDifferences(reference, machine), Contains(HasSubstr("CurrentVersion\\Run")));
}

}  // namespace
}  // namespace Scenarios
