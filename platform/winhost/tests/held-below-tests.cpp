// A folder with an entry below held open by another process cannot be renamed, as on Windows:
// through a handle or by its path. Windows answers 5 (access denied) there, and 32 only when the
// folder itself is open without sharing deletion.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "winhost/errors.h"
#include "winhost/file-handles.h"
#include "winhost/files.h"
#include "winhost/handles.h"
#include "winhost/testing/held-file.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/testing/test-files.h"
#include "winhost/text.h"

namespace winhost {
namespace {
namespace fs = std::filesystem;

TEST(HeldBelow, AFolderWithAnEntryBelowHeldByAnotherProcessStaysWhereItIs) {
  testing::ScopedHostRoot root;
  const fs::path folder = root.path() / "ProgramData" / "Other";
  testing::WriteTextFile(folder / "db" / "store.db", "store");
  std::optional<testing::HeldFile> held(std::in_place, folder / "db" / "store.db", testing::HoldingProgram{});
  const HANDLE handle = CreateFileW(FromPath(folder), DELETE | FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  const FILE_RENAME_INFO rename{0, nullptr, L"Moved"};

  EXPECT_FALSE(SetFileInformationByHandle(handle, FileRenameInfo, &rename, sizeof rename));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  const std::wstring moved = FromPath(folder.parent_path() / "Moved");
  EXPECT_FALSE(MoveFileExW(FromPath(folder), moved.c_str(), 0));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  held.reset();
  EXPECT_TRUE(SetFileInformationByHandle(handle, FileRenameInfo, &rename, sizeof rename));
  CloseHandle(handle);
  EXPECT_TRUE(fs::exists(folder.parent_path() / "Moved" / "db" / "store.db"));
}

TEST(HeldBelow, AFolderItselfHeldWithoutSharingDeletionAnswers32) {
  testing::ScopedHostRoot root;
  const fs::path folder = root.path() / "ProgramData" / "Other";
  testing::WriteTextFile(folder / "db" / "store.db", "store");
  testing::HeldFile below(folder / "db" / "store.db", testing::HoldingProgram{});
  LockPath(folder);  // another program's handle on the folder, not sharing deletion
  const std::wstring moved = FromPath(folder.parent_path() / "Moved");

  EXPECT_FALSE(MoveFileExW(FromPath(folder), moved.c_str(), 0));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  UnlockPath(folder);
  EXPECT_FALSE(MoveFileExW(FromPath(folder), moved.c_str(), 0));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

}  // namespace
}  // namespace winhost
