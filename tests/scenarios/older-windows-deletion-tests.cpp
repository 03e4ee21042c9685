// A machine whose Windows or volume takes no POSIX deletion (a Windows 10 before 1607, or the
// product's folders on a FAT volume): the uninstall and the securing of the data folder delete
// by the plain mark and finish as anywhere else.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "brand/folders.h"
#include "common_helpers/text.h"
#include "scenarios/machine-builders.h"
#include "scenarios/standard-user.h"
#include "silent-run-scenario.h"
#include "winhost/files.h"
#include "winhost/host-root.h"
#include "winhost/profile.h"
#include "winhost/volumes.h"

namespace Scenarios {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

struct OlderMachine {
  const char* name;
  winhost::DWORD build;
  bool fat;  // the whole machine on a FAT volume
};
void PrintTo(const OlderMachine& machine, std::ostream* out) { *out << machine.name; }

class WithoutPosixDeletion : public SilentRunScenario, public ::testing::WithParamInterface<OlderMachine> {
 protected:
  void MakeMachineOlder() {
    auto os = winhost::GetOsVersionInfo();
    os.build = GetParam().build;
    winhost::SetOsVersionInfo(os);
    if (GetParam().fat) winhost::AddFatFolder(PathToWString(winhost::HostRoot()));
  }
};

TEST_P(WithoutPosixDeletion, TheUninstallRemovesEverythingAtOnce) {
  const auto installation = SeedInstalledProduct({.launch_app = false});
  fs::permissions(installation.version_dir / "Gearwise.exe", fs::perms(0555));  // read-only too
  MakeMachineOlder();

  const auto run = Run({"--silent", "--uninstall"});

  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_FALSE(fs::exists(installation.install_dir));
  EXPECT_FALSE(fs::exists(GetProgramDataDir()));
  EXPECT_THAT(winhost::GetPendingRebootOperations(), IsEmpty());
}

TEST_P(WithoutPosixDeletion, TheSecuringRemovesWhatHePutInTheDataFolder) {
  SeedInstalledProduct({.launch_app = false});
  ASSERT_TRUE(WriteFileAsStandardUser(GetProgramDataDir() / "his-notes.txt", "his"));
  ASSERT_TRUE(WriteFileAsStandardUser(GetProgramDataDir() / "his" / "deeper" / "file", "his"));
  MakeMachineOlder();

  const auto run = Run({"--silent"});

  EXPECT_EQ(run.exit_code, 1) << run.log;  // the latest version is installed
  EXPECT_THAT(run.log, Not(HasSubstr("failed to secure")));
  EXPECT_FALSE(fs::exists(GetProgramDataDir() / "his-notes.txt"));
  EXPECT_FALSE(fs::exists(GetProgramDataDir() / "his"));
}

INSTANTIATE_TEST_SUITE_P(Machines, WithoutPosixDeletion,
                         ::testing::Values(OlderMachine{"Windows10Version1511", 10586, false},
                                           OlderMachine{"FatVolume", 19045, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Scenarios
