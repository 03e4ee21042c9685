#pragma once
// Reading and writing whole files through handles, as CreateFileW/ReadFile/WriteFile do, and the
// replacement of a file by another in one step.
#include <cstdint>
#include <string>

#include "winhost/types.h"

namespace winhost {

constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;

constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
constexpr DWORD FILE_SHARE_DELETE = 0x4;

constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;

// Opens a file for reading or writing. INVALID_HANDLE_VALUE + 2 missing, 3 no folder, 80 exists
// (CREATE_NEW), 5 denied or a folder, 32 an open it does not fit (share modes, file-handles.h;
// writing a running program's file). Fault "CreateFileW" (target: the path). The form without a
// share mode shares reading only; file-handles.h has the form with flags.
HANDLE CreateFileW(const std::wstring& path, DWORD access, DWORD share_mode, DWORD creation_disposition);
HANDLE CreateFileW(const std::wstring& path, DWORD access, DWORD creation_disposition);

// FALSE + the error; a read of 0 bytes at the end succeeds. Faults "ReadFile", "WriteFile",
// "FlushFileBuffers" (target: the path the handle was opened with).
BOOL ReadFile(HANDLE file, void* buffer, DWORD size, DWORD* read);
BOOL WriteFile(HANDLE file, const void* buffer, DWORD size, DWORD* written);
// Writes the file's data through to the disk.
BOOL FlushFileBuffers(HANDLE file);
// The size in bytes of the file the handle is on (0 for a folder or a link opened itself).
// FALSE + 6. Fault "GetFileSizeEx".
BOOL GetFileSizeEx(HANDLE file, std::int64_t* size);

// Puts `replacement` in the place of `replaced` in one step: readers see either the old or the
// new file. Our rule: `replaced` need not exist. Both must be in the same folder's volume.
// FALSE + 2 (no replacement), 5, 32 either held open without sharing deletion. Fault
// "ReplaceFileW" (target: the replaced path).
BOOL ReplaceFileW(const std::wstring& replaced, const std::wstring& replacement);

}  // namespace winhost
