#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "installer-kernel/actions/pending-removal.h"
#include "step-test-support.h"

namespace InstallerKernel {
namespace {

namespace fs = std::filesystem;

// Which folders a note may name, relative to the machine's root, with the record at
// Programs\Quenmark\Gearwise, version 11.0.1.2.
struct BoundsCase {
  const char* name;
  std::string folder;
  bool predecessor_registered;  // at Programs\Vendor\Product\Sub\Bin
  bool allowed;
  bool empty_folder = false;  // asked as a folder removed only when empty
};

void PrintTo(const BoundsCase& row, std::ostream* out) { *out << row.name; }

class OldFolderBounds : public testing::StepTest, public ::testing::WithParamInterface<BoundsCase> {};

TEST_P(OldFolderBounds, AllowOnlyTheUpdatesOwnOldFolders) {
  const BoundsCase& row = GetParam();
  const fs::path programs = Root() / "Programs";
  std::optional<MsiBasedGWInfo> predecessor;
  if (row.predecessor_registered) predecessor = MsiBasedGWInfo{programs / "Vendor" / "Product" / "Sub" / "Bin", "10.2.0.12"};
  const OldVersionBounds bounds(programs / "Quenmark" / "Gearwise", "11.0.1.2", predecessor);
  const fs::path folder = Root() / row.folder;
  EXPECT_EQ(row.empty_folder ? bounds.AllowsEmptyFolder(folder) : bounds.AllowsFolder(folder), row.allowed);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, OldFolderBounds,
    ::testing::Values(BoundsCase{"AnOlderVersion", "Programs/Quenmark/Gearwise/10.3.0.2", false, true},
                      BoundsCase{"AnOlderVersionSpelledOtherwise", "Programs/QUENMARK/gearwise/10.3.0.2/", false, true},
                      BoundsCase{"TheRecordedVersion", "Programs/Quenmark/Gearwise/11.0.1.2", false, false},
                      BoundsCase{"TheInstallFolder", "Programs/Quenmark/Gearwise", false, false},
                      BoundsCase{"NotAVersionName", "Programs/Quenmark/Gearwise/settings", false, false},
                      BoundsCase{"AVersionFolderDeeper", "Programs/Quenmark/Gearwise/10.3.0.2/10.3.0.1", false, false},
                      BoundsCase{"AVersionFolderElsewhere", "Programs/Other/10.3.0.2", false, false},
                      BoundsCase{"UpAndOut", "Programs/Quenmark/Gearwise/10.3.0.2/../../../Other", false, false},
                      BoundsCase{"TheRegisteredPredecessorsFolder", "Programs/Vendor/Product", true, true},
                      BoundsCase{"ItsParentWhenEmpty", "Programs/Vendor", true, true, true},
                      BoundsCase{"ItsParentWithEverything", "Programs/Vendor", true, false},
                      BoundsCase{"ThatFolderOnceUnregistered", "Programs/Vendor/Product", false, false},
                      BoundsCase{"ThePredecessorsProductFolderBesideOurs", "Programs/Telmoor/Gearwise", false, true},
                      BoundsCase{"ItsCompanyFolderWhenEmpty", "Programs/Telmoor", false, true, true},
                      BoundsCase{"AnotherFolderWhenEmpty", "Programs/Other", false, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace InstallerKernel
