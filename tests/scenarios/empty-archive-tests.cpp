// A download that holds no application (an empty answer, an archive without entries, without the
// program or without the setup program that uninstalls it, or with a setup program that is no
// program: empty, or a link) fails the install and the update before anything is made or touched:
// exit 1, the machine as it was, the installed version and its record included.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "installer-kernel/app-info-holder.h"
#include "scenarios/machine-builders.h"
#include "silent-run-scenario.h"
#include "winhost/testing/run-program.h"
#include "winhost/testing/test-files.h"

namespace Scenarios {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using nlohmann::json;

constexpr const char* kNoProgram = "required file missing in archive. name=Gearwise.exe";
constexpr const char* kNoSetupProgram = "required file missing in archive. name=installer.exe";
constexpr const char* kSetupProgramNoProgram = "required file is not a program. name=installer.exe";
// How a Windows program begins, which is all the check before the extraction looks at.
constexpr const char* kProgram = "MZ a program";

using Files = std::vector<std::pair<std::string, std::string>>;

// A small archive made in `folder` of files (name, content) and links (name, target), the links
// stored as links: what a wrong or partial build might hold.
std::string ArchiveOf(const fs::path& folder, const Files& files, const Files& links = {}) {
  std::string names;
  for (const auto& [name, content] : files) {
    winhost::testing::WriteTextFile(folder / name, content);
    names += " " + name;
  }
  for (const auto& [name, target] : links) {
    fs::create_symlink(target, folder / name);
    names += " " + name;
  }
  const auto result = winhost::testing::RunCommand("cd '" + folder.string() + "' && " ZIP_EXE " -q -y archive.zip" + names);
  if (result.status != 0) throw std::runtime_error("zip failed: " + result.output);
  return winhost::testing::ReadTextFile(folder / "archive.zip");
}

// What every run leaves, whatever its action: its log, its analytics queue, the product's data
// folder with the configuration and partner parameters it keeps, the machine's id, and the
// temporary folders it has the system delete at the next start.
bool IsRunTrace(const std::string& path) {
  for (const char* trace : {"ProgramData/Quenmark", "ProgramData/Quenmark/Gearwise", "ProgramData/Quenmark/Gearwise/settings",
                            "ProgramData/Quenmark/Gearwise/settings/app-config.json",
                            "ProgramData/Quenmark/Gearwise/settings/current-partner-params"}) {
    if (path == trace) return true;
  }
  return path.rfind("ProgramData/Quenmark/Gearwise/logs", 0) == 0 ||
         path.rfind("ProgramData/Quenmark/Gearwise/statistics", 0) == 0;
}

json MachineWithoutRunTraces() {
  json machine = winhost::testing::DumpHostRoot();
  const json files = machine.value("files", json::object());
  json kept = json::object();
  for (const auto& [path, file] : files.items()) {
    if (!IsRunTrace(path)) kept[path] = file;
  }
  machine["files"] = kept;
  machine.erase("pending_reboot");
  auto& product_key = machine["registry"]["64-bit view"]["HKLM\\SOFTWARE\\Quenmark"];
  if (product_key.is_object()) product_key.erase("UniqueUserId");
  if (product_key.empty()) machine["registry"]["64-bit view"].erase("HKLM\\SOFTWARE\\Quenmark");
  return machine;
}

struct Download {
  const char* name;
  std::string (*archive)(const fs::path& work);
  const char* error;
  friend void PrintTo(const Download& download, std::ostream* out) { *out << download.name; }
};

class DownloadWithoutTheApplication : public SilentRunScenario,
                                      public ::testing::WithParamInterface<std::tuple<bool, Download>> {};

// The installed product (for the update) or a fresh machine (for the install), served the
// archive: the run fails with the extraction's error and leaves the machine as it found it.
TEST_P(DownloadWithoutTheApplication, FailsTheActionAndLeavesTheMachineAsItWas) {
  const bool update = std::get<0>(GetParam());
  const Download& download = std::get<1>(GetParam());
  if (update) SeedInstalledProduct({.version = "10.3.0.2"});
  server.SetFile("application.zip", download.archive(root.path()));
  const auto record = InstallerKernel::AppInfoHolder().Get();
  const json before = MachineWithoutRunTraces();

  const auto run = Run({"--silent"});
  EXPECT_EQ(run.exit_code, 1) << run.output << run.log;
  EXPECT_THAT(run.log, HasSubstr(std::string("failed to extract archive. error=") + download.error));
  EXPECT_THAT(run.log, HasSubstr(update ? "action failed. action=Update" : "action failed. action=Install"));

  EXPECT_EQ(InstallerKernel::AppInfoHolder().Get(), record);
  EXPECT_EQ(record.has_value(), update);
  EXPECT_EQ(winhost::testing::DiffDumps(before, MachineWithoutRunTraces()), json::object());
}

INSTANTIATE_TEST_SUITE_P(
    InstallAndUpdate, DownloadWithoutTheApplication,
    ::testing::Combine(
        ::testing::Bool(),
        ::testing::Values(
            Download{"EmptyAnswer", [](const fs::path&) { return std::string(); },
                     "failed to open archive"},
            Download{"ArchiveWithoutEntries",
                     [](const fs::path&) { return std::string("PK\x05\x06", 4) + std::string(18, '\0'); },
                     kNoProgram},
            Download{"ArchiveWithoutTheProgram",
                     [](const fs::path& work) { return ArchiveOf(work / "no-program", {{"installer.exe", kProgram}}); },
                     kNoProgram},
            Download{"ArchiveWithoutTheSetupProgram",
                     [](const fs::path& work) { return ArchiveOf(work / "no-setup", {{"Gearwise.exe", kProgram}}); },
                     kNoSetupProgram},
            Download{"AnEmptySetupProgram",
                     [](const fs::path& work) {
                       return ArchiveOf(work / "empty-setup", {{"Gearwise.exe", kProgram}, {"installer.exe", ""}});
                     },
                     kSetupProgramNoProgram},
            // The link's own bytes (its target's name) begin as a program does: only being a link refuses it.
            Download{"ASetupProgramStoredAsALink",
                     [](const fs::path& work) {
                       return ArchiveOf(work / "linked-setup", {{"Gearwise.exe", kProgram}, {"MZ.exe", kProgram}},
                                        {{"installer.exe", "MZ.exe"}});
                     },
                     kNoSetupProgram})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param) ? "Update" : "Install") + std::get<1>(info.param).name;
    });

}  // namespace
}  // namespace Scenarios
