// The predecessor's data copied over in an update that was cut short (a full disk, then a kill)
// and run again: what the predecessor's removal deletes must have reached this product whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "brand/folders.h"
#include "brand/msi-based-gw.h"
#include "common_helpers/folders.h"
#include "common_helpers/text.h"
#include "filesystem_helper/shell-link.h"
#include "scenarios/held-calls.h"
#include "scenarios/machine-builders.h"
#include "scenarios/run-setup.h"
#include "silent-run-scenario.h"
#include "winhost/faults.h"
#include "winhost/folders.h"
#include "winhost/host-root.h"
#include "winhost/testing/test-files.h"
#include "zip_archive/archive.h"

namespace Scenarios {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTail = "the end of the pack";

// The largest file an update writes before its migration: the download or an extracted entry.
std::uint64_t LargestEarlierWrite(const fs::path& archive_path) {
  std::uint64_t largest = fs::file_size(archive_path);
  for (const auto& entry : zip_archive::Archive::OpenFile(archive_path)->GetEntries()) {
    largest = std::max(largest, entry.size);
  }
  return largest;
}

class MigrationCutShort : public SilentRunScenario {};

TEST_F(MigrationCutShort, APartCopiedFileIsNotTakenForWholeByTheNextRun) {
  SeedOlderMsiEdition({.install_location = winhost::HostRoot() / "Program Files (x86)" / "Telmoor" / "Gearwise" /
                                           "Application" / "bin"});
  const std::uint64_t cap = LargestEarlierWrite(server.ServedFile("application.zip")) + 1024 * 1024;
  const fs::path original = GetMsiBasedGwProgramDataDir() / "Drivers" / "driver-pack.bin";
  const std::uint64_t size = cap + 4 * 1024 * 1024;
  winhost::testing::WriteSparseFile(original, size, kTail);

  // The disk fills up during the copy; the run is killed as it goes on to the new links.
  HoldAt("IPersistFile::Save",
         FilesystemHelper::Link::PassingPath(WStringToPath(GetSpecialFolderPath(winhost::CSIDL_DESKTOP)) /
                                             "Quenmark Gearwise.lnk")
             .string());
  winhost::testing::ProgramRunOptions options;
  options.environment = {{"BREVION_LOG_LEVEL", "debug"}};
  options.dump = false;
  options.kill_when = HeldCallReached;
  const auto killed = RunSetup({"--silent"}, options, SetupWithFileSizeLimit(root.path() / "capped-setup.sh", cap));
  winhost::ClearFaults();
  ASSERT_TRUE(killed.killed) << "exit code " << killed.exit_code << "\n" << killed.log;

  const auto again = Run({"--silent"});
  EXPECT_EQ(again.exit_code, 0) << again.log;
  const fs::path copy = GetProgramDataDir() / "Drivers" / "driver-pack.bin";
  ASSERT_TRUE(fs::exists(copy)) << again.log;
  EXPECT_EQ(fs::file_size(copy), size);
  EXPECT_EQ(winhost::testing::ReadFileTail(copy, std::string(kTail).size()), kTail);
}

}  // namespace
}  // namespace Scenarios
