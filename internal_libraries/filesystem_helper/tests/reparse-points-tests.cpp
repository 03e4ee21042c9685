/*
 * Builds a host root holding a junction, ProgramData/Quenmark, that leads to a folder under a
 * user's Documents, and a plain tree under Program Files/Quenmark/Gearwise. Against that layout it
 * checks the link searches, IsReparsePoint, MakeFolderWithoutLinks and CheckFoldersAbove. Faults
 * injected into GetFileAttributesW make a chosen folder unreadable. The searches are expected to
 * stop at such a folder just as they stop at a link. CheckFoldersAbove is expected to tell the two
 * cases apart by a read error code.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "common_helpers/text.h"
#include "filesystem_helper/reparse-points.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/host-root.h"
#include "winhost/links.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/testing/test-files.h"

namespace FilesystemHelper {
namespace {
namespace fs = std::filesystem;

// ProgramData/Quenmark a junction to a folder of the user's; Gearwise inside it a plain folder.
class ReparsePoints : public ::testing::Test {
 protected:
  // The files are written first, so the folders exist before the junction is made to point at
  // outside_. A failed junction is reported, and the test still goes on.
  ReparsePoints() {
    winhost::testing::WriteTextFile(outside_ / "Gearwise" / "app-info", "x");
    winhost::testing::WriteTextFile(plain_ / "settings" / "language", "x");
    EXPECT_TRUE(winhost::CreateJunctionW(PathToWString(company_), PathToWString(outside_)));
  }

  // root_ is declared before the paths that use root_.path(), so it is built first. Members are
  // built in declaration order.
  winhost::testing::ScopedHostRoot root_;
  const fs::path outside_ = root_.path() / "Users" / "bob" / "Documents" / "outside";
  const fs::path company_ = root_.path() / "ProgramData" / "Quenmark";
  const fs::path plain_ = root_.path() / "Program Files" / "Quenmark" / "Gearwise";
};

// Each row gives a path and the first link expected on the way to it. For example,
// company_/Gearwise yields company_, but company_ itself yields nothing, because the entry itself
// is not looked at here.
TEST_F(ReparsePoints, TheFirstLinkOnTheWayIsFoundBelowTheVolumeRoot) {
  const struct {
    const char* name;
    fs::path path;
    std::optional<fs::path> link;
  } rows[] = {
      {"a plain path", plain_ / "settings" / "language", std::nullopt},
      {"a plain path with a final separator", plain_ / "settings" / "", std::nullopt},
      {"the link itself is not on the way", company_, std::nullopt},
      {"below the link", company_ / "Gearwise", company_},
      {"far below the link", company_ / "Gearwise" / "settings" / "x", company_},
      {"spelt with dots", company_ / "Gearwise" / ".." / "Gearwise" / "settings", company_},
      {"a missing folder ends the search", root_.path() / "ProgramData" / "None" / "x", std::nullopt},
  };
  // SCOPED_TRACE puts the row's name on any failure inside this iteration.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(FindReparsePointAbove(row.path), row.link);
  }
  // The AtOrAbove form includes the entry itself, so company_ yields company_, where
  // FindReparsePointAbove(company_) gave nothing.
  EXPECT_EQ(FindReparsePointAtOrAbove(company_), company_);
  EXPECT_EQ(FindReparsePointAtOrAbove(company_ / "Gearwise"), company_);
  EXPECT_EQ(FindReparsePointAtOrAbove(plain_ / "settings"), std::nullopt);
  EXPECT_TRUE(IsReparsePoint(company_));
  EXPECT_FALSE(IsReparsePoint(company_ / "Gearwise"));
  EXPECT_FALSE(IsReparsePoint(plain_));
  // A path that does not exist is expected to read as no reparse point, not as a failure.
  EXPECT_FALSE(IsReparsePoint(root_.path() / "missing"));
}

// Links above the host root (its own folder may lie below one) are the machine's, not a user's.
TEST_F(ReparsePoints, OnlyFoldersBelowTheHostRootCount) {
  // A sibling of the host root named "<root>-linked", made a folder symlink to the root.
  const fs::path linked_root = root_.path().parent_path() / (root_.path().filename().string() + "-linked");
  fs::create_directory_symlink(root_.path(), linked_root);
  // With the symlink as the host root, the link sits at the root and is not reported. The junction
  // below the root still is, spelt under linked_root.
  winhost::UseHostRoot(linked_root);
  EXPECT_EQ(FindReparsePointAbove(linked_root / "Program Files" / "Quenmark" / "Gearwise"), std::nullopt);
  EXPECT_EQ(FindReparsePointAbove(linked_root / "ProgramData" / "Quenmark" / "Gearwise"),
            linked_root / "ProgramData" / "Quenmark");
  // The root is switched back and the symlink removed. These are EXPECT checks, so both steps
  // still run after a failed check.
  winhost::UseHostRoot(root_.path());
  fs::remove(linked_root);
}

TEST_F(ReparsePoints, AFolderThatCannotBeCheckedIsNotTrusted) {
  // Program Files cannot be read, so the search stops there as if it held a link.
  winhost::InjectFault({"GetFileAttributesW", (root_.path() / "Program Files").string(), winhost::ERROR_ACCESS_DENIED});
  EXPECT_EQ(FindReparsePointAbove(plain_), root_.path() / "Program Files");
  // The first fault is cleared so Program Files reads again. Then plain_ itself is made
  // unreadable, which only the AtOrAbove form looks at.
  winhost::ClearFaults();
  winhost::InjectFault({"GetFileAttributesW", plain_.string(), winhost::ERROR_ACCESS_DENIED});
  EXPECT_EQ(FindReparsePointAtOrAbove(plain_), plain_);  // the entry itself too
}

// Links below the base go as links, their targets untouched; the base itself is never passed through.
TEST_F(ReparsePoints, FoldersAreMadeRealBelowTheBaseAndRefusedUnderALink) {
  const fs::path elsewhere = root_.path() / "Users" / "bob" / "Documents" / "elsewhere";
  winhost::testing::WriteTextFile(elsewhere / "kept.txt", "x");
  const fs::path statistics = plain_ / "statistics";
  // statistics becomes a junction to elsewhere, and logs becomes a file symlink to kept.txt. Both
  // lie below the base plain_.
  ASSERT_TRUE(winhost::CreateJunctionW(PathToWString(statistics), PathToWString(elsewhere)));
  ASSERT_TRUE(winhost::CreateSymbolicLinkW(PathToWString(plain_ / "logs"), PathToWString(elsewhere / "kept.txt"), 0));

  // Each call must leave a real folder: it is checked with symlink_status, which does not follow
  // links, and no link may lie at or above it. The links are replaced, not gone through, so
  // kept.txt keeps its text and nothing is made in elsewhere.
  EXPECT_TRUE(MakeFolderWithoutLinks(statistics / "unsent-events", plain_));
  EXPECT_TRUE(MakeFolderWithoutLinks(plain_ / "logs", plain_));
  EXPECT_TRUE(MakeFolderWithoutLinks(plain_ / "new" / "deeper", plain_));
  for (const fs::path& folder : {statistics / "unsent-events", plain_ / "logs", plain_ / "new" / "deeper"}) {
    SCOPED_TRACE(folder.string());
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder)));
    EXPECT_EQ(FindReparsePointAtOrAbove(folder), std::nullopt);
  }
  EXPECT_EQ(winhost::testing::ReadTextFile(elsewhere / "kept.txt"), "x");
  EXPECT_FALSE(fs::exists(elsewhere / "unsent-events"));

  // Expected refusals: a base that lies under the junction, a base that is the junction itself,
  // and a folder above its base rather than below it.
  EXPECT_FALSE(MakeFolderWithoutLinks(company_ / "Gearwise" / "logs", company_ / "Gearwise"));
  EXPECT_FALSE(MakeFolderWithoutLinks(company_ / "logs", company_));
  EXPECT_FALSE(MakeFolderWithoutLinks(plain_.parent_path(), plain_));
  // A base that is gone stays gone: made anew it would lack the rights it was made with.
  EXPECT_FALSE(MakeFolderWithoutLinks(plain_ / "gone" / "logs", plain_ / "gone"));
  // Nothing may have been created, neither the missing base nor anything reached through the
  // junction. The junction itself must still stand.
  EXPECT_FALSE(fs::exists(plain_ / "gone"));
  EXPECT_FALSE(fs::exists(outside_ / "Gearwise" / "logs"));
  EXPECT_FALSE(fs::exists(outside_ / "logs"));
  EXPECT_TRUE(IsReparsePoint(company_));
}

// A folder whose attributes could not be read is not taken for a link: it is told apart, with
// its code, for the caller to say so; a link on the way is still a link.
TEST_F(ReparsePoints, AFolderThatCannotBeReadIsToldApartFromALink) {
  // The fault is limited to two failures. The last check in this test expects it used up and
  // plain_ readable again.
  winhost::InjectFault({.operation = "GetFileAttributesW", .target = plain_.string(),
                        .code = winhost::ERROR_ACCESS_DENIED, .times = 2});
  // The result is the first folder on the way that is a link or cannot be read. Here that is
  // plain_, with the error code of the failed read.
  const auto unread = CheckFoldersAbove(plain_ / "settings" / "language");
  ASSERT_TRUE(unread.has_value());
  EXPECT_EQ(unread->path, plain_);
  EXPECT_TRUE(unread->IsUnreadable());
  EXPECT_EQ(unread->read_error, winhost::ERROR_ACCESS_DENIED);
  const auto itself = CheckFoldersAtOrAbove(plain_);
  ASSERT_TRUE(itself.has_value());
  EXPECT_TRUE(itself->IsUnreadable());

  // A junction on the way is reported with its path and is not marked unreadable.
  const auto link = CheckFoldersAbove(company_ / "Gearwise" / "settings");
  ASSERT_TRUE(link.has_value());
  EXPECT_EQ(link->path, company_);
  EXPECT_FALSE(link->IsUnreadable());
  EXPECT_FALSE(CheckFoldersAbove(plain_ / "settings" / "language").has_value());
}

}  // namespace
}  // namespace FilesystemHelper
