// Deletion through a handle as Windows does it: a plain disposition only marks the entry, which
// stays, delete pending, while any handle of any process is open on it; POSIX semantics take the
// name when the deleting handle closes, whoever else holds the entry.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <fstream>
#include <string>
#include <thread>

#include "winhost/directories.h"
#include "winhost/errors.h"
#include "winhost/file-handles.h"
#include "winhost/file-io.h"
#include "winhost/files.h"
#include "winhost/handles.h"
#include "winhost/testing/held-file.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/testing/standard-user.h"
#include "winhost/testing/test-files.h"
#include "winhost/text.h"

namespace winhost {
namespace {
namespace fs = std::filesystem;

constexpr DWORD kSharedWithAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The folder "pending" holding the file "file.txt" alone.
class DeletionByHandle : public ::testing::Test {
 protected:
  DeletionByHandle() { testing::WriteTextFile(file, "abc"); }
  ~DeletionByHandle() override {
    for (HANDLE handle : handles_) CloseHandle(handle);
  }

  HANDLE Open(DWORD access, const fs::path& path) {
    const HANDLE handle = CreateFileW(FromPath(path), access, kSharedWithAll, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (handle != INVALID_HANDLE_VALUE) handles_.push_back(handle);
    return handle;
  }
  HANDLE Open(DWORD access) { return Open(access, file); }
  void Close(HANDLE handle) {
    std::erase(handles_, handle);
    CloseHandle(handle);
  }
  static BOOL Mark(HANDLE handle, bool delete_file = true) {
    const FILE_DISPOSITION_INFO disposition{delete_file};
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
  }
  static bool DeletePending(HANDLE handle) {
    FILE_STANDARD_INFO info;
    EXPECT_TRUE(GetFileInformationByHandleEx(handle, FileStandardInfo, &info, sizeof info));
    return info.DeletePending;
  }
  // The Win32 code of opening the file now (0: it opened).
  DWORD OpenError() {
    const HANDLE handle = CreateFileW(FromPath(file), GENERIC_READ, kSharedWithAll, OPEN_EXISTING, 0);
    if (handle == INVALID_HANDLE_VALUE) return GetLastError();
    CloseHandle(handle);
    return 0;
  }
  DWORD FolderRemovalError() const {
    return RemoveDirectoryW(FromPath(folder)) ? ERROR_SUCCESS : GetLastError();
  }

  testing::ScopedHostRoot root;
  fs::path folder = root.path() / "ProgramData" / "pending";
  fs::path file = folder / "file.txt";

 private:
  std::vector<HANDLE> handles_;
};

TEST_F(DeletionByHandle, AMarkedEntryStaysUntilItsLastHandleCloses) {
  const HANDLE marking = Open(DELETE);
  const HANDLE reading = Open(GENERIC_READ);
  ASSERT_NE(reading, INVALID_HANDLE_VALUE);

  ASSERT_TRUE(Mark(marking));
  EXPECT_TRUE(DeletePending(reading));
  EXPECT_EQ(OpenError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(FolderRemovalError(), ERROR_DIR_NOT_EMPTY);
  Close(marking);
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(OpenError(), ERROR_ACCESS_DENIED);

  Close(reading);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(FolderRemovalError(), ERROR_SUCCESS);
}

TEST_F(DeletionByHandle, AHandleWithDeleteClearsTheMark) {
  const HANDLE marking = Open(DELETE);
  const HANDLE other = Open(DELETE | GENERIC_READ);
  const HANDLE reading = Open(GENERIC_READ);
  ASSERT_TRUE(Mark(marking));

  EXPECT_FALSE(Mark(reading, false));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  ASSERT_TRUE(Mark(other, false));
  EXPECT_FALSE(DeletePending(reading));
  Close(marking);
  Close(other);
  Close(reading);
  EXPECT_EQ(OpenError(), 0u);

  // A folder is marked only when empty.
  const HANDLE folder_handle = Open(DELETE, folder);
  EXPECT_FALSE(Mark(folder_handle));
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
}

TEST_F(DeletionByHandle, PosixSemanticsTakeTheNameWhenTheDeletingHandleCloses) {
  const HANDLE reading = Open(GENERIC_READ);
  const HANDLE deleting = Open(DELETE);
  const FILE_DISPOSITION_INFO_EX disposition{FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS};

  ASSERT_TRUE(SetFileInformationByHandle(deleting, FileDispositionInfoEx, &disposition, sizeof disposition));

  // Until then the name is listed, cannot be opened and keeps its folder.
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(OpenError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(FolderRemovalError(), ERROR_DIR_NOT_EMPTY);
  EXPECT_TRUE(DeletePending(reading));

  Close(deleting);  // the reading handle stays open
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(OpenError(), ERROR_FILE_NOT_FOUND);
  char content[4] = {};
  DWORD read = 0;
  EXPECT_TRUE(ReadFile(reading, content, 3, &read));
  EXPECT_EQ(std::string(content), "abc");
  EXPECT_TRUE(DeletePending(reading));
  EXPECT_FALSE(Mark(reading, false));  // nothing left to keep
  EXPECT_EQ(FolderRemovalError(), ERROR_SUCCESS);
}

// Another process, a standard user's, holding her own file open with `winhost --as USER hold`.
class AnotherProcessesHandle : public DeletionByHandle {
 protected:
  AnotherProcessesHandle() {
    fs::remove_all(folder);
    testing::ScopedStandardUser alice(L"alice");
    EXPECT_TRUE(CreateDirectoryW(FromPath(folder)));
    const HANDLE made = CreateFileW(FromPath(file), GENERIC_WRITE, CREATE_NEW);
    EXPECT_NE(made, INVALID_HANDLE_VALUE);
    CloseHandle(made);
  }

  // Marks the file through a handle of this process, then closes it.
  void MarkAndClose() {
    const HANDLE marking = Open(DELETE);
    ASSERT_TRUE(Mark(marking));
    Close(marking);
  }
};

TEST_F(AnotherProcessesHandle, KeepsTheMarkedEntryUntilItCloses) {
  std::optional<testing::HeldFile> held(std::in_place, file, testing::HoldingProgram{.user = L"alice"});

  MarkAndClose();

  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(OpenError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(FolderRemovalError(), ERROR_DIR_NOT_EMPTY);
  held.reset();  // its process ends: the name goes
  EXPECT_EQ(OpenError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(AnotherProcessesHandle, MayClearTheMark) {
  std::optional<testing::HeldFile> held(std::in_place, file, testing::HoldingProgram{.user = L"alice", .clear_mark = true});

  MarkAndClose();

  DWORD error = ERROR_ACCESS_DENIED;
  for (int tries = 0; tries < 2000 && error == ERROR_ACCESS_DENIED; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    error = OpenError();
  }
  EXPECT_EQ(error, 0u);
  held.reset();
  EXPECT_TRUE(fs::exists(file));
}

}  // namespace
}  // namespace winhost
