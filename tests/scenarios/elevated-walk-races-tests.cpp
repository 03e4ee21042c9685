// A standard user who changes what an elevated run walks at the very moment it walks it: the run
// stops at a paused host call, he swaps a folder of his for a junction to another vendor's folder
// (or makes a fresh folder a mount point there), the call goes on; or who prepares such a swap
// before the run and makes it after. Through the real executable, the vendor's folder is the
// same, files and rights, after the run and after the restart.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "brand/folders.h"
#include "brand/msi-based-gw.h"
#include "common_helpers/text.h"
#include "installer-kernel/app-info-holder.h"
#include "scenarios/machine-builders.h"
#include "scenarios/run-setup.h"
#include "scenarios/standard-user.h"
#include "silent-run-scenario.h"
#include "winhost/file-security.h"
#include "winhost/files.h"
#include "winhost/host-root.h"
#include "winhost/testing/held-file.h"
#include "winhost/testing/paused-call.h"
#include "winhost/testing/test-files.h"

namespace Scenarios {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using winhost::testing::PausedCall;
using winhost::testing::SnapshotTree;

// A name the vendor's folder holds too: through a swapped folder, a deletion by path takes his.
constexpr const char* kSharedName = "file-1.dat";

fs::path CompanyDir() { return GetProgramDataDir().parent_path(); }

// Where a call may stop: the operation and its target.
struct Stop {
  std::string operation;
  fs::path target;
};

// The run inside his folder `folder`: deleting its file by path, or reading its listing through
// its handle (on Windows, files open in it keep him from renaming it later on).
std::vector<Stop> InsideHisFolder(const fs::path& folder) {
  return {{"DeleteFileW", folder / kSharedName}, {"NtQueryDirectoryFile", folder}};
}

class ElevatedWalkRace : public SilentRunScenario {
 protected:
  // The vendor's folder, its files and its rights.
  struct VictimState {
    std::map<std::string, std::string> files;
    bool protected_rights = false;
    std::wstring owner;
    bool operator==(const VictimState&) const = default;
    friend void PrintTo(const VictimState& state, std::ostream* out) {
      *out << ::testing::PrintToString(state.files) << (state.protected_rights ? " protected" : "") << " owner "
           << WStringToString(state.owner);
    }
  };

  VictimState Victim() const {
    const auto security = winhost::GetEntrySecurity(victim);
    return {SnapshotTree(victim), security && security->protected_rights, security ? security->owner : L""};
  }

  // His folder `b` below `top`, with `b/v` holding a file of the vendor's name.
  static void PlantHisTree(const fs::path& top) {
    ASSERT_TRUE(WriteFileAsStandardUser(top / "b" / "v" / kSharedName, "his"));
  }

  // His `b/v` renamed away and a junction to the vendor's folder in its place: true when both
  // steps went through (his folder, so they may).
  std::function<bool()> SwapForJunction(const fs::path& top) const {
    return [top, victim = victim] {
      return RenameAsStandardUser(top / "b" / "v", top / "b" / "w") && MakeJunctionAsStandardUser(top / "b" / "v", victim);
    };
  }

  // Runs the setup program silently; at the first of `stops` it reaches, `swap` is tried as him
  // and the call goes on; `swapped` tells whether the swap went through. Fails the test when no
  // stop is reached.
  winhost::testing::ProgramRunResult RunWithSwap(const std::vector<std::string>& arguments,
                                                 const std::vector<Stop>& stops, const std::function<bool()>& swap,
                                                 bool* swapped = nullptr) {
    std::vector<std::unique_ptr<PausedCall>> pauses;
    for (const auto& stop : stops) pauses.push_back(std::make_unique<PausedCall>(stop.operation, stop.target.string()));
    bool reached = false;
    auto next_look = std::chrono::steady_clock::now();
    winhost::testing::ProgramRunOptions options;
    options.environment = {{"BREVION_LOG_LEVEL", "debug"}};
    options.dump = false;
    options.kill_when = [&] {
      // A look at the host database every few milliseconds leaves it to the run.
      if (reached || std::chrono::steady_clock::now() < next_look) return false;
      next_look = std::chrono::steady_clock::now() + std::chrono::milliseconds(10);
      for (auto& pause : pauses) {
        if (!pause->WaitUntilReached(std::chrono::milliseconds(0))) continue;
        const bool done = swap();
        if (swapped) *swapped = done;
        reached = true;
        pauses.clear();  // releases the paused call; the other stops are dropped
        break;
      }
      return false;
    };
    auto run = RunSetup(arguments, options);
    pauses.clear();
    EXPECT_TRUE(reached) << "no stop reached\n" << run.log;
    return run;
  }

  static void Reboot() {
    const auto reboot = winhost::testing::RunCommand(std::string(WINHOST_TOOL) + " reboot");
    EXPECT_EQ(reboot.status, 0) << reboot.output;
  }

  void ExpectVictimUntouchedAfterRunAndReboot(const VictimState& before) {
    EXPECT_EQ(Victim(), before) << "after the run";
    Reboot();
    EXPECT_EQ(Victim(), before) << "after the restart";
  }

  const fs::path victim = SeedOtherVendorsFolder(3);
};

// His company folder before the first install: what he keeps there moves into the protected
// company folder as it is, and no run walks his folders there, before or after he swaps one for a
// junction.
TEST_F(ElevatedWalkRace, TheSecuringOfHisCompanyFolder) {
  PlantHisTree(CompanyDir());
  const auto before = Victim();

  const auto run = Run({"--silent"});

  EXPECT_EQ(run.exit_code, 0) << run.log;
  EXPECT_EQ(winhost::testing::ReadTextFile(CompanyDir() / "b" / "v" / kSharedName), "his");
  EXPECT_TRUE(SwapForJunction(CompanyDir())());
  const auto later = Run({"--silent"});
  EXPECT_EQ(later.exit_code, 1) << later.log;  // the latest version is installed
  ExpectVictimUntouchedAfterRunAndReboot(before);
}

// The Varn edition's data folder is his: the removal of a tree (RemoveDir) while he swaps inside.
TEST_F(ElevatedWalkRace, TheRemovalOfHisVarnDataFolder) {
  SeedVarnGearwise();
  const fs::path his = winhost::HostRoot() / "ProgramData" / "Quen Mark Gearwise";
  PlantHisTree(his);
  const auto before = Victim();

  bool swapped = false;
  const auto run = RunWithSwap({"--silent", "--remove-varn-gw"}, InsideHisFolder(his / "b" / "v"),
                               SwapForJunction(his), &swapped);

  EXPECT_TRUE(swapped);

  EXPECT_EQ(run.exit_code, 0) << run.log;
  EXPECT_FALSE(fs::exists(fs::symlink_status(his / "b" / "v")));
  ExpectVictimUntouchedAfterRunAndReboot(before);
}

// His folder in an installed product's data folder: protecting the data folder leaves him his own
// folder's rights until the run takes that folder to empty it, and he swaps inside it then.
TEST_F(ElevatedWalkRace, HisFolderBelowTheProtectedDataFolder) {
  SeedInstalledProduct({.launch_app = false});
  PlantHisTree(GetProgramDataDir());
  const auto before = Victim();

  bool swapped = false;
  const auto run = RunWithSwap({"--silent"}, {{"SetSecurityInfo", GetProgramDataDir() / "b"}},
                               SwapForJunction(GetProgramDataDir()), &swapped);

  EXPECT_TRUE(swapped);

  EXPECT_EQ(run.exit_code, 1) << run.log;  // the latest version is installed
  EXPECT_FALSE(fs::exists(fs::symlink_status(GetProgramDataDir() / "b")));
  ExpectVictimUntouchedAfterRunAndReboot(before);
}

// His own file in the data folder, held open by a program of his that shares deletion and clears
// a deletion mark the moment it is set: nothing of his stays in the protected folder.
TEST_F(ElevatedWalkRace, HisFileHeldOpenWithTheMarkClearedAtOnce) {
  SeedInstalledProduct({.launch_app = false});
  const fs::path his = GetProgramDataDir() / "his-notes.txt";
  ASSERT_TRUE(WriteFileAsStandardUser(his, "his"));
  winhost::testing::HeldFile held(his, {.user = kStandardUser, .clear_mark = true});

  const auto run = Run({"--silent"});

  EXPECT_EQ(run.exit_code, 1) << run.log;  // the latest version is installed
  EXPECT_FALSE(fs::exists(his));
  for (const auto& entry : fs::recursive_directory_iterator(GetProgramDataDir())) {
    const auto security = winhost::GetEntrySecurity(entry.path());
    EXPECT_TRUE(security && security->owned_by_administrator) << entry.path();
  }
}

// The first install makes the company folder: he makes the fresh, empty folder a mount point to
// the vendor's folder at the run's next step on it (its rights set by name, or the product folder
// made in it).
TEST_F(ElevatedWalkRace, TheCompanyFolderJustMade) {
  const auto before = Victim();

  const auto run = RunWithSwap({"--silent"},
                               {{"SetNamedSecurityInfoW", CompanyDir()}, {"NtCreateFile", GetProgramDataDir()}},
                               [victim = victim] { return MakeMountPointAsStandardUser(CompanyDir(), victim); });

  EXPECT_EQ(run.exit_code, 0) << run.log;
  ExpectVictimUntouchedAfterRunAndReboot(before);
}

// Another product of the company keeps its folder, what a user keeps in it and its own rights.
TEST_F(ElevatedWalkRace, AnotherProductsFolderInTheCompanyFolder) {
  winhost::testing::WriteTextFile(CompanyDir() / "Other" / "settings.json", "{}");
  ASSERT_TRUE(WriteFileAsStandardUser(CompanyDir() / "Other" / "his-notes.txt", "his"));
  const fs::path other = CompanyDir() / "Other";
  const auto files = SnapshotTree(other);
  const auto rights = winhost::GetEntrySecurity(other);
  ASSERT_TRUE(rights && !rights->protected_rights);

  const auto run = Run({"--silent"});

  EXPECT_EQ(run.exit_code, 0) << run.log;
  EXPECT_EQ(SnapshotTree(other), files);
  const auto after = winhost::GetEntrySecurity(other);
  ASSERT_TRUE(after);
  EXPECT_FALSE(after->protected_rights);
  EXPECT_EQ(after->changeable_by, rights->changeable_by);
  const auto product = winhost::GetEntrySecurity(GetProgramDataDir());
  EXPECT_TRUE(product && product->owned_by_administrator && product->protected_rights);
}

// The predecessor's data folder (protected, Administrators') lies in a company folder he owns, so
// he may rename it, but not while the update holds its settings folder open to take its settings
// over (as on Windows): his swap for a junction to the vendor's folder, which holds a settings file
// of the same name, is refused then. Nothing is read from the vendor's folder.
TEST_F(ElevatedWalkRace, TheTakeOverOfThePredecessorsData) {
  const fs::path predecessor = GetMsiBasedGwProgramDataDir();
  ASSERT_TRUE(MakeFolderAsStandardUser(predecessor.parent_path()));
  SeedOlderMsiEdition({.install_location = winhost::HostRoot() / "Program Files (x86)" / "Telmoor" / "Gearwise" /
                                           "Application" / "bin"});
  ASSERT_EQ(winhost::SetNamedSecurityInfoW(PathToWString(predecessor)), 0u);
  winhost::testing::WriteTextFile(victim / "settings" / "driver-manager", R"({"drivers_backup_directory_path": "V"})");
  const auto predecessors = winhost::testing::ReadTextFile(predecessor / "settings" / "driver-manager");
  const auto before = Victim();

  bool swapped = false;
  const auto run = RunWithSwap(
      {"--silent"},
      {{"GetNamedSecurityInfoW", predecessor / "settings" / "driver-manager"},
       {"NtCreateFile", predecessor / "settings" / "driver-manager"}},
      [=, victim = victim] {
        return RenameAsStandardUser(predecessor, predecessor.parent_path() / "Gearwise-old") &&
               MakeJunctionAsStandardUser(predecessor, victim);
      },
      &swapped);

  EXPECT_FALSE(swapped);
  EXPECT_EQ(run.exit_code, 0) << run.log;
  EXPECT_EQ(winhost::testing::ReadTextFile(GetProgramDataDir() / "settings" / "driver-manager"), predecessors);
  ExpectVictimUntouchedAfterRunAndReboot(before);
}

// The Administrators put another product's folder, and the product its backups, in the company
// folder he made before the first install, and wrote into folders of his there (another product's
// database in his "Other2", an older version's backups in his "Backup/mine"): they stay, at every
// depth; the company folder and his folder among the backups become theirs.
TEST_F(ElevatedWalkRace, HisCompanyFolderKeepsWhatTheAdministratorsPutInIt) {
  ASSERT_TRUE(MakeFolderAsStandardUser(CompanyDir() / "Other2"));
  winhost::testing::WriteTextFile(CompanyDir() / "Other" / "license.dat", "license");
  winhost::testing::WriteTextFile(CompanyDir() / "Other" / "db" / "store.db", "store");
  winhost::testing::WriteTextFile(CompanyDir() / "Other2" / "db" / "store.db", "store 2");
  winhost::testing::WriteTextFile(GetProgramDataDir() / "Backup" / "Backup 1" / "driver.inf", "driver");
  const fs::path mine = GetProgramDataDir() / "Backup" / "mine";
  ASSERT_TRUE(MakeFolderAsStandardUser(mine));
  winhost::testing::WriteTextFile(mine / "Backup 2" / "driver2.inf", "driver 2");
  const auto kept = [] {
    return std::vector{SnapshotTree(CompanyDir() / "Other"), SnapshotTree(CompanyDir() / "Other2"),
                       SnapshotTree(GetProgramDataDir() / "Backup")};
  };
  const auto before = kept();

  const auto run = Run({"--silent"});

  EXPECT_EQ(run.exit_code, 0) << run.log;
  EXPECT_EQ(kept(), before) << "after the run";
  for (const fs::path& taken : {CompanyDir(), mine}) {
    const auto security = winhost::GetEntrySecurity(taken);
    EXPECT_TRUE(security && security->owned_by_administrator && security->protected_rights) << taken;
  }
  Reboot();
  EXPECT_EQ(kept(), before) << "after the restart";
}

// The data folder as an earlier version left it (default rights): he makes its empty Backup
// folder, the Administrators', a mount point to the vendor's folder. The link goes.
TEST_F(ElevatedWalkRace, HisMountPointInTheDataFolder) {
  SeedInstalledProduct({.launch_app = false});
  const fs::path backup = GetProgramDataDir() / "Backup";
  fs::create_directories(backup);
  ASSERT_TRUE(MakeMountPointAsStandardUser(backup, victim));
  const auto before = Victim();

  const auto run = Run({"--silent"});

  EXPECT_EQ(run.exit_code, 1) << run.log;  // the latest version is installed
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(backup)));
  ExpectVictimUntouchedAfterRunAndReboot(before);
}

// A value of the predecessor's that a setting file of its holds: missing when the run looks, he
// writes his at that moment. His value is nowhere: not in the product's settings, its record,
// its events or its log.
struct PredecessorValue {
  const char* name;
  const char* file;  // in the predecessor's settings folder
  const char* his_text;
};
void PrintTo(const PredecessorValue& value, std::ostream* out) { *out << value.name; }

class PredecessorValueRace : public ElevatedWalkRace, public ::testing::WithParamInterface<PredecessorValue> {};

constexpr const char* kHisValue = "his-value";

TEST_P(PredecessorValueRace, HisFileWrittenAtTheMomentOfTheLookIsNotTaken) {
  SeedOlderMsiEdition({.install_location = OlderMsiEditionFolder() / "Application" / "bin", .installation_id = ""});
  const fs::path file = GetMsiBasedGwProgramDataDir() / "settings" / GetParam().file;

  bool written = false;
  const auto plant = [&] { return WriteFileAsStandardUser(file, GetParam().his_text); };
  const auto run = RunWithSwap({"--silent"}, {{"NtCreateFile", file}}, plant, &written);

  EXPECT_TRUE(written);
  EXPECT_EQ(run.exit_code, 0) << run.log;  // his file is no data of the predecessor's: left out
  EXPECT_THAT(run.log, HasSubstr("left out of the migration: another user could change it. path=" + file.string()));
  for (const auto& [name, text] : SnapshotTree(GetProgramDataDir() / "settings")) {
    EXPECT_THAT(text, Not(HasSubstr(kHisValue))) << name;
  }
  const auto record = InstallerKernel::AppInfoHolder().Get();
  ASSERT_TRUE(record);
  EXPECT_NE(record->install_id, kHisValue);
  EXPECT_THAT(run.log, Not(HasSubstr(kHisValue)));
  const auto events = Events();
  EXPECT_FALSE(events.empty());
  for (const auto& data : events) EXPECT_THAT(data.dump(), Not(HasSubstr(kHisValue)));
}

INSTANTIATE_TEST_SUITE_P(
    Values, PredecessorValueRace,
    ::testing::Values(PredecessorValue{"PartnerParameters", "current-partner-params", R"({"mkey1":"his-value"})"},
                      PredecessorValue{"InstallationId", "installation-id", R"({"installation-id":"his-value"})"}),
    [](const auto& info) { return std::string(info.param.name); });

// Another product's data folder, the Administrators', that any user may create in: he leaves a
// file of his open there while its removal runs. Nothing is left to the restart there, so the
// folder he makes a mount point once the run is over sends no deletion to the vendor's folder.
struct RemovedProduct {
  const char* name;
  std::function<void()> seed;
  const char* data_folder;  // in ProgramData
  const char* argument;
};
void PrintTo(const RemovedProduct& product, std::ostream* out) { *out << product.name; }

class RestartDeletion : public ElevatedWalkRace, public ::testing::WithParamInterface<RemovedProduct> {};

TEST_P(RestartDeletion, LeavesNothingWhereHeCouldMakeAMountPoint) {
  GetParam().seed();
  const fs::path folder = winhost::HostRoot() / "ProgramData" / GetParam().data_folder;
  ASSERT_TRUE(WriteFileAsStandardUser(folder / kSharedName, "his"));
  winhost::LockPath(folder / kSharedName);
  const auto before = Victim();

  const auto run = Run({"--silent", GetParam().argument});

  EXPECT_EQ(run.exit_code, 0) << run.log;
  EXPECT_THAT(run.log, HasSubstr("left for good: a standard user owns it. path=" + (folder / kSharedName).string()));
  winhost::UnlockPath(folder / kSharedName);
  ASSERT_TRUE(RenameAsStandardUser(folder / kSharedName, folder.parent_path() / "his.dat"));
  ASSERT_TRUE(MakeMountPointAsStandardUser(folder, victim));
  ExpectVictimUntouchedAfterRunAndReboot(before);
}

INSTANTIATE_TEST_SUITE_P(Products, RestartDeletion,
                         ::testing::Values(RemovedProduct{"Varn", [] { SeedVarnGearwise(); }, "Quen Mark Gearwise",
                                                          "--remove-varn-gw"},
                                           RemovedProduct{"Sweepora", [] { SeedSweepora(); }, "Sweepora",
                                                          "--remove-varn-swp"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Scenarios
