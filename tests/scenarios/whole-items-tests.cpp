// An item of the old version is judged whole and put back as found: an update that cannot make
// the uninstall entry or the log-on task for the new version while the old one still leads into
// the old version folder fails with the old version whole, its entry value by value as it was
// and its task standing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "installer-kernel/app-info-holder.h"
#include "scenarios/installation-checks.h"
#include "scenarios/installed-state.h"
#include "scenarios/machine-builders.h"
#include "silent-run-scenario.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/registry.h"
#include "winhost/testing/run-program.h"

namespace Scenarios {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;

const std::string kProductEntry =
    "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{71D45518-260C-46A3-814F-FC5156E385DF}";

nlohmann::json ProductEntry() { return RegistryKey(winhost::testing::DumpHostRoot(), "64-bit view", kProductEntry); }

// The seeded entry without one of its values.
void DropEntryValue(const wchar_t* name) {
  winhost::HKEY key = nullptr;
  ASSERT_EQ(winhost::RegOpenKeyExW(winhost::HKEY_LOCAL_MACHINE,
                                   L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                                   L"{71D45518-260C-46A3-814F-FC5156E385DF}",
                                   0, winhost::KEY_SET_VALUE | winhost::KEY_WOW64_64KEY, &key),
            winhost::ERROR_SUCCESS);
  EXPECT_EQ(winhost::RegDeleteValueW(key, name), winhost::ERROR_SUCCESS);
  winhost::RegCloseKey(key);
}

struct ItemFault {
  const char* name;
  std::function<void()> prepare;
  winhost::FaultRule fault;
  friend void PrintTo(const ItemFault& row, std::ostream* out) { *out << row.name; }
};

class UpdateWithAnItemItCannotMake : public SilentRunScenario, public ::testing::WithParamInterface<ItemFault> {};

TEST_P(UpdateWithAnItemItCannotMake, FailsWithEveryItemOfTheOldVersionAsItWas) {
  const ItemFault& row = GetParam();
  const auto installation = SeedInstalledProduct({.version = "10.3.0.2", .setup_copy = true});
  row.prepare();
  const auto entry = ProductEntry();
  winhost::InjectFault(row.fault);

  const auto failed = Run({"--silent"});
  winhost::ClearFaults();  // the checks below read through the host too

  EXPECT_EQ(failed.exit_code, 1) << failed.log;
  const auto record = InstallerKernel::AppInfoHolder().Get();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->version, "10.3.0.2");
  EXPECT_TRUE(fs::is_regular_file(installation.version_dir / "installer.exe"));
  EXPECT_EQ(ProductEntry(), entry);
  const auto programs = ItemPrograms();
  EXPECT_TRUE(programs.contains("log-on task"));
  for (const auto& [item, program] : programs) {
    EXPECT_EQ(program.parent_path().lexically_normal(), installation.version_dir.lexically_normal()) << item;
  }
  EXPECT_THAT(BrokenLinks(), IsEmpty());
}

// The entry's values in the order they are written: "DisplayIcon" first, "UninstallString" sixth.
winhost::FaultRule EntryWrite(int skip) {
  return {.operation = "RegSetValueExW", .target = kProductEntry, .code = winhost::ERROR_ACCESS_DENIED,
          .times = 1, .skip = skip};
}

INSTANTIATE_TEST_SUITE_P(
    Items, UpdateWithAnItemItCannotMake,
    ::testing::Values(
        ItemFault{"EntryNameRefused", [] {}, EntryWrite(1)},
        ItemFault{"EntryUninstallStringRefused", [] {}, EntryWrite(5)},
        ItemFault{"EntryWithoutItsVersionPutBackAsFound", [] { DropEntryValue(L"DisplayVersion"); },
                  {.operation = "RegSetValueExW",
                   .target = "HKCR\\quenmark-gearwise\\shell\\open\\command",
                   .code = winhost::ERROR_ACCESS_DENIED}},
        ItemFault{"TaskRegistrationRefused", [] {},
                  {.operation = "ITaskFolder::RegisterTaskDefinition", .code = winhost::E_ACCESSDENIED}},
        ItemFault{"TaskDefinitionRefused", [] {},
                  {.operation = "ITaskService::NewTask", .code = winhost::E_ACCESSDENIED}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Scenarios
