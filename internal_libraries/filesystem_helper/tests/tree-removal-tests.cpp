/*
 * Tests RemoveTree, reached through OpenEntry::Open, on a scratch host root. The fixture seeds a
 * folder outside the tree and snapshots it, so each test can check that junctions and symbolic
 * links in the tree or at its top are removed as links while their targets stay unchanged. Each
 * test checks the LeftEntry list of what stayed: its paths, order, errors and unread flags. Locks,
 * injected faults, faked OS builds and a paused call make single operations fail or wait, covering
 * in-use files, unreadable folders, missing POSIX deletion and a folder swapped during the walk.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common_helpers/text.h"
#include "filesystem_helper/open-entry.h"
#include "filesystem_helper/tree-removal.h"
#include "winhost/directories.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/file-handles.h"
#include "winhost/file-io.h"
#include "winhost/files.h"
#include "winhost/handles.h"
#include "winhost/links.h"
#include "winhost/profile.h"
#include "winhost/testing/paused-call.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/testing/standard-user.h"
#include "winhost/testing/test-files.h"
#include "winhost/volumes.h"

namespace FilesystemHelper {
namespace {
namespace fs = std::filesystem;
using winhost::testing::SnapshotTree;
using winhost::testing::WriteTextFile;

// Path as a wide string for the winhost wide-character calls.
std::wstring W(const fs::path& path) { return PathToWString(path); }

class TreeRemoval : public ::testing::Test {
 public:
  TreeRemoval() {
    WriteTextFile(elsewhere_ / "kept.txt", "kept");
    WriteTextFile(elsewhere_ / "inner" / "kept.txt", "kept");
    // Taken after seeding, so every test compares the outside folder against exactly kept.txt and
    // inner/kept.txt; the snapshot maps relative paths to content, or to "folder" for a folder.
    elsewhere_before_ = SnapshotTree(elsewhere_);
  }

 protected:
  // Gives RemoveTree's result shape when the top itself cannot be opened: one entry with the path
  // and the last error, so each test checks a single list either way.
  static std::vector<LeftEntry> RemoveAt(const fs::path& path) {
    const auto entry = OpenEntry::Open(path);
    if (!entry) return {{path, winhost::GetLastError()}};
    return RemoveTree(*entry);
  }

  winhost::testing::ScopedHostRoot root_;
  // Not created by the fixture; tests make it as they write files or links into it.
  const fs::path tree_ = root_.path() / "ProgramData" / "Tree";
  const fs::path elsewhere_ = root_.path() / "Program Files" / "Elsewhere";
  std::map<std::string, std::string> elsewhere_before_;
};

TEST_F(TreeRemoval, LinksGoAsLinksAndWhatTheyLeadToStays) {
  WriteTextFile(tree_ / "top.txt", "x");
  WriteTextFile(tree_ / "sub" / "deeper" / "file", "x");
  ASSERT_TRUE(winhost::CreateJunctionW(W(tree_ / "junction"), W(elsewhere_)));
  ASSERT_TRUE(winhost::CreateSymbolicLinkW(W(tree_ / "sub" / "folder-link"), W(elsewhere_),
                                           winhost::SYMBOLIC_LINK_FLAG_DIRECTORY));
  ASSERT_TRUE(winhost::CreateSymbolicLinkW(W(tree_ / "file-link"), W(elsewhere_ / "kept.txt"), 0));

  // An empty list means nothing stayed.
  EXPECT_TRUE(RemoveAt(tree_).empty());

  // symlink_status, so a link left at the top would still count as existing instead of being
  // followed to its target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree_)));
  EXPECT_EQ(SnapshotTree(elsewhere_), elsewhere_before_);
  // A link at the top goes as the link too.
  ASSERT_TRUE(winhost::CreateJunctionW(W(tree_), W(elsewhere_)));
  EXPECT_TRUE(RemoveAt(tree_).empty());
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree_)));
  EXPECT_EQ(SnapshotTree(elsewhere_), elsewhere_before_);
}

TEST_F(TreeRemoval, WhatIsInUseStaysEachFolderAfterWhatItHolds) {
  WriteTextFile(tree_ / "a" / "b" / "held", "x");
  WriteTextFile(tree_ / "a" / "free", "x");
  WriteTextFile(tree_ / "c" / "free", "x");
  // The lock makes deleting this one file fail with a sharing violation; every other file can go.
  winhost::LockPath(tree_ / "a" / "b" / "held");

  const auto left = RemoveAt(tree_);

  std::vector<std::pair<fs::path, winhost::DWORD>> got;
  for (const auto& entry : left) got.emplace_back(entry.path, entry.error);
  // The order runs from the held file up through each folder above it, each folder failing as not
  // empty; a/free and all of c went and are not listed.
  EXPECT_EQ(got, (std::vector<std::pair<fs::path, winhost::DWORD>>{
                     {tree_ / "a" / "b" / "held", winhost::ERROR_SHARING_VIOLATION},
                     {tree_ / "a" / "b", winhost::ERROR_DIR_NOT_EMPTY},
                     {tree_ / "a", winhost::ERROR_DIR_NOT_EMPTY},
                     {tree_, winhost::ERROR_DIR_NOT_EMPTY}}));
  EXPECT_EQ(SnapshotTree(tree_), (std::map<std::string, std::string>{
                                     {"a", "folder"}, {"a/b", "folder"}, {"a/b/held", "x"}}));
}

// An entry that could not be opened, or a folder that could not be listed, stays as unread: what
// it holds is unknown, unlike a file in use.
TEST_F(TreeRemoval, WhatCouldNotBeOpenedOrListedStaysAsUnread) {
  WriteTextFile(tree_ / "a" / "file", "x");
  WriteTextFile(tree_ / "c" / "file", "x");
  WriteTextFile(tree_ / "held", "x");
  winhost::LockPath(tree_ / "held");
  // Each fault fires once: opening a fails and listing c fails, so neither is read and their files
  // stay without being listed; the held file and the top are listed with unread false.
  winhost::InjectFault({.operation = "NtCreateFile", .target = (tree_ / "a").string(),
                        .code = static_cast<std::int64_t>(winhost::STATUS_ACCESS_DENIED), .times = 1});
  winhost::InjectFault({.operation = "NtQueryDirectoryFile", .target = (tree_ / "c").string(),
                        .code = static_cast<std::int64_t>(winhost::STATUS_ACCESS_DENIED), .times = 1});

  std::map<fs::path, bool> unread;
  for (const auto& entry : RemoveAt(tree_)) unread[entry.path] = entry.unread;

  EXPECT_EQ(unread, (std::map<fs::path, bool>{
                        {tree_ / "a", true}, {tree_ / "c", true}, {tree_ / "held", false}, {tree_, false}}));
  EXPECT_TRUE(fs::exists(tree_ / "a" / "file"));
  EXPECT_TRUE(fs::exists(tree_ / "c" / "file"));
}

// Another program's handle that shares deletion (an indexer, a scanner) keeps neither the file
// nor its folder; a read-only file goes too.
TEST_F(TreeRemoval, WhatAnotherProgramHoldsSharingDeletionGoesAtOnce) {
  WriteTextFile(tree_ / "a" / "held", "held");
  WriteTextFile(tree_ / "a" / "read-only", "x");
  // 0444 makes the file read-only, which the removal must still get past.
  fs::permissions(tree_ / "a" / "read-only", fs::perms(0444));
  const auto held = winhost::CreateFileW(W(tree_ / "a" / "held"), winhost::GENERIC_READ,
                                         winhost::FILE_SHARE_READ | winhost::FILE_SHARE_DELETE, winhost::OPEN_EXISTING);
  ASSERT_NE(held, winhost::INVALID_HANDLE_VALUE);

  EXPECT_THAT(RemoveAt(tree_), ::testing::IsEmpty());

  // The folder is gone even while the handle is open, because the handle shares deletion.
  EXPECT_FALSE(fs::exists(tree_));
  // Five bytes with the last left zero, so the four bytes read form a terminated string.
  char content[5] = {};
  winhost::DWORD read = 0;
  EXPECT_TRUE(winhost::ReadFile(held, content, 4, &read));  // it keeps what it holds
  EXPECT_EQ(std::string(content), "held");
  winhost::CloseHandle(held);
}

// Where Windows or the volume takes no POSIX deletion (87), each entry is marked and goes as its
// handle closes, a read-only file included.
TEST_F(TreeRemoval, WithoutPosixDeletionEveryEntryGoesByItsMark) {
  // Each row sets the build the host reports and whether the tree lies on a FAT volume; every row
  // expects the same full removal.
  const struct {
    const char* name;
    winhost::DWORD build;
    bool fat;
  } rows[] = {{"1511 lacks the class", 10586, false},
              {"1607 lacks the read-only flag", 14393, false},
              {"a FAT volume", 19045, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Recreated on each pass, since the previous row removed the whole tree.
    WriteTextFile(tree_ / "a" / "b" / "file", "x");
    WriteTextFile(tree_ / "read-only", "x");
    fs::permissions(tree_ / "read-only", fs::perms(0444));
    auto os = winhost::GetOsVersionInfo();
    os.build = row.build;
    winhost::SetOsVersionInfo(os);
    // Cleared first so that only the FAT row marks the tree as FAT.
    winhost::RemoveProfileValue("volumes.fat");
    if (row.fat) winhost::AddFatFolder(W(tree_));

    EXPECT_THAT(RemoveAt(tree_), ::testing::IsEmpty());

    EXPECT_FALSE(fs::exists(tree_));
  }
}

TEST_F(TreeRemoval, ALinkOnTheWayIsNeverGoneThrough) {
  ASSERT_TRUE(winhost::CreateJunctionW(W(tree_), W(elsewhere_)));
  fs::path link;
  // Opening a path whose parent is a junction fails, and the out-parameter names the link met on
  // the way, here the top.
  EXPECT_FALSE(OpenEntry::Open(tree_ / "inner", &link));
  EXPECT_EQ(link, tree_);
  EXPECT_TRUE(fs::exists(elsewhere_ / "inner" / "kept.txt"));
}

// A standard user's folder that he swaps for a junction while it is walked: when its listing is
// read, or when one of its files is deleted (then, as on Windows, the open file keeps him from
// renaming the folder). Nothing is deleted through the junction, and the junction, made after
// the folder above was listed, goes too.
TEST_F(TreeRemoval, AFolderSwappedForAJunctionDuringTheWalk) {
  // Where the walk is held and whether the swap should work there: at the listing of b/v the
  // rename works; while b/v/kept.txt is being deleted it is open, so renaming b/v fails.
  const struct {
    const char* operation;
    fs::path target;
    bool swapped;
  } stops[] = {
      {"NtQueryDirectoryFile", tree_ / "b" / "v", true},
      {"SetFileInformationByHandle", tree_ / "b" / "v" / "kept.txt", false},
  };
  for (const auto& stop : stops) {
    SCOPED_TRACE(stop.operation);
    {
      // The tree is created as the standard user so that he owns it and can later rename and
      // replace his folder.
      winhost::testing::ScopedStandardUser mallory(L"mallory");
      ASSERT_TRUE(winhost::CreateDirectoryW(W(tree_)));
      ASSERT_TRUE(winhost::CreateDirectoryW(W(tree_ / "b")));
      ASSERT_TRUE(winhost::CreateDirectoryW(W(tree_ / "b" / "v")));
      WriteTextFile(tree_ / "b" / "v" / "kept.txt", "his");
    }
    // Armed before the walk starts, so the named call on that target is caught the first time it
    // happens.
    winhost::testing::PausedCall pause(stop.operation, stop.target.string());
    std::vector<LeftEntry> left;
    std::thread walk([&] { left = RemoveAt(tree_); });
    const bool reached = pause.WaitUntilReached(std::chrono::seconds(20));
    bool swapped = false;
    if (reached) {
      winhost::testing::ScopedStandardUser mallory(L"mallory");
      swapped = winhost::MoveFileExW(W(tree_ / "b" / "v"), W(tree_ / "b" / "w").c_str(), 0) &&
                winhost::CreateJunctionW(W(tree_ / "b" / "v"), W(elsewhere_));
    }
    // Released and joined before any assertion, so a failed wait never leaves the walking thread
    // blocked past the test.
    pause.Release();
    walk.join();
    ASSERT_TRUE(reached);
    EXPECT_EQ(swapped, stop.swapped);

    // Whether or not the swap worked, nothing stays: the junction itself is removed and the
    // outside folder is unchanged.
    EXPECT_TRUE(left.empty());
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree_)));
    EXPECT_EQ(SnapshotTree(elsewhere_), elsewhere_before_);
  }
}

}  // namespace
}  // namespace FilesystemHelper
