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
  // Relative to Root(). It may carry a trailing slash or ".." parts, which the bounds must see
  // through.
  std::string folder;
  // Makes MsiBasedGWInfo point at Root() joined with this path.
  std::string predecessor_location;  // where the predecessor is registered; empty: it is not
  bool allowed;
  // When set, the row asks AllowsEmptyFolder instead of AllowsFolder.
  bool empty_folder = false;  // asked as a folder removed only when empty
};

// The predecessor as its package installs it, two levels below its product folder.
constexpr const char* kRegistered = "Apps/Telmoor/Gearwise/Sub/Bin";
// Registered elsewhere: the folder two levels above is not its own.
constexpr const char* kElsewhere = "Programs/Vendor/Product/Sub/Bin";

// gtest prints a row by its name.
void PrintTo(const BoundsCase& row, std::ostream* out) { *out << row.name; }

class OldFolderBounds : public testing::StepTest, public ::testing::WithParamInterface<BoundsCase> {};

TEST_P(OldFolderBounds, AllowOnlyTheUpdatesOwnOldFolders) {
  const BoundsCase& row = GetParam();
  const fs::path programs = Root() / "Programs";
  std::optional<MsiBasedGWInfo> predecessor;
  // Without a location there is no predecessor, so only the unregistered rules apply.
  if (!row.predecessor_location.empty()) predecessor = MsiBasedGWInfo{Root() / row.predecessor_location, "10.2.0.12"};
  const OldVersionBounds bounds(programs / "Quenmark" / "Gearwise", "11.0.1.2", predecessor);
  const fs::path folder = Root() / row.folder;
  // One call per row, picked by empty_folder. Its answer must equal allowed.
  EXPECT_EQ(row.empty_folder ? bounds.AllowsEmptyFolder(folder) : bounds.AllowsFolder(folder), row.allowed);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, OldFolderBounds,
    ::testing::Values(BoundsCase{"AnOlderVersion", "Programs/Quenmark/Gearwise/10.3.0.2", "", true},
                      BoundsCase{"AnOlderVersionSpelledOtherwise", "Programs/QUENMARK/gearwise/10.3.0.2/", "", true},
                      BoundsCase{"TheRecordedVersion", "Programs/Quenmark/Gearwise/11.0.1.2", "", false},
                      BoundsCase{"TheInstallFolder", "Programs/Quenmark/Gearwise", "", false},
                      BoundsCase{"NotAVersionName", "Programs/Quenmark/Gearwise/settings", "", false},
                      BoundsCase{"AVersionFolderDeeper", "Programs/Quenmark/Gearwise/10.3.0.2/10.3.0.1", "", false},
                      BoundsCase{"AVersionFolderElsewhere", "Programs/Other/10.3.0.2", "", false},
                      BoundsCase{"UpAndOut", "Programs/Quenmark/Gearwise/10.3.0.2/../../../Other", "", false},
                      BoundsCase{"TheRegisteredPredecessorsFolder", "Apps/Telmoor/Gearwise", kRegistered, true},
                      BoundsCase{"ItsParentWhenEmpty", "Apps/Telmoor", kRegistered, true, true},
                      BoundsCase{"ItsParentWithEverything", "Apps/Telmoor", kRegistered, false},
                      BoundsCase{"ThatFolderOnceUnregistered", "Apps/Telmoor/Gearwise", "", false},
                      BoundsCase{"ARegisteredFolderNotItsOwn", "Programs/Vendor/Product", kElsewhere, false},
                      BoundsCase{"ItsParentWhenEmptyNotItsOwn", "Programs/Vendor", kElsewhere, false, true},
                      BoundsCase{"ThePredecessorsProductFolderBesideOurs", "Programs/Telmoor/Gearwise", "", true},
                      BoundsCase{"ItsCompanyFolderWhenEmpty", "Programs/Telmoor", "", true, true},
                      BoundsCase{"AnotherFolderWhenEmpty", "Programs/Other", "", false, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace InstallerKernel
