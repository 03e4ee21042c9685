// A removal that a failed read cuts short: the run keeps what it could not judge, names it in its
// log, and leaves it on its plan; the next plain run removes it, so that the machine ends as a run
// without the fault leaves it. One fault a row, a few rows a run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "brand/folders.h"
#include "faulted-run-scenario.h"
#include "scenarios/machine-builders.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/file-handles.h"
#include "winhost/files.h"
#include "winhost/host-root.h"
#include "winhost/registry.h"
#include "winhost/services.h"
#include "winhost/testing/run-program.h"
#include "winhost/testing/test-files.h"

namespace Scenarios {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using nlohmann::json;

constexpr const char* kEarlierBuild = "11.0.20575.1400";

fs::path EarlierVersionDir() { return DefaultInstallDir() / kEarlierBuild; }
fs::path VarnGwFolder() { return winhost::HostRoot() / "Program Files (x86)" / "Quen Mark Gearwise"; }
fs::path OlderEditionDataDir() { return GetMsiBasedGwProgramDataDir(); }

constexpr const char* kRunKeyFault = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kSweeporaKeyFault =
    "HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Sweepora_is1";

bool VarnGwUninstallKeyStands() {
  winhost::HKEY key = nullptr;
  if (winhost::RegOpenKeyExW(winhost::HKEY_LOCAL_MACHINE,
                             L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quen Mark Gearwise_is1", 0,
                             winhost::KEY_READ | winhost::KEY_WOW64_32KEY, &key) != 0) {
    return false;
  }
  winhost::RegCloseKey(key);
  return true;
}

bool RunValueStands(const wchar_t* name) {
  winhost::HKEY key = nullptr;
  if (winhost::RegOpenKeyExW(winhost::HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", 0,
                             winhost::KEY_READ | winhost::KEY_WOW64_64KEY, &key) != 0) {
    return false;
  }
  const bool stands = winhost::RegQueryValueExW(key, name, nullptr, nullptr, nullptr, nullptr) == 0;
  winhost::RegCloseKey(key);
  return stands;
}

const FaultedRunMachine kEarlierBuildInstalled{[] {
                                                   SeedInstalledProduct({.version = kEarlierBuild});
                                                   // 112 MB in the field: a folder of its own in it.
                                                   winhost::testing::WriteTextFile(
                                                       EarlierVersionDir() / "drivers" / "net.inf", "inf");
                                                 },
                                                 {"--silent"}};
const FaultedRunMachine kNothingInstalled{[] {}, {"--silent"}};
const FaultedRunMachine kSweeporaInstalled{[] { SeedSweepora({.running = false}); },
                                           {"--silent", "--remove-varn-swp"}};
const FaultedRunMachine kVarnGwInstalled{[] { SeedVarnGearwise({.running = false}); },
                                          {"--silent", "--remove-varn-gw"}};

using KeptRemoval = FaultedRow;

KeptRemoval FolderRow(const char* name, const FaultedRunMachine& machine, std::function<winhost::FaultRule()> fault,
                      std::function<fs::path()> folder) {
  return {name, &machine, std::move(fault), [folder] { return fs::exists(folder()); },
          [folder] { return "path=" + folder().string(); }};
}

class KeptRemovals : public FaultedRunScenario, public ::testing::WithParamInterface<KeptRemoval> {};

TEST_P(KeptRemovals, AreNamedAndFinishedByTheNextRun) { ExpectKeptThenFinished(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Faults, KeptRemovals,
    ::testing::Values(
        FolderRow("OldVersionFolderNotOpened", kEarlierBuildInstalled, [] { return FailedOpen(EarlierVersionDir()); },
                  EarlierVersionDir),
        FolderRow("OldVersionFoldersWalkFails", kEarlierBuildInstalled,
                  [] { return FailedOpen(EarlierVersionDir() / "drivers"); },
                  [] { return EarlierVersionDir() / "drivers"; }),
        // The older edition's update: its data folder's open in the removal (the copy's come first),
        // a backup setting read to judge its data folder, the Run key.
        FolderRow("OlderEditionDataFolderNotOpened", kOlderEditionInstalled,
                  [] { return FailedOpen(OlderEditionDataDir(), 11); }, OlderEditionDataDir),
        FolderRow("OlderEditionBackupSettingUnreadable", kOlderEditionInstalled,
                  [] {
                    return winhost::FaultRule{.operation = "CreateFileW",
                                              .target = (OlderEditionDataDir() / "settings" / "driver-manager").string(),
                                              .code = winhost::ERROR_SHARING_VIOLATION, .times = 1};
                  },
                  OlderEditionDataDir),
        KeptRemoval{"OlderEditionRunKeyUnreadable", &kOlderEditionInstalled,
                    [] {
                      return winhost::FaultRule{.operation = "RegOpenKeyExW", .target = std::string(kRunKeyFault),
                                                .code = winhost::ERROR_ACCESS_DENIED, .times = 1};
                    },
                    [] { return RunValueStands(L"Gearwise"); },
                    [] { return std::string("Run. name=Gearwise"); }},
        // The service manager's open in the service's deletion, after the edition's stops.
        KeptRemoval{"OlderEditionServiceNotDeleted", &kOlderEditionInstalled,
                    [] {
                      return winhost::FaultRule{.operation = "OpenSCManagerW", .code = winhost::ERROR_ACCESS_DENIED,
                                                .times = 1, .skip = 4};
                    },
                    [] { return ConvergingMachine()["services"].contains("Gearwise Service"); },
                    [] { return std::string("failed to open SCM, service kept"); }},
        // The manager never opens for the whole run: the service is stopped all the same, before its
        // package takes the controller away, and the next run deletes it.
        KeptRemoval{"OlderEditionServiceManagerNeverOpens", &kOlderEditionInstalled,
                    [] {
                      return winhost::FaultRule{.operation = "OpenSCManagerW", .code = winhost::ERROR_ACCESS_DENIED,
                                                .times = -1};
                    },
                    [] { return ConvergingMachine()["services"].contains("Gearwise Service"); },
                    [] { return std::string("failed to open SCM, service kept"); },
                    [] {
                      const auto service = winhost::FindService(L"Gearwise Service");
                      ASSERT_TRUE(service);
                      EXPECT_EQ(service->state, winhost::SERVICE_STOPPED);
                    }},
        // The folder keeps the key through which a later run finds the edition.
        KeptRemoval{"VarnFolderNotOpened", &kVarnGwInstalled, [] { return FailedOpen(VarnGwFolder()); },
                    [] { return fs::exists(VarnGwFolder()) && VarnGwUninstallKeyStands(); },
                    [] { return "path=" + VarnGwFolder().string(); }},
        // Its install location unread: its folders stay, each named, with the key.
        FolderRow("SweeporaLocationUnreadable", kSweeporaInstalled,
                  [] {
                    return winhost::FaultRule{.operation = "RegOpenKeyExW", .target = std::string(kSweeporaKeyFault),
                                              .code = winhost::ERROR_ACCESS_DENIED, .times = 1};
                  },
                  [] { return winhost::HostRoot() / "Program Files (x86)" / "Sweepora"; })),
    [](const auto& info) { return std::string(info.param.name); });

// A failed attribute read of ProgramData on the way to a settings file, at the n-th such read of
// a first install: the partner parameters' read, the configuration's write, the parameters' write,
// the record's write. Never taken for a link; a run that ends with 0 differs from one without the
// fault only by what its log names, and one that fails is finished by the next.
struct UncheckedFolder {
  const char* name;
  int skip;
  friend void PrintTo(const UncheckedFolder& row, std::ostream* out) { *out << row.name; }
};

class UncheckedFolderOnTheWay : public FaultedRunScenario, public ::testing::WithParamInterface<UncheckedFolder> {};

TEST_P(UncheckedFolderOnTheWay, IsNeverALink) {
  const json undisturbed = UndisturbedMachine(kNothingInstalled);
  winhost::InjectFault({.operation = "GetFileAttributesW", .target = (winhost::HostRoot() / "ProgramData").string(),
                        .code = winhost::ERROR_ACCESS_DENIED, .times = 1, .skip = GetParam().skip});

  const auto faulted = Run({"--silent"});
  winhost::ClearFaults();
  EXPECT_THAT(faulted.log, HasSubstr("a folder on the way can't be checked."));
  EXPECT_THAT(faulted.log, Not(HasSubstr("a link")));
  if (faulted.exit_code == 0) {
    // Only the configuration, a write a run may skip, may be missing, and its line says so.
    const auto unnamed = UnnamedDifferences(undisturbed, faulted.log);
    EXPECT_THAT(unnamed, ::testing::Each("files removed ProgramData/Quenmark/Gearwise/settings/app-config.json"))
        << faulted.log;
    if (!unnamed.empty()) EXPECT_THAT(faulted.log, HasSubstr("failed to write settings"));
    return;
  }
  const auto next = Run({"--silent"});
  EXPECT_EQ(next.exit_code, 0) << next.log;
  EXPECT_EQ(winhost::testing::DiffDumps(undisturbed, ConvergingMachine()), json::object()) << next.log;
}

INSTANTIATE_TEST_SUITE_P(Reads, UncheckedFolderOnTheWay,
                         ::testing::Values(UncheckedFolder{"PartnerParametersRead", 2},
                                           UncheckedFolder{"ConfigurationWrite", 11},
                                           UncheckedFolder{"PartnerParametersWrite", 13},
                                           UncheckedFolder{"RecordWrite", 22}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Scenarios
