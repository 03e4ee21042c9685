// The predecessor's data as large as a person's grows: a backup database of 512 MB and a driver
// pack past 4 GiB (files mostly holes, so that they take no disk). The update carries them over
// whole, adding less than 64 MiB to the program's peak memory (measured against the same update
// without them: the sanitizers of a test build take far more of their own); a copy that cannot be
// written whole keeps the predecessor's data.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "brand/folders.h"
#include "brand/msi-based-gw.h"
#include "msi_helper/product.h"
#include "scenarios/machine-builders.h"
#include "silent-run-scenario.h"
#include "sqlite_helper/database.h"
#include "winhost/faults.h"
#include "winhost/host-root.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/testing/test-files.h"

namespace Scenarios {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr std::uint64_t kDatabaseSize = 512ull << 20;
constexpr std::uint64_t kPackSize = (4ull << 30) + (1 << 20);
constexpr std::size_t kMemoryAdded = 64u << 20;
constexpr const char* kPackTail = "the end of the pack";

class PredecessorLargeData : public SilentRunScenario {
 protected:
  PredecessorLargeData() { SeedPredecessor(); }

  static void SeedPredecessor() {
    SeedOlderMsiEdition({.install_location = OlderMsiEditionFolder() / "Application" / "bin"});
  }

  static fs::path OldFile(const fs::path& relative) { return GetMsiBasedGwProgramDataDir() / relative; }

  // The peak of the same update without the large files, on a machine of its own: what the
  // program (and the sanitizers of a test build) takes anyway.
  std::size_t PeakWithoutLargeFiles() {
    std::size_t peak = 0;
    {
      winhost::testing::ScopedHostRoot other;
      server.RegisterWithHost();
      SeedPredecessor();
      const auto run = Run({"--silent"});
      EXPECT_EQ(run.exit_code, 0) << run.log;
      peak = run.peak_memory_bytes;
    }
    winhost::UseHostRoot(root.path());
    return peak;
  }
};

TEST_F(PredecessorLargeData, IsCopiedWholeInLittleMemory) {
  const std::size_t usual_peak = PeakWithoutLargeFiles();
  // Past the pages its header counts, SQLite reads nothing of a database's file.
  fs::resize_file(OldFile(fs::path("settings") / "drivers-backup.sqlite"), kDatabaseSize);
  winhost::testing::WriteSparseFile(OldFile(fs::path("Drivers") / "driver-pack.bin"), kPackSize, kPackTail);

  const auto run = Run({"--silent"});
  ASSERT_EQ(run.exit_code, 0) << run.log;
  EXPECT_LT(run.peak_memory_bytes, usual_peak + kMemoryAdded);
  EXPECT_FALSE(MsiHelper::FindRelatedProduct());
  const fs::path pack = GetProgramDataDir() / "Drivers" / "driver-pack.bin";
  EXPECT_EQ(fs::file_size(pack), kPackSize);
  EXPECT_EQ(winhost::testing::ReadFileTail(pack, std::string(kPackTail).size()), kPackTail);
  // The database as SQLite reads it: its pages, not the bytes past them.
  EXPECT_LT(fs::file_size(SettingsFile("drivers-backup.sqlite")), 1u << 20);
  SqliteHelper::Database database(SettingsFile("drivers-backup.sqlite"));
  auto select = database.Prepare("SELECT directory_path FROM backups");
  ASSERT_TRUE(select.Step());
  EXPECT_EQ(select.ColumnText(0), (GetProgramDataDir() / "Backup" / "Backup 1").string());
  // All of it reached this product: the predecessor's data went with it.
  EXPECT_FALSE(fs::exists(GetMsiBasedGwProgramDataDir()));
}

TEST_F(PredecessorLargeData, AWriteThatGoesShortKeepsTheData) {
  const fs::path copy = GetProgramDataDir() / "Drivers" / "catalog.json";
  winhost::InjectFault({.operation = "WriteFile:Short", .target = copy.string() + ".copying"});

  const auto run = Run({"--silent"});
  ASSERT_EQ(run.exit_code, 1) << run.log;  // the data not all carried over: kept, and said so
  EXPECT_FALSE(MsiHelper::FindRelatedProduct());
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_EQ(winhost::testing::ReadTextFile(OldFile(fs::path("Drivers") / "catalog.json")), "[]");
  EXPECT_THAT(run.log, HasSubstr("failed to migrate path."));
}

}  // namespace
}  // namespace Scenarios
