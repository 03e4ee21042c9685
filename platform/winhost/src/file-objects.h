#pragma once
// The objects behind file handles (file-io.h, file-handles.h) and the share modes of their opens.
#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>

#include "winhost/handles.h"
#include "winhost/types.h"

namespace winhost {

class FileObject : public HandleObject {
 public:
  // Takes `fd`: the entry itself, O_PATH for a link opened itself. `access` with generic rights mapped.
  FileObject(int fd, std::string path, DWORD access, DWORD share_mode);
  ~FileObject() override;
  FileObject(const FileObject&) = delete;
  FileObject& operator=(const FileObject&) = delete;

  const int fd;
  const std::string path;  // the path it was opened by: the target of its faults
  const DWORD access;
  const DWORD share_mode;
  const struct stat info;  // the entry at the open
  bool listed = false;     // its folder listing was delivered
};

// The file object of a handle; null with 6 set for any other handle.
std::shared_ptr<FileObject> LookupFile(HANDLE handle);

// GENERIC_READ, GENERIC_WRITE and GENERIC_ALL turned into the file rights they stand for.
DWORD MapGenericRights(DWORD access);

// Whether an open of `entry` (at `path`) for `access` sharing `share_mode` would clash with the
// opens of this process (other than `except`) or of other programs (a locked path: reading,
// sharing reading), as Windows' share modes rule.
bool ClashesWithOpens(const struct stat& entry, const std::string& path, DWORD access, DWORD share_mode,
                      const FileObject* except = nullptr);
// The same with this process's opens alone.
bool ClashesWithOwnOpens(const struct stat& entry, DWORD access, DWORD share_mode, const FileObject* except = nullptr);
// Whether an earlier open of another program (a locked path) keeps `access` sharing `share_mode` out.
bool ClashesWithLock(DWORD access, DWORD share_mode);

// Whether this process, another program or a running program holds an entry strictly below
// `real_folder` open: such a folder cannot be renamed.
bool AnyOpenBelow(const std::string& real_folder);

// Where the entry of `fd` is now (links resolved, a link opened itself named itself); nullopt
// when it is gone.
std::optional<std::string> CurrentPath(int fd);

}  // namespace winhost
