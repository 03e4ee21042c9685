#pragma once
// File facilities whose Windows behaviour differs from Linux: wildcard search with attributes,
// removal that fails for files in use and takes links as links, and delete-at-reboot.
//
// Where the host still differs from Windows: paths are Linux paths, so letter case counts in
// file and folder names ("Setup.exe" and "setup.exe" are two files, and opening one by the other
// name fails with 2); only the wildcard match of FindFirstFileW ignores case.
#include <filesystem>
#include <string>
#include <vector>

#include "winhost/types.h"

namespace winhost {

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x400;

constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
constexpr DWORD MOVEFILE_DELAY_UNTIL_REBOOT = 0x4;

struct FILETIME {
  DWORD dwLowDateTime = 0;
  DWORD dwHighDateTime = 0;
};

struct SYSTEMTIME {
  WORD wYear = 0, wMonth = 0, wDayOfWeek = 0, wDay = 0, wHour = 0, wMinute = 0, wSecond = 0, wMilliseconds = 0;
};

struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes = 0;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh = 0;
  DWORD nFileSizeLow = 0;
  std::wstring cFileName;
};

// "folder/mask" (either separator); "*" and "?" match without regard to case, and a mask ending
// in ".*" also matches names without an extension ("*.*" matches every name); "." and ".." are
// listed. Attributes as GetFileAttributesW gives them. INVALID_HANDLE_VALUE + 3 (no folder),
// 2 (nothing matches), 5. Fault "FindFirstFileW".
HANDLE FindFirstFileW(const std::wstring& pattern, WIN32_FIND_DATAW* data);
// FALSE + 18 at the end.
BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data);
BOOL FindClose(HANDLE find);

// Removal of one file or one empty folder as Windows does it. DeleteFileW: 5 for a folder (a link
// to one included), a read-only file or the file of a running program of this host; 32 for a file
// a process of the host holds open without FILE_SHARE_DELETE (file-io.h) or a locked path
// (LockPath: another program has it open). RemoveDirectoryW: 267 for a file (a link to one included), 145 for
// a folder that still holds a locked path, 32 for a locked empty folder. A link or junction
// (links.h) is removed itself, never what it leads to: DeleteFileW takes a link to a file or to
// nothing, RemoveDirectoryW a link to a folder, whatever that folder holds. Both: 2 missing, 3 a
// folder on the way missing. Faults "DeleteFileW", "RemoveDirectoryW".
BOOL DeleteFileW(const std::wstring& path);
BOOL RemoveDirectoryW(const std::wstring& path);

// A path the host treats as open by some program (files in use): reading, sharing reading only
// (file-handles.h); IsPathInUse also counts the file of a running program.
void LockPath(const std::filesystem::path& path);
void UnlockPath(const std::filesystem::path& path);
bool IsPathInUse(const std::filesystem::path& path);

// Two forms. A new name without MOVEFILE_DELAY_UNTIL_REBOOT renames the entry (a link as the link):
// FALSE + 2/3 missing, 183 something at the new name (unless MOVEFILE_REPLACE_EXISTING replaces a
// file), 5 denied or a folder with an entry below held open or a running program's file (as
// Windows answers), 32 the entry (or the one it replaces) held open without sharing deletion.
// MOVEFILE_DELAY_UNTIL_REBOOT with no new name deletes at the restart (5 for a
// standard user's process). Anything else: 87. Fault "MoveFileExW" (target: the path).
BOOL MoveFileExW(const std::wstring& existing, const wchar_t* new_name, DWORD flags);
std::vector<std::wstring> GetPendingRebootOperations();
// Takes back every pending restart deletion of exactly `path` as it was marked, as an
// administrator does by rewriting the "PendingFileRenameOperations" value of the Session Manager
// key without its pairs: TRUE, also when none stands; 5 for a standard user's process. Fault
// "CancelPendingRebootOperation" (target: the path).
BOOL CancelPendingRebootOperation(const std::wstring& path);
// Carries the pending operations out in order (a folder only when empty, a link as the link) and
// clears them.
void RunPendingRebootOperations();

// Conversions of file times (100-ns units since 1601-01-01 UTC).
FILETIME ToFileTime(std::filesystem::file_time_type time);
BOOL FileTimeToSystemTime(const FILETIME* file_time, SYSTEMTIME* system_time);
// Last write time of an existing file: FALSE + 2/5. Fault "GetFileTime".
BOOL GetFileLastWriteTime(const std::wstring& path, FILETIME* last_write);

}  // namespace winhost
