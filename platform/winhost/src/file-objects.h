#pragma once
// The objects behind file handles (file-io.h, file-handles.h) and the share modes of their opens.
#include <sys/stat.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "winhost/handles.h"
#include "winhost/types.h"

namespace winhost {

// A folder that entries were opened below, kept by their handles for what they do relative to it
// later (deletion, where they are): a descriptor of its own that keeps no record (so the
// folder's own handle may close), and where the folder was then.
struct FolderAnchor {
  FolderAnchor(int fd, std::string path) : fd(fd), path(std::move(path)) {}
  ~FolderAnchor();
  FolderAnchor(const FolderAnchor&) = delete;
  FolderAnchor& operator=(const FolderAnchor&) = delete;
  const int fd;
  const std::string path;
};

// What an open found: the descriptor and what the host must know of the entry, read once.
struct OpenedEntry {
  int fd = -1;      // the entry itself, O_PATH for a link opened itself
  struct stat info {};  // at the open
  std::string real_path;  // where it was then
  std::shared_ptr<const FolderAnchor> folder;  // the folder it was opened in, when known
  std::string name;                            // its name there
};

class FileObject : public HandleObject {
 public:
  // Takes `entry.fd`. `access` with generic rights mapped. Records the handle on the entry
  // (open-records.h) unless it is a link opened itself.
  FileObject(OpenedEntry entry, std::string path, DWORD access, DWORD share_mode);
  // The name of an entry marked for deletion goes with its last handle.
  ~FileObject() override;
  FileObject(const FileObject&) = delete;
  FileObject& operator=(const FileObject&) = delete;

  // This folder as the anchor of opens below it (made at the first).
  std::shared_ptr<const FolderAnchor> Anchor() const;

  const int fd;
  const std::string path;  // the path it was opened by: the target of its faults
  const DWORD access;
  const DWORD share_mode;
  const struct stat info;  // the entry at the open
  const std::string real_path;
  const std::shared_ptr<const FolderAnchor> folder;
  const std::string name;
  const bool recorded;     // others see it (not a link opened itself)
  bool listed = false;     // its folder listing was delivered
  bool deleted = false;    // its name was removed through it
  bool deleting = false;   // deleted through it with POSIX semantics: the name goes when it closes
  bool other_names = false;  // a file that then had a name besides the one its deletion takes

 private:
  mutable std::mutex anchor_mutex_;
  mutable std::shared_ptr<const FolderAnchor> anchor_;
};

// The file object of a handle; null with 6 set for any other handle.
std::shared_ptr<FileObject> LookupFile(HANDLE handle);

// GENERIC_READ, GENERIC_WRITE and GENERIC_ALL turned into the file rights they stand for.
DWORD MapGenericRights(DWORD access);

// Whether an open of `entry` (at `path`, open on `fd` by the asker, -1 for a link) for `access`
// sharing `share_mode` would clash with the other handles on it, of any process (other than
// `except`), or with other programs' opens by path (a locked path: reading, sharing reading), as
// Windows' share modes rule.
bool ClashesWithOpens(const struct stat& entry, int fd, const std::string& path, DWORD access, DWORD share_mode,
                      const FileObject* except = nullptr);
// The same with this process's opens alone.
bool ClashesWithOwnOpens(const struct stat& entry, DWORD access, DWORD share_mode, const FileObject* except = nullptr);
// Whether an earlier open of another program (a locked path) keeps `access` sharing `share_mode` out.
bool ClashesWithLock(DWORD access, DWORD share_mode);

// Whether a handle of any process, another program (a locked path) or a running program holds an
// entry strictly below `real_folder` open: such a folder cannot be renamed.
bool AnyOpenBelow(const std::string& real_folder);

// Where the entry of a handle is now: its folder (a descriptor) and its name there, checked to be
// the entry (the folder it was opened in first, else where it went); null when it is gone.
struct Place {
  Place(int folder_fd, bool owned, std::string name, std::string path)
      : folder_fd(folder_fd), owned(owned), name(std::move(name)), path(std::move(path)) {}
  ~Place();
  Place(const Place&) = delete;
  Place& operator=(const Place&) = delete;
  const int folder_fd;
  const bool owned;
  const std::string name;
  const std::string path;
};
std::unique_ptr<Place> PlaceOf(const FileObject& object, const struct stat& now);

// Where the entry of `fd` is now (links resolved, a link opened itself named itself); nullopt
// when it is gone.
std::optional<std::string> CurrentPath(int fd);

}  // namespace winhost
