#include <gtest/gtest.h>

#include <fstream>

#include "winhost/errors.h"
#include "winhost/files.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/text.h"

namespace winhost {
namespace {
namespace fs = std::filesystem;

void Touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "x";
}

std::vector<std::pair<std::wstring, DWORD>> Find(const fs::path& pattern) {
  std::vector<std::pair<std::wstring, DWORD>> found;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(FromPath(pattern), &data);
  if (find == INVALID_HANDLE_VALUE) return found;
  do found.emplace_back(data.cFileName, data.dwFileAttributes);
  while (FindNextFileW(find, &data));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  FindClose(find);
  std::sort(found.begin(), found.end());
  return found;
}

TEST(Files, FindListsMatchesWithAttributes) {
  testing::ScopedHostRoot root;
  auto dir = root.path() / "logs";
  Touch(dir / "a.TXT");
  Touch(dir / "b.log");
  fs::create_directories(dir / "sub.txt");
  fs::create_directories(root.path() / "outside");
  fs::create_directory_symlink(root.path() / "outside", dir / "link.txt");

  auto found = Find(dir / "*.txt");
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0], std::make_pair(std::wstring(L"a.TXT"), FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_EQ(found[1].first, L"link.txt");
  EXPECT_EQ(found[1].second, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_EQ(found[2].second, FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(Find(dir / "*").size(), 6u);  // with "." and ".."

  WIN32_FIND_DATAW data;
  EXPECT_EQ(FindFirstFileW(FromPath(dir / "*.none"), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(FindFirstFileW(FromPath(root.path() / "missing/*"), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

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
  EXPECT_FALSE(DeleteFileW(FromPath(file)));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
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
  ASSERT_TRUE(MoveFileExW(FromPath(file), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  ASSERT_TRUE(MoveFileExW(FromPath(dir), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  EXPECT_EQ(GetPendingRebootOperations().size(), 3u);

  auto result = testing::RunCommand(std::string(WINHOST_TOOL) + " --root '" + root.path().string() + "' reboot");
  EXPECT_EQ(result.status, 0);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_TRUE(GetPendingRebootOperations().empty());
}

TEST(Files, FileTimesConvertToSystemTime) {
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
