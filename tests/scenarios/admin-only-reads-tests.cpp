// What the elevated run takes from, and writes to, places a standard user might have prepared:
// the older edition's id and partner parameters below ProgramData count only when no other user
// could have written them, and a run stopped by an entry of his it cannot remove logs why where
// only administrators can write and, when a person runs it, tells him so in a message box.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <algorithm>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "brand/folders.h"
#include "brand/msi-based-gw.h"
#include "installer-kernel/app-info-holder.h"
#include "scenarios/machine-builders.h"
#include "scenarios/standard-user.h"
#include "silent-run-scenario.h"
#include "winhost/environment.h"
#include "winhost/file-security.h"
#include "winhost/files.h"
#include "winhost/host-root.h"
#include "winhost/message-boxes.h"
#include "winhost/testing/message-box-answerer.h"
#include "winhost/testing/test-files.h"

namespace Scenarios {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// ---- The older edition's id and partner parameters ----

constexpr const char* kOlderId = "0badc0de-1111-4222-8333-444455556666";
constexpr const char* kOlderPartner = "older-partner";

fs::path OlderSettings() { return GetMsiBasedGwProgramDataDir() / "settings"; }

void WriteOlderValues(const std::function<void(const fs::path&, const std::string&)>& write) {
  write(OlderSettings() / "installation-id", nlohmann::json{{"installation-id", kOlderId}}.dump());
  write(OlderSettings() / "current-partner-params", nlohmann::json{{"mkey1", kOlderPartner}}.dump());
}

void WriteAsAdministrator(const fs::path& file, const std::string& text) { winhost::testing::WriteTextFile(file, text); }
void WriteAsHim(const fs::path& file, const std::string& text) { ASSERT_TRUE(WriteFileAsStandardUser(file, text)); }

struct PlantedValues {
  const char* name;
  std::function<void()> plant;
  bool taken;
};
void PrintTo(const PlantedValues& values, std::ostream* out) { *out << values.name; }

class OlderEditionValues : public SilentRunScenario, public ::testing::WithParamInterface<PlantedValues> {};

TEST_P(OlderEditionValues, CountOnlyWhenOnlyAdministratorsCouldHaveWrittenThem) {
  SeedOlderMsiEdition({.install_location = winhost::HostRoot() / "Program Files (x86)" / "Telmoor" / "Gearwise" /
                                           "Application" / "bin",
                       .installation_id = ""});
  GetParam().plant();

  const auto run = Run({"--silent"});
  // What he could change is no data of the older edition's: left out, and the migration finishes.
  ASSERT_EQ(run.exit_code, 0) << run.log;
  const auto record = InstallerKernel::AppInfoHolder().Get();
  ASSERT_TRUE(record);
  const auto events = Events();
  ASSERT_FALSE(events.empty());
  if (GetParam().taken) {
    EXPECT_EQ(record->install_id, kOlderId);
    for (const auto& data : events) EXPECT_EQ(data["Tracking"].value("mkey1", ""), kOlderPartner) << data.dump();
  } else {
    EXPECT_THAT(run.log, HasSubstr("refused to read what another user could change"));
    EXPECT_THAT(run.log, HasSubstr("left out of the migration: another user could change it"));
    EXPECT_THAT(run.log, Not(HasSubstr("msi based gw data not all carried over")));
    EXPECT_NE(record->install_id, kOlderId);
    EXPECT_EQ(record->install_id.size(), 36u);
    for (const auto& data : events) EXPECT_EQ(data["Tracking"].value("mkey1", ""), "DEFAULT_REDIRECT_TRACKING") << data.dump();
  }
  for (const auto& data : events) EXPECT_EQ(data.value("InstallId", ""), record->install_id) << data.dump();
}

INSTANTIATE_TEST_SUITE_P(
    Planted, OlderEditionValues,
    ::testing::Values(
        PlantedValues{"TheAdministrators", [] { WriteOlderValues(WriteAsAdministrator); }, true},
        PlantedValues{"HisFilesInTheAdministratorsFolder", [] { WriteOlderValues(WriteAsHim); }, false},
        // He could swap them for his own after the run has looked at them.
        PlantedValues{"TheAdministratorsFilesInHisFolder",
                      [] {
                        fs::remove_all(OlderSettings());
                        ASSERT_TRUE(MakeFolderAsStandardUser(OlderSettings()));
                        WriteOlderValues(WriteAsAdministrator);
                      },
                      false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- A run stopped by an entry of his it cannot remove ----

// The folders the temporary folder holds.
std::set<fs::path> TempEntries() {
  std::set<fs::path> entries;
  for (const auto& entry : fs::directory_iterator(winhost::GetTempPathW())) entries.insert(entry.path());
  return entries;
}

std::string ReadFolder(const fs::path& folder) {
  std::string text;
  for (const auto& file : fs::directory_iterator(folder)) text += winhost::testing::ReadTextFile(file.path());
  return text;
}

class HeldEntry : public SilentRunScenario, public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(HeldEntry, StopsTheRunWithTheReasonInALogOnlyAdministratorsCanWrite) {
  // Before the first run he makes the data folder and holds a file of his in it open.
  const fs::path held = GetProgramDataDir() / "notes.txt";
  ASSERT_TRUE(WriteFileAsStandardUser(held, "his"));
  winhost::LockPath(held);
  const auto before = TempEntries();

  // Whoever sits at the screen presses OK: a run that shows a box then goes on to its end.
  winhost::testing::MessageBoxAnswerer person;
  const auto run = Run(GetParam());
  const auto boxes = person.Answered();
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(fs::exists(held));

  std::vector<fs::path> made;
  for (const auto& entry : TempEntries()) {
    if (!before.contains(entry)) made.push_back(entry);
  }
  ASSERT_EQ(made.size(), 1u) << "one new folder holds the log";
  const fs::path folder = made.front();
  // What, why and where, the same in the log and on screen: his company folder gives way first,
  // every entry moving as it is into the takeover's folder; his product folder cannot move while
  // a file in it is held, and the stop names that file.
  const fs::path company = GetProgramDataDir().parent_path();
  std::vector<fs::path> takeovers;
  for (const auto& entry : fs::directory_iterator(company.parent_path())) {
    if (entry.path().filename().string().starts_with(company.filename().string() + ".takeover-")) {
      takeovers.push_back(entry.path());
    }
  }
  ASSERT_EQ(takeovers.size(), 1u);
  const std::string reason = held.string() +
                             " is held open by a program (Windows error 32: The process cannot access the file because "
                             "it is being used by another process) while securing the folder " +
                             takeovers.front().string() + ". Close the program that holds it, then run setup again.";
  const std::string log = ReadFolder(folder);
  EXPECT_THAT(log, HasSubstr("failed to secure the data folder. error=" + reason));
  // The folder is new, made by the run, and he can neither change it nor add to it.
  const auto security = winhost::GetEntrySecurity(folder);
  ASSERT_TRUE(security && security->exists);
  EXPECT_TRUE(security->owned_by_administrator);
  EXPECT_EQ(security->changeable_by, L"");
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(folder)));
  EXPECT_FALSE(WriteFileAsStandardUser(folder / "his.txt", "x"));
  EXPECT_FALSE(RenameAsStandardUser(folder, folder.parent_path() / "moved"));

  // Only a run with a person before it tells him, and where the details are.
  if (std::ranges::find(GetParam(), "--silent") != GetParam().end()) {
    EXPECT_THAT(boxes, IsEmpty());
    return;
  }
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, GetFullProductName());
  EXPECT_EQ(boxes[0].type, winhost::MB_OK | winhost::MB_ICONERROR);
  EXPECT_THAT(boxes[0].text, HasSubstr(L"Setup cannot continue: " + StringToWString(reason)));
  EXPECT_THAT(boxes[0].text, HasSubstr(PathToWString(folder)));
}

INSTANTIATE_TEST_SUITE_P(Runs, HeldEntry,
                         ::testing::Values(std::vector<std::string>{"--silent"}, std::vector<std::string>{},
                                           std::vector<std::string>{"--uninstall"},
                                           std::vector<std::string>{"--silent", "--uninstall"}),
                         [](const auto& info) {
                           std::string name;
                           for (const auto& argument : info.param) name += argument.substr(2) == "silent" ? "Silent" : "Uninstall";
                           return name.empty() ? std::string("Interactive") : name;
                         });

}  // namespace
}  // namespace Scenarios
