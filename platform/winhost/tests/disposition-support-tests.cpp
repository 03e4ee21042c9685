// Deletion through a handle as the Windows the host reports and the volume take it: an older
// Windows 10 refuses FileDispositionInfoEx or its read-only flag, a FAT volume every flag but the
// deletion; a read-only file goes by the plain mark once its attribute is cleared.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "winhost/errors.h"
#include "winhost/file-handles.h"
#include "winhost/profile.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/testing/test-files.h"
#include "winhost/text.h"
#include "winhost/volumes.h"

namespace winhost {
namespace {
namespace fs = std::filesystem;

// The deletion flag with POSIX semantics, the base that some rows extend with the read-only flag.
constexpr DWORD kPosix = FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS;
// Every share mode, so the open never collides with another handle on the file.
constexpr DWORD kShareAllModes = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Fixture with a file below a ProgramData folder on the host root. SetBuild changes only the build
// number of the reported Windows version and keeps its other fields.
class DispositionSupport : public ::testing::Test {
 protected:
  void SetBuild(DWORD build) {
    auto os = GetOsVersionInfo();
    os.build = build;
    SetOsVersionInfo(os);
  }
  // Backup semantics let the same call open a folder as well as a file; OPEN_EXISTING fails rather
  // than create the file.
  HANDLE Open(DWORD access) {
    return CreateFileW(FromPath(file_), access, kShareAllModes, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  }
  // The Win32 code of deleting the file with `flags` (0: it went).
  DWORD DeletionError(DWORD flags) {
    const HANDLE handle = Open(DELETE);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
    // void.
    EXPECT_NE(handle, INVALID_HANDLE_VALUE);
    const FILE_DISPOSITION_INFO_EX disposition{flags};
    const BOOL done = SetFileInformationByHandle(handle, FileDispositionInfoEx, &disposition, sizeof disposition);
    // The code is taken before CloseHandle, so the close cannot replace the code of the deletion.
    const DWORD error = done ? ERROR_SUCCESS : GetLastError();
    CloseHandle(handle);
    return error;
  }

  testing::ScopedHostRoot root_;
  fs::path folder_ = root_.path() / "ProgramData" / "Volume";
  fs::path file_ = folder_ / "file.txt";
};

// Each row writes the file afresh, sets the build, and may mark the folder as a FAT volume. It
// then expects the row's error, and the file must survive exactly when the deletion failed.
TEST_F(DispositionSupport, FlagsTakenByBuildAndVolume) {
  const struct {
    const char* name;
    DWORD build;
    bool fat;
    DWORD flags;
    DWORD error;
  } rows[] = {
      {"1511 lacks the class", 10586, false, FILE_DISPOSITION_FLAG_DELETE, ERROR_INVALID_PARAMETER},
      {"1607 posix", 14393, false, kPosix, ERROR_SUCCESS},
      {"1607 lacks the read-only flag", 14393, false, kPosix | FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE,
       ERROR_INVALID_PARAMETER},
      {"1809 every flag", 17763, false, kPosix | FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE, ERROR_SUCCESS},
      {"fat refuses posix", 19045, true, kPosix, ERROR_INVALID_PARAMETER},
      {"fat refuses the read-only flag", 19045, true,
       FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE, ERROR_INVALID_PARAMETER},
      {"fat takes the deletion alone", 19045, true, FILE_DISPOSITION_FLAG_DELETE, ERROR_SUCCESS},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    testing::WriteTextFile(file_, "abc");
    SetBuild(row.build);
    // The row's end removes the volumes.fat profile value, so the next row's folder counts as an
    // ordinary volume again.
    if (row.fat) AddFatFolder(FromPath(folder_));
    EXPECT_EQ(DeletionError(row.flags), row.error);
    // For example, the 1607 row with the read-only flag gets ERROR_INVALID_PARAMETER, so the file
    // is still there.
    EXPECT_EQ(fs::exists(file_), row.error != ERROR_SUCCESS);
    RemoveProfileValue("volumes.fat");
  }
}

// The read-only file refuses the plain mark with ERROR_ACCESS_DENIED. Resetting its attributes
// through the same handle, which is why it also asks for FILE_WRITE_ATTRIBUTES, then lets the mark
// succeed. The file is gone once the handle closes.
TEST_F(DispositionSupport, AReadOnlyFileGoesByTheMarkOnceItsAttributeIsCleared) {
  testing::WriteTextFile(file_, "abc");
  // Without the owner's write bit, the file counts as read-only for the mark below.
  fs::permissions(file_, fs::perms::owner_write, fs::perm_options::remove);
  const HANDLE handle = Open(DELETE | FILE_WRITE_ATTRIBUTES);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  const FILE_DISPOSITION_INFO mark{1};
  EXPECT_FALSE(SetFileInformationByHandle(handle, FileDispositionInfo, &mark, sizeof mark));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  const FILE_BASIC_INFO writable{.FileAttributes = FILE_ATTRIBUTE_NORMAL};
  ASSERT_TRUE(SetFileInformationByHandle(handle, FileBasicInfo, &writable, sizeof writable));
  EXPECT_TRUE(SetFileInformationByHandle(handle, FileDispositionInfo, &mark, sizeof mark));
  CloseHandle(handle);
  EXPECT_FALSE(fs::exists(file_));
}

// A handle opened with DELETE alone lacks FILE_WRITE_ATTRIBUTES, so setting FileBasicInfo through
// it is refused with ERROR_ACCESS_DENIED.
TEST_F(DispositionSupport, AttributesChangeOnlyThroughAHandleOpenedForThem) {
  testing::WriteTextFile(file_, "abc");
  const HANDLE handle = Open(DELETE);
  const FILE_BASIC_INFO read_only{.FileAttributes = FILE_ATTRIBUTE_READONLY};
  EXPECT_FALSE(SetFileInformationByHandle(handle, FileBasicInfo, &read_only, sizeof read_only));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(handle);
}

}  // namespace
}  // namespace winhost
