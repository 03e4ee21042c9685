#pragma once
// What every process of the host sees of the handles on an entry, whichever process holds them:
// each handle keeps a record on the entry itself (shared byte-range locks of its own open file
// description, which the system drops when the handle closes or its process ends) saying that it
// is open, what it may do and what it does not share; and the entry's delete-pending mark, the
// sticky bit of its mode (meaningless for a file; a folder's is never set otherwise, and the
// host's processes are not bound by it), which every open sees in the status it reads anyway. A
// link opened itself keeps no record.
#include <sys/stat.h>

#include "winhost/file-handles.h"
#include "winhost/types.h"

namespace winhost {

// The uses of an open that share modes govern, besides DELETE.
constexpr DWORD kDataReads = FILE_READ_DATA | 0x20;  // FILE_EXECUTE
constexpr DWORD kDataWrites = FILE_WRITE_DATA | FILE_APPEND_DATA;

// Records the handle on `fd` (opened for reading, the entry a file or folder) with its access
// (generic rights mapped) and share mode.
void RecordOpen(int fd, DWORD access, DWORD share_mode);
// Drops the record of the handle on `fd` (before its last look at the others).
void DropRecord(int fd);
// Whether a handle other than the one on `fd` would keep an open for `access` sharing
// `share_mode` out, or would be kept out by it, as Windows' share modes rule.
bool OthersClash(int fd, DWORD access, DWORD share_mode);
// Whether any handle other than the one on `fd` is open on its entry.
bool OthersHold(int fd);
// Whether any handle of any process is open on an entry below the folder at `real_folder`.
bool AnyRecordBelow(const std::string& real_folder);

// The delete-pending mark of an entry (by its status), and setting (its status before in
// `before`, when given; false for an entry without a name) and clearing it on the entry of `fd`.
inline bool IsMarkedForDeletion(const struct stat& info) { return (info.st_mode & S_ISVTX) != 0; }
bool MarkForDeletion(int fd, struct stat* before = nullptr);
bool ClearDeletionMark(int fd);

}  // namespace winhost
