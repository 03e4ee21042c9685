#pragma once
// What the file facilities share about entries on the disk: the attributes Windows reports for
// them, the codes for entries that cannot be made, and which files this process holds open.
#include <sys/stat.h>

#include <optional>
#include <string>

#include "winhost/types.h"

namespace winhost {

// The attributes of the entry at `path` itself, as GetFileAttributesW and FindFirstFileW report
// them: DIRECTORY or ARCHIVE by what it leads to, REPARSE_POINT for a link or junction (also one
// whose target is gone), READONLY without the owner's write bit. `info` receives the status of
// the target (of the link itself when the target is gone). nullopt, errno set, when nothing is there.
std::optional<DWORD> EntryAttributes(const std::string& path, struct stat* info = nullptr);

// The Windows code for an entry that could not be made (errno of mkdir, symlink): 183 something
// is already there, 3 a folder on the way is missing, 5 anything else.
DWORD CreationError(int errno_value);

// True while a handle of this process opened the file (by device and inode) without
// FILE_SHARE_DELETE, so Windows refuses to delete it.
bool IsHeldWithoutDeleteSharing(const struct stat& file);

}  // namespace winhost
