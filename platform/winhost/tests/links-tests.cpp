// Symbolic links and junctions: reparse points that removal takes away as links, never walking
// into what they lead to.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "winhost/errors.h"
#include "winhost/file-attributes.h"
#include "winhost/files.h"
#include "winhost/links.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/text.h"

namespace winhost {
namespace {
namespace fs = std::filesystem;

// Sets up a target folder outside the links folder, holding a file and a subfolder, so tests can
// check that removal leaves them in place.
class Links : public ::testing::Test {
 protected:
  Links() {
    fs::create_directories(outside / "inner");
    std::ofstream(outside / "kept.txt") << "x";
  }
  // Host-form wide path of a name inside the links folder; each test creates that folder itself.
  std::wstring At(const char* name) const { return FromPath(dir / name); }

  // Declared before outside and dir because members initialize in declaration order and both paths
  // read root.path().
  testing::ScopedHostRoot root;
  fs::path outside = root.path() / "Users" / "bob" / "Documents" / "outside";
  fs::path dir = root.path() / "ProgramData" / "links";
};

TEST_F(Links, EachKindIsAReparsePointThatLeadsWhereItPoints) {
  fs::create_directories(dir);
  ASSERT_TRUE(CreateSymbolicLinkW(At("folder-link"), FromPath(outside), SYMBOLIC_LINK_FLAG_DIRECTORY));
  // The relative target resolves from the link's own folder: two levels up from ProgramData/links
  // reaches the root, then down to kept.txt.
  ASSERT_TRUE(CreateSymbolicLinkW(At("file-link"), L"../../Users/bob/Documents/outside/kept.txt",
                                  SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE));
  ASSERT_TRUE(CreateJunctionW(At("junction"), FromPath(outside)));
  // Folder links and junctions report the directory bit plus the reparse bit; a file link carries
  // the archive bit in place of the directory bit.
  EXPECT_EQ(GetFileAttributesW(At("folder-link")), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_EQ(GetFileAttributesW(At("junction")), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_EQ(GetFileAttributesW(At("file-link")), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT);
  // A path through the junction reaches the target's file, which has no reparse bit of its own.
  EXPECT_EQ(GetFileAttributesW(At("junction") + L"/kept.txt"), FILE_ATTRIBUTE_ARCHIVE);  // paths go through

  WIN32_FIND_DATAW data;
  // Enumeration must report the junction with the same attributes GetFileAttributesW gives.
  HANDLE find = FindFirstFileW(At("junc*"), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
  FindClose(find);
}

TEST_F(Links, MakingALinkFailsAsWindowsDoes) {
  fs::create_directories(dir);
  const std::wstring target = FromPath(outside);
  // Each case builds its link inside a lambda so the loop can clear the last error before the call
  // and compare it after.
  const struct {
    const char* name;
    std::function<BOOL()> make;
    DWORD error;
  } cases[] = {
      {"over an existing entry", [&] { return CreateSymbolicLinkW(FromPath(dir), target, 0); }, ERROR_ALREADY_EXISTS},
      {"in a missing folder", [&] { return CreateSymbolicLinkW(At("missing/link"), target, 0); }, ERROR_PATH_NOT_FOUND},
      {"with an unknown flag", [&] { return CreateSymbolicLinkW(At("flagged"), target, 0x10); }, ERROR_INVALID_PARAMETER},
      {"to nothing named", [&] { return CreateSymbolicLinkW(At("empty"), L"", 0); }, ERROR_INVALID_PARAMETER},
      {"junction to a relative folder", [&] { return CreateJunctionW(At("relative"), L"outside"); },
       ERROR_INVALID_PARAMETER},
      {"junction to a file", [&] { return CreateJunctionW(At("to-file"), target + L"/kept.txt"); },
       ERROR_PATH_NOT_FOUND},
      {"junction to a missing folder", [&] { return CreateJunctionW(At("to-missing"), target + L"/gone"); },
       ERROR_PATH_NOT_FOUND},
      {"junction over an existing entry", [&] { return CreateJunctionW(FromPath(dir), target); },
       ERROR_ALREADY_EXISTS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared so a case that fails without setting any error is caught as a mismatch.
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(c.make());
    EXPECT_EQ(GetLastError(), c.error);
  }
  // No failing call left a partial entry in the links folder.
  EXPECT_EQ(fs::directory_iterator(dir), fs::directory_iterator());  // nothing made
}

// RemoveDirectoryW takes a link to a folder, DeleteFileW a link to a file; each refuses the
// other kind, and neither touches what the link leads to.
TEST_F(Links, RemovalTakesTheLinkAndLeavesItsTarget) {
  fs::create_directories(dir);
  ASSERT_TRUE(CreateJunctionW(At("junction"), FromPath(outside)));
  ASSERT_TRUE(CreateSymbolicLinkW(At("folder-link"), FromPath(outside), SYMBOLIC_LINK_FLAG_DIRECTORY));
  ASSERT_TRUE(CreateSymbolicLinkW(At("file-link"), FromPath(outside / "kept.txt"), 0));
  ASSERT_TRUE(CreateSymbolicLinkW(At("dangling"), FromPath(outside / "gone"), 0));

  // DeleteFileW turns a junction away with access denied, and RemoveDirectoryW turns a file link
  // away as not a directory; the later successes show these refusals removed nothing.
  EXPECT_FALSE(DeleteFileW(At("junction")));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(RemoveDirectoryW(At("file-link")));
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY_INVALID);

  EXPECT_TRUE(RemoveDirectoryW(At("junction")));
  EXPECT_TRUE(RemoveDirectoryW(At("folder-link")));
  EXPECT_TRUE(DeleteFileW(At("file-link")));
  // A link whose target is missing is still removed by DeleteFileW.
  EXPECT_TRUE(DeleteFileW(At("dangling")));
  EXPECT_TRUE(fs::is_empty(dir));
  // The target file and subfolder survive, so no removal followed a link into its target.
  EXPECT_TRUE(fs::exists(outside / "kept.txt"));
  EXPECT_TRUE(fs::exists(outside / "inner"));
}

TEST_F(Links, ALinkScheduledForTheRestartGoesAsALink) {
  fs::create_directories(dir);
  ASSERT_TRUE(CreateJunctionW(At("junction"), FromPath(outside)));
  // A null destination with the reboot flag schedules a deletion, which RunPendingRebootOperations
  // then carries out.
  ASSERT_TRUE(MoveFileExW(At("junction"), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  RunPendingRebootOperations();
  // symlink_status examines the entry itself, so this checks that the junction is gone, not its
  // target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "junction")));
  EXPECT_TRUE(fs::exists(outside / "kept.txt"));
}

TEST_F(Links, TheVolumeOfAHostPathIsTheHostRoot) {
  // The host root with a trailing slash is the volume reported for every path under it, even one
  // that does not exist.
  const std::wstring host_volume = FromPath(root.path()) + L"/";
  // A path that shares the root's prefix but lies beside it, and any path outside, fall back to
  // the filesystem root.
  const struct {
    const char* name;
    std::wstring path;
    std::wstring volume;
  } cases[] = {
      {"a folder in the root", FromPath(dir), host_volume},
      {"the root itself", FromPath(root.path()), host_volume},
      {"a missing file in the root", FromPath(dir / "missing.txt"), host_volume},
      {"a path beside the root", FromPath(root.path()) + L"-other/x", L"/"},
      {"a system folder", L"/usr/lib", L"/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::wstring volume;
    // The volume comes back in a std::wstring rather than a caller-sized buffer.
    ASSERT_TRUE(GetVolumePathNameW(c.path, &volume));
    EXPECT_EQ(volume, c.volume);
  }
  std::wstring volume;
  // An empty path has no volume and is a parameter error.
  EXPECT_FALSE(GetVolumePathNameW(L"", &volume));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
}  // namespace winhost
