#pragma once
// One file system entry held open itself: a link or junction as the link, never what it leads
// to. Code running elevated in folders a standard user can change opens each entry relative to
// its parent's handle and acts through the handle, so a name he swaps for a link meanwhile never
// sends it elsewhere: no path is looked up twice.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "winhost/file-security.h"
#include "winhost/types.h"

namespace FilesystemHelper {

class OpenEntry {
 public:
  // Every folder from the volume root down to `path` opened one name at a time relative to the
  // one before, each a real folder, then `path` itself. Nothing (last error set) when an entry is
  // missing (2, or 3 for a folder on the way) or cannot be opened; `link`, when given, receives a
  // link or junction met on the way (the last error is then 5).
  static std::optional<OpenEntry> Open(const std::filesystem::path& path, std::filesystem::path* link = nullptr);
  // The same for a folder: nothing when `path` itself is a link (in `link`, the last error 5) or
  // no folder (267).
  static std::optional<OpenEntry> OpenFolder(const std::filesystem::path& path, std::filesystem::path* link);

  OpenEntry(const OpenEntry&) = delete;
  OpenEntry& operator=(const OpenEntry&) = delete;
  OpenEntry(OpenEntry&& other) noexcept;
  OpenEntry& operator=(OpenEntry&& other) noexcept;
  ~OpenEntry();

  // The entry `name` of this folder, opened itself; nothing with the last error set.
  std::optional<OpenEntry> OpenChild(const std::wstring& name) const;
  // The entry `name` of this folder opened itself to be taken over: for reading and deletion,
  // sharing reading only, so that no one else renames, deletes or writes it while it is held;
  // nothing with the last error set (32 when someone else holds it so).
  std::optional<OpenEntry> OpenChildToTake(const std::wstring& name) const;
  // The entry `name` of this folder opened itself for reading, sharing nothing: nothing with the
  // last error set (32 when any other handle, of any program, reads, writes or deletes it).
  std::optional<OpenEntry> OpenChildAlone(const std::wstring& name) const;
  // A new folder `name` in this folder, born with protected rights (file-security.h), or with
  // the rights it inherits; a new file `name`, to write. Nothing with the last error set (183
  // when anything is there, a link included).
  std::optional<OpenEntry> MakeProtectedFolder(const std::wstring& name) const;
  std::optional<OpenEntry> MakeFolder(const std::wstring& name) const;
  std::optional<OpenEntry> MakeFile(const std::wstring& name) const;

  // The names this folder holds ("." and ".." left out); nothing with the last error set.
  std::optional<std::vector<std::wstring>> ChildNames() const;

  bool IsLink() const;
  bool IsRealFolder() const;  // a folder, not a link to one
  // The owner and rights of the entry itself; nothing with the last error set.
  std::optional<winhost::EntrySecurity> Security() const;
  // Gives the folder the Administrators as owner and the protected rights; the Windows code.
  winhost::DWORD Protect() const;
  // Deletes the entry itself (an empty folder, a file, read-only or not, a link as the link): its
  // name goes when this handle closes, even while another program holds it open sharing deletion
  // (until then it is listed and keeps its folder). Where Windows or the volume takes no POSIX
  // deletion (an older Windows 10, FAT), the entry is marked instead and its name goes when the
  // last handle on it closes. False with the last error set: 145 a folder not empty, 32 in use,
  // 5 denied.
  bool Remove() const;
  // Gives the entry itself the name `name` in `folder`, never over anything there; false with
  // the last error set: 183 something has that name, 32 in use, 5 denied.
  bool Rename(const OpenEntry& folder, const std::wstring& name) const;

  // A file's size and whole content (for small files), and writing to a file made here; through
  // the handle.
  std::optional<std::uint64_t> Size() const;
  std::optional<std::string> Read() const;
  // The file's content from its position on, handed to `take` in blocks of at most `kBlockSize`
  // (one buffer, whatever the file's size); false, the last error set, when a read fails, or
  // when `take` says to stop.
  static constexpr std::size_t kBlockSize = 1 << 20;
  bool ReadBlocks(const std::function<bool(std::string_view block)>& take) const;
  // Writes all of `bytes` at the file position; false, the last error set, when a piece fails or
  // goes short (29).
  bool Write(std::string_view bytes) const;
  // Moves the file position `bytes` on without writing: the gap reads as zeros once the file
  // goes on after it (a later write or `EndHere`).
  bool Skip(std::uint64_t bytes) const;
  // Makes the file end at its position.
  bool EndHere() const;

  // The path this entry was reached by (for logs and restart deletions only).
  const std::filesystem::path& path() const { return path_; }

 private:
  OpenEntry(winhost::HANDLE handle, winhost::DWORD access, std::filesystem::path path, winhost::DWORD attributes);
  // Nothing, the handle closed and the last error kept, when its attributes cannot be read.
  static std::optional<OpenEntry> Adopt(winhost::HANDLE handle, winhost::DWORD access, std::filesystem::path path);
  // FileDispositionInfoEx with `flags`; the plain mark, a read-only file's attribute cleared
  // first (and set again when the mark fails); the read-only attribute set or cleared.
  bool Dispose(winhost::DWORD flags) const;
  bool MarkForDeletion(bool read_only) const;
  bool SetReadOnly(bool read_only) const;
  // A new entry `name` here (FILE_CREATE with `options`), opened for `access`.
  std::optional<OpenEntry> MakeChild(const std::wstring& name, winhost::DWORD access, winhost::DWORD options,
                                     std::optional<winhost::SecurityDescriptor> descriptor) const;

  winhost::HANDLE handle_;
  winhost::DWORD access_;  // what the handle was opened for
  std::filesystem::path path_;
  winhost::DWORD attributes_;
};

}  // namespace FilesystemHelper
