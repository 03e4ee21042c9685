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
// "FlushFileBuffers" (target: the path the handle was opened with). Fault "WriteFile:Short": the
// write stops halfway and still succeeds, `written` saying how much went (a full network volume
// may answer so); the code is unused.
BOOL ReadFile(HANDLE file, void* buffer, DWORD size, DWORD* read);
BOOL WriteFile(HANDLE file, const void* buffer, DWORD size, DWORD* written);
// Writes the file's data through to the disk.
BOOL FlushFileBuffers(HANDLE file);
// The size in bytes of the file the handle is on (0 for a folder or a link opened itself).
// FALSE + 6. Fault "GetFileSizeEx".
BOOL GetFileSizeEx(HANDLE file, std::int64_t* size);

constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;

// Moves the handle's file position by `distance` from the start, the position or the end; past
// the end is allowed (a later write fills the gap with zeros). `position` (may be null) receives
// the new one. FALSE + 6, 87 (a position before the start or a bad method). Fault
// "SetFilePointerEx".
BOOL SetFilePointerEx(HANDLE file, std::int64_t distance, std::int64_t* position, DWORD method);
// Makes the handle's file end at its position, cut or filled with zeros. FALSE + 6, 5 (not
// opened for writing). Fault "SetEndOfFile".
BOOL SetEndOfFile(HANDLE file);

// Puts `replacement` in the place of `replaced` in one step: readers see either the old or the
// new file. Our rule: `replaced` need not exist. Both must be in the same folder's volume.
// FALSE + 2 (no replacement), 5, 32 either held open without sharing deletion. Fault
// "ReplaceFileW" (target: the replaced path).
BOOL ReplaceFileW(const std::wstring& replaced, const std::wstring& replacement);

}  // namespace winhost
