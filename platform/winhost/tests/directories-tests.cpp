/*
 * Checks the host's CreateDirectoryW. A new folder gets owner-only permissions. An existing
 * folder, a link to a folder, a missing parent and an empty path each make the call fail. The
 * Win32 code is read back through GetLastError.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "winhost/directories.h"
#include "winhost/errors.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/text.h"

namespace winhost {
namespace {
namespace fs = std::filesystem;

TEST(Directories, CreatesOnlyNewFolders) {
  testing::ScopedHostRoot root;
  auto fresh = root.path() / "fresh";
  ASSERT_TRUE(CreateDirectoryW(FromPath(fresh), true));
  // The permissions equal owner_all exactly, so group and others get no bits at all.
  EXPECT_EQ(fs::status(fresh).permissions(), fs::perms::owner_all);

  EXPECT_FALSE(CreateDirectoryW(FromPath(fresh), true));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);

  // A link to a folder counts as an existing entry, so the call does not create through it.
  fs::create_directory_symlink(fresh, root.path() / "link");
  EXPECT_FALSE(CreateDirectoryW(FromPath(root.path() / "link"), true));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);

  EXPECT_FALSE(CreateDirectoryW(FromPath(root.path() / "missing/child")));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(CreateDirectoryW(L""));
}

}  // namespace
}  // namespace winhost
