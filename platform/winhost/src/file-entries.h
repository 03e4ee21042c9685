#pragma once
// What the file facilities share about entries on the disk: the attributes Windows reports for
// them, the codes for entries that cannot be made, and which entries are in use.
#include <fcntl.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "winhost/file-security.h"
#include "winhost/files.h"
#include "winhost/types.h"

namespace winhost {

class FileObject;

// The attributes of the entry `name` in the folder of `folder_fd` (AT_FDCWD: a path) itself, as
// GetFileAttributesW and FindFirstFileW report them: DIRECTORY or ARCHIVE by what it leads to,
// REPARSE_POINT for a link or junction (also one whose target is gone), READONLY without the
// owner's write bit. `info` receives the status of the target (of the link itself when the target
// is gone). nullopt, errno set, when nothing is there.
std::optional<DWORD> AttributesAt(int folder_fd, const char* name, struct stat* info = nullptr);
inline std::optional<DWORD> EntryAttributes(const std::string& path, struct stat* info = nullptr) {
  return AttributesAt(AT_FDCWD, path.c_str(), info);
}
FILETIME ToFileTime(const timespec& time);

// The Windows code for an entry that could not be made (errno of mkdir, symlink): 183 something
// is already there, 3 a folder on the way is missing, 5 anything else.
DWORD CreationError(int errno_value);

// Makes the folder `name` in the folder of `folder_fd` with the rights given, its owner the
// process's user; a protected folder is whole before it appears. 0 or the Win32 code (183, 3, 5).
DWORD MakeFolderAt(int folder_fd, const std::string& name, SecurityDescriptor descriptor);
// Gives the folder of `fd` the Administrators as owner and protected rights.
bool ProtectFolder(int fd);

// Whether another program has the entry open (LockPath), or one below the folder.
bool IsLocked(const std::string& path);
bool AnyLockedBelow(const std::string& folder);

// Whether a link is a junction (a mount point) rather than a symbolic link; marking one.
bool IsJunction(const std::string& link);
bool MarkJunction(const std::string& link);

// Deletion through a handle: the entry marked (its name goes with its last handle), or its name
// going with this handle whoever else holds it (POSIX semantics); a link opened itself at once.
enum class Deletion { kMark, kNameWithThisHandle };
// Deletes the entry a handle is on, wherever it is now, as deletion through the handle does:
// 0 or the Win32 code (5, 32, 145).
DWORD DeleteEntryOf(FileObject& object, Deletion deletion, bool ignore_readonly);

// Where a renamed entry goes: the name `name` in the folder of `folder_fd`, now at `folder_path`.
struct NewPlace {
  int folder_fd = -1;
  std::string folder_path;
  std::string name;
};
// Gives the entry a handle is on, wherever it is now, the new place, as a rename through the
// handle does (a link as the link): 0 or the Win32 code (5, 183, 32, 3).
DWORD RenameEntryOf(const FileObject& object, const NewPlace& to, bool replace);

}  // namespace winhost
