/*
 * Makes folders for Windows-style callers. CreateDirectoryW converts the path and consults the
 * fault rules. It then checks that the caller may create in the parent, opens that parent once and
 * hands the last name to MakeFolderAt. MakeFolderAt makes the folder relative to the parent's
 * descriptor and turns errno into Win32 codes through CreationError. It returns the code instead
 * of setting the last error, so a file open can reuse it too.
 */
#include "winhost/directories.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>

#include "access-rights.h"
#include "file-entries.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/text.h"

namespace winhost {

// Only EEXIST (183) and ENOENT or ENOTDIR (3) are told apart; every other errno, EACCES and ENOSPC
// alike, comes back as 5.
DWORD CreationError(int errno_value) {
  switch (errno_value) {
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOENT:
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    default: return ERROR_ACCESS_DENIED;
  }
}

DWORD MakeFolderAt(int folder_fd, const std::string& name, SecurityDescriptor descriptor) {
  if (descriptor == SecurityDescriptor::kProtected) {
    // Made whole under a name of its own, then put in place: no moment with inherited rights.
    if (OwnUid() != 0) return ERROR_ACCESS_DENIED;
    // Counter and pid together keep the temporary name unique within and across processes: the
    // third protected folder made by pid 4000 is built as .winhost-new-4000-2.
    static std::atomic<unsigned> made{0};
    const std::string temporary = ".winhost-new-" + std::to_string(::getpid()) + "-" + std::to_string(made++);
    // 0755 is only the starting mode; ProtectFolder sets the final owner and rights through the
    // open descriptor before the folder gets its real name.
    if (::mkdirat(folder_fd, temporary.c_str(), 0755) != 0) return CreationError(errno);
    const int fd = ::openat(folder_fd, temporary.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const bool protected_rights = fd >= 0 && ProtectFolder(fd);
    if (fd >= 0) ::close(fd);
    // RENAME_NOREPLACE keeps an existing entry at `name` from being replaced: it fails with
    // EEXIST, which becomes 183. A failed protection counts as EACCES, hence 5.
    const int error = !protected_rights ? EACCES
                      : ::renameat2(folder_fd, temporary.c_str(), folder_fd, name.c_str(), RENAME_NOREPLACE) != 0
                          ? errno
                          : 0;
    // On any failure the temporary folder is removed, so nothing is left behind under the
    // temporary name.
    if (error != 0) ::unlinkat(folder_fd, temporary.c_str(), AT_REMOVEDIR);
    return error != 0 ? CreationError(error) : ERROR_SUCCESS;
  }
  const bool owner_only = descriptor == SecurityDescriptor::kOwnerOnly;
  // mkdir never follows a link at the last element, so an existing link fails like a folder.
  if (::mkdirat(folder_fd, name.c_str(), owner_only ? 0700 : 0777) != 0) return CreationError(errno);
  // The umask may have taken more than asked; the private mode must be exact.
  if (owner_only && ::fchmodat(folder_fd, name.c_str(), 0700, 0) != 0) {
    ::unlinkat(folder_fd, name.c_str(), AT_REMOVEDIR);
    return ERROR_ACCESS_DENIED;
  }
  // Ownership is changed only when OwnUid() is nonzero, to that id as user and group; the call
  // reports success whatever fchownat returns.
  if (const unsigned uid = OwnUid(); uid != 0) ::fchownat(folder_fd, name.c_str(), uid, uid, AT_SYMLINK_NOFOLLOW);
  return ERROR_SUCCESS;
}

// A true `owner_only` means kOwnerOnly, false means kInherited; this overload never asks for
// kProtected.
BOOL CreateDirectoryW(const std::wstring& path, bool owner_only) {
  return CreateDirectoryW(path, owner_only ? SecurityDescriptor::kOwnerOnly : SecurityDescriptor::kInherited);
}

BOOL CreateDirectoryW(const std::wstring& path, SecurityDescriptor descriptor) {
  std::string native = ToUtf8(path);
  if (auto fault = TakeFault("CreateDirectoryW", native)) {
    SetLastError(static_cast<DWORD>(*fault));
    return FALSE;
  }
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  // The trimming above keeps a lone "/", so the path is empty only when the caller passed an empty
  // string.
  if (native.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  // With trailing slashes gone the last element is the name: "/srv/app/logs/" gives parent
  // "/srv/app" and name "logs"; a bare "logs" has no parent and uses ".".
  const std::filesystem::path given(native);
  const std::string parent = given.has_parent_path() ? given.parent_path().string() : ".";
  if (!MayCreateIn(parent)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // mkdirat later works relative to this O_PATH descriptor. Any failure to open the parent, a
  // permission one included, is reported as 3.
  const int folder = ::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  const DWORD error = MakeFolderAt(folder, given.filename().string(), descriptor);
  ::close(folder);
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

}  // namespace winhost
