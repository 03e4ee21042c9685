/*
 * Tests the host's emulation of Win32 file calls against real files made with std::filesystem
 * under a fresh ScopedHostRoot for each test. The calls covered are find enumeration, attributes,
 * DeleteFileW refusals, delete-on-reboot scheduling and FILETIME conversion. Each failing call is
 * followed at once by a GetLastError check, because the next host call may overwrite the code.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "winhost/errors.h"
#include "winhost/file-attributes.h"
#include "winhost/file-io.h"
#include "winhost/files.h"
#include "winhost/handles.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/text.h"

namespace winhost {
namespace {
namespace fs = std::filesystem;

// Creates missing parent folders, then writes one byte so the file is not empty. The temporary
// stream closes the file at the end of the statement.
void Touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "x";
}

// Returns every entry the pattern matches, sorted by name and then attributes, so comparisons do
// not depend on enumeration order. Sorting compares code units, so "README" comes before "setup"
// because 'R' is below 's'.
std::vector<std::pair<std::wstring, DWORD>> Find(const fs::path& pattern) {
  std::vector<std::pair<std::wstring, DWORD>> found;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(FromPath(pattern), &data);
  // A pattern with no match yields an empty list and its error is not checked here; tests that
  // need the code call FindFirstFileW directly.
  if (find == INVALID_HANDLE_VALUE) return found;
  do found.emplace_back(data.cFileName, data.dwFileAttributes);
  while (FindNextFileW(find, &data));
  // Checks that the loop ended because enumeration ran out, not because FindNextFileW failed.
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  FindClose(find);
  std::sort(found.begin(), found.end());
  return found;
}

// "*.txt" matches regardless of case and also matches folders and links, so a.TXT, link.txt and
// sub.txt come back but b.log does not.
TEST(Files, FindListsMatchesWithAttributes) {
  testing::ScopedHostRoot root;
  auto dir = root.path() / "logs";
  Touch(dir / "a.TXT");
  Touch(dir / "b.log");
  fs::create_directories(dir / "sub.txt");
  fs::create_directories(root.path() / "outside");
  // A link to a folder is listed as the link itself, with DIRECTORY and REPARSE_POINT, rather than
  // taking on its target's attributes.
  fs::create_directory_symlink(root.path() / "outside", dir / "link.txt");

  auto found = Find(dir / "*.txt");
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0], std::make_pair(std::wstring(L"a.TXT"), FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_EQ(found[1].first, L"link.txt");
  EXPECT_EQ(found[1].second, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_EQ(found[2].second, FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(Find(dir / "*").size(), 6u);  // with "." and ".."

  WIN32_FIND_DATAW data;
  // No match in an existing folder reports FILE_NOT_FOUND, while a missing folder in the pattern
  // reports PATH_NOT_FOUND.
  EXPECT_EQ(FindFirstFileW(FromPath(dir / "*.none"), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(FindFirstFileW(FromPath(root.path() / "missing/*"), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

// A locked file refuses deletion with a sharing violation, and its folder then refuses removal
// only because it is not empty.
TEST(Files, FilesInUseAreNotRemoved) {
  testing::ScopedHostRoot root;
  auto file = root.path() / "dir/in-use.txt";
  Touch(file);
  LockPath(file);
  EXPECT_FALSE(DeleteFileW(FromPath(file)));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(RemoveDirectoryW(FromPath(file.parent_path())));
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
  UnlockPath(file);
  EXPECT_TRUE(DeleteFileW(FromPath(file)));
  EXPECT_TRUE(RemoveDirectoryW(FromPath(file.parent_path())));
  // Once the parent folder is gone, deleting the file again reports PATH_NOT_FOUND, not
  // FILE_NOT_FOUND.
  EXPECT_FALSE(DeleteFileW(FromPath(file)));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

// "*.*" matches names without a dot; a mask ending in ".*" also matches the bare name.
TEST(Files, MasksEndingInDotStarMatchNamesWithoutExtension) {
  testing::ScopedHostRoot root;
  auto dir = root.path() / "version";
  Touch(dir / "README");
  Touch(dir / "setup.exe");
  Touch(dir / "setup");
  Touch(dir / "setupx");
  std::vector<std::wstring> all;
  for (const auto& [name, attributes] : Find(dir / "*.*")) all.push_back(name);
  EXPECT_EQ(all, (std::vector<std::wstring>{L".", L"..", L"README", L"setup", L"setup.exe", L"setupx"}));
  std::vector<std::wstring> setup;
  // The mask matches regardless of case and accepts the bare "setup", but rejects "setupx", whose
  // extra character is not an extension.
  for (const auto& [name, attributes] : Find(dir / "SETUP.*")) setup.push_back(name);
  EXPECT_EQ(setup, (std::vector<std::wstring>{L"setup", L"setup.exe"}));
}

// GetFileAttributesW and FindFirstFileW report the same attributes for every kind of entry.
TEST(Files, AttributesAgreeBetweenFindAndGetFileAttributes) {
  testing::ScopedHostRoot root;
  auto dir = root.path() / "entries";
  Touch(dir / "plain.txt");
  Touch(dir / "read-only.txt");
  // Removing the owner's write permission is what the host reports as FILE_ATTRIBUTE_READONLY.
  fs::permissions(dir / "read-only.txt", fs::perms::owner_write, fs::perm_options::remove);
  fs::create_directories(dir / "folder");
  fs::create_directory_symlink(dir / "folder", dir / "folder-link");
  fs::create_symlink(dir / "plain.txt", dir / "file-link");
  // The link target never exists, yet the entry is still listed, with the same attributes as a
  // link to a file.
  fs::create_symlink(dir / "gone", dir / "dangling-link");
  const std::map<std::wstring, DWORD> expected = {
      {L"plain.txt", FILE_ATTRIBUTE_ARCHIVE},
      {L"read-only.txt", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY},
      {L"folder", FILE_ATTRIBUTE_DIRECTORY},
      {L"folder-link", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT},
      {L"file-link", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT},
      {L"dangling-link", FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_ARCHIVE},
  };
  for (const auto& [name, attributes] : Find(dir / "*")) {
    // The dot entries are skipped because they are not in the expected map.
    if (name == L"." || name == L"..") continue;
    SCOPED_TRACE(ToUtf8(name));
    // An unexpected name stops here, before expected.at would throw.
    ASSERT_TRUE(expected.count(name));
    EXPECT_EQ(attributes, expected.at(name));
    // Comparing against the find result checks that GetFileAttributesW reports a link itself, not
    // the entry it points to.
    EXPECT_EQ(GetFileAttributesW(FromPath(dir) + L"/" + name), attributes);
  }
}

// Each way DeleteFileW refuses, with the code Windows gives.
TEST(Files, DeleteFileRefusesAsWindowsDoes) {
  testing::ScopedHostRoot root;
  auto dir = root.path() / "dir";
  Touch(dir / "read-only");
  fs::permissions(dir / "read-only", fs::perms::owner_write, fs::perm_options::remove);
  Touch(dir / "held");
  Touch(dir / "held-shared");
  Touch(dir / "locked");
  LockPath(dir / "locked");
  // "held" is opened without FILE_SHARE_DELETE, so deleting it must fail, while "held-shared"
  // shares deletion and can be deleted while open.
  HANDLE held = CreateFileW(FromPath(dir / "held"), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  HANDLE held_shared = CreateFileW(FromPath(dir / "held-shared"), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  ASSERT_NE(held_shared, INVALID_HANDLE_VALUE);

  const struct {
    const char* path;
    BOOL deleted;
    DWORD error;
  } cases[] = {
      {"dir", FALSE, ERROR_ACCESS_DENIED},
      {"dir/read-only", FALSE, ERROR_ACCESS_DENIED},
      {"dir/held", FALSE, ERROR_SHARING_VIOLATION},
      {"dir/locked", FALSE, ERROR_SHARING_VIOLATION},
      {"dir/missing", FALSE, ERROR_FILE_NOT_FOUND},
      {"no-such-dir/file", FALSE, ERROR_PATH_NOT_FOUND},
      {"dir/read-only/below", FALSE, ERROR_PATH_NOT_FOUND},
      {"dir/held-shared", TRUE, ERROR_SUCCESS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Clearing the code first lets the successful case prove that DeleteFileW leaves
    // ERROR_SUCCESS, rather than pass on a stale value.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(DeleteFileW(FromPath(root.path() / c.path)), c.deleted);
    EXPECT_EQ(GetLastError(), c.error);
  }
  // The refused file is still there, and it becomes deletable once its handle closes.
  EXPECT_TRUE(fs::exists(dir / "held"));
  CloseHandle(held);
  EXPECT_TRUE(DeleteFileW(FromPath(dir / "held")));
  CloseHandle(held_shared);
}

TEST(Files, RebootCarriesOutPendingDeletesInOrder) {
  testing::ScopedHostRoot root;
  auto dir = root.path() / "Windows/Temp/copy";
  auto file = dir / "setup.exe";
  auto kept = root.path() / "kept/file";
  Touch(file);
  Touch(kept);
  // Scheduled folder-first: the folder is not empty then and must stay.
  ASSERT_TRUE(MoveFileExW(FromPath(kept.parent_path()), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  // The file is scheduled before its folder, so the folder is already empty when its turn comes at
  // reboot.
  ASSERT_TRUE(MoveFileExW(FromPath(file), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  ASSERT_TRUE(MoveFileExW(FromPath(dir), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  EXPECT_EQ(GetPendingRebootOperations().size(), 3u);

  // The reboot runs in a separate tool process against the same root, so the pending list must be
  // stored in the root, not in this process.
  auto result = testing::RunCommand(std::string(WINHOST_TOOL) + " --root '" + root.path().string() + "' reboot");
  EXPECT_EQ(result.status, 0);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_TRUE(fs::exists(kept));
  // The skipped folder entry is dropped too, not kept for a later reboot.
  EXPECT_TRUE(GetPendingRebootOperations().empty());
}

TEST(Files, ACancelledRestartDeletionLeavesThePathAndTheOthers) {
  testing::ScopedHostRoot root;
  const auto file = root.path() / "Program Files/app/app.exe";
  const auto other = root.path() / "Windows/Temp/other";
  Touch(file);
  Touch(other);
  // The file is scheduled twice, so the cancel below must remove both entries and keep the entry
  // for the other path.
  for (const auto& path : {file, other, file}) {
    ASSERT_TRUE(MoveFileExW(FromPath(path), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  }
  ASSERT_TRUE(CancelPendingRebootOperation(FromPath(file)));
  EXPECT_EQ(GetPendingRebootOperations(), std::vector<std::wstring>{FromPath(other)});
  EXPECT_TRUE(CancelPendingRebootOperation(FromPath(file)));  // none left: done all the same

  // Only the remaining entry runs, so the cancelled file survives.
  RunPendingRebootOperations();
  EXPECT_TRUE(fs::exists(file));
  EXPECT_FALSE(fs::exists(other));
}

TEST(Files, FileTimesConvertToSystemTime) {
  // Brace order fills dwLowDateTime first and dwHighDateTime second.
  FILETIME ft{0x256D4000, 0x01BF53EB};  // 2000-01-01 00:00:00 UTC
  SYSTEMTIME st;
  ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
  EXPECT_EQ(st.wYear, 2000);
  EXPECT_EQ(st.wMonth, 1);
  EXPECT_EQ(st.wDay, 1);
  EXPECT_EQ(st.wHour, 0);
}

}  // namespace
}  // namespace winhost
