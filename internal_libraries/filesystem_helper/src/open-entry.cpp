/*
 * Holds the handle of one file system entry opened without following links, so each step of a walk
 * goes through its folder's handle and no name swapped meanwhile can redirect it. Open walks down
 * from the volume root a name at a time. The Open and Make members act below the held handle, and
 * the other members remove, rename, read and write through it. The object owns its handle, which
 * moves hand over and the destructor closes. Failures return nothing or false, with the Windows
 * last error set.
 */
#include "filesystem_helper/open-entry.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <utility>

#include "common_helpers/text.h"
#include "winhost/errors.h"
#include "winhost/file-handles.h"
#include "winhost/file-io.h"
#include "winhost/files.h"
#include "winhost/handles.h"
#include "winhost/links.h"

namespace FilesystemHelper {
namespace fs = std::filesystem;
namespace {

// Sharing everything leaves other programs free to keep using the entries a walk opens.
constexpr winhost::DWORD kShareAll = winhost::FILE_SHARE_READ | winhost::FILE_SHARE_WRITE | winhost::FILE_SHARE_DELETE;
// The least any open here asks for: the rights, the attributes, and waiting on the handle.
constexpr winhost::DWORD kLook = winhost::READ_CONTROL | winhost::FILE_READ_ATTRIBUTES | winhost::SYNCHRONIZE;
// What an entry is opened for, the most first: an entry another program holds open without
// sharing deletion (or reading) can still be looked at; it then cannot be removed.
constexpr winhost::DWORD kAccessTiers[] = {
    kLook | winhost::DELETE | winhost::FILE_LIST_DIRECTORY | winhost::WRITE_DAC | winhost::WRITE_OWNER |
        winhost::FILE_WRITE_ATTRIBUTES,
    kLook | winhost::FILE_LIST_DIRECTORY,
    kLook,
};

// The granted access travels with the handle, since Remove refuses when it lacks DELETE.
struct Opened {
  winhost::HANDLE handle = nullptr;  // null: the last error is set
  winhost::DWORD access = 0;
};

// The entry `name` below `folder` itself, a link as the link.
Opened OpenBelow(winhost::HANDLE folder, const std::wstring& name) {
  // Only a sharing violation moves on to a smaller tier; any other failure stops at once, so a
  // missing or denied entry is not retried with less access.
  for (const auto access : kAccessTiers) {
    winhost::HANDLE handle = nullptr;
    // FILE_OPEN_REPARSE_POINT opens a link itself, not its target; backup intent lets a caller
    // holding the backup and restore privileges open entries their rights would refuse.
    const auto status = winhost::NtCreateFile(&handle, access, {.RootDirectory = folder, .ObjectName = name}, kShareAll,
                                              winhost::FILE_OPEN,
                                              winhost::FILE_OPEN_REPARSE_POINT | winhost::FILE_OPEN_FOR_BACKUP_INTENT);
    if (winhost::NT_SUCCESS(status)) return {handle, access};
    // The NT status becomes a Windows code so callers read it with GetLastError, as for every
    // other failure here.
    winhost::SetLastError(winhost::RtlNtStatusToDosError(status));
    if (status != winhost::STATUS_SHARING_VIOLATION) break;
  }
  return {};
}

}  // namespace

OpenEntry::OpenEntry(winhost::HANDLE handle, winhost::DWORD access, fs::path path, winhost::DWORD attributes)
    : handle_(handle), access_(access), path_(std::move(path)), attributes_(attributes) {}

OpenEntry::OpenEntry(OpenEntry&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      access_(other.access_),
      path_(std::move(other.path_)),
      attributes_(other.attributes_) {}

// Self-move does nothing; otherwise the handle held is closed before the other's is taken.
OpenEntry& OpenEntry::operator=(OpenEntry&& other) noexcept {
  if (this != &other) {
    if (handle_) winhost::CloseHandle(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
    access_ = other.access_;
    path_ = std::move(other.path_);
    attributes_ = other.attributes_;
  }
  return *this;
}

OpenEntry::~OpenEntry() {
  if (handle_) winhost::CloseHandle(handle_);
}

// Owns `handle` from the call on: on failure it is closed here with the error kept. The attributes
// are read once; IsLink and IsRealFolder answer from them, not from the entry as it may be later.
std::optional<OpenEntry> OpenEntry::Adopt(winhost::HANDLE handle, winhost::DWORD access, fs::path path) {
  if (!handle || handle == winhost::INVALID_HANDLE_VALUE) return std::nullopt;
  winhost::FILE_ATTRIBUTE_TAG_INFO info;
  if (!winhost::GetFileInformationByHandleEx(handle, winhost::FileAttributeTagInfo, &info, sizeof(info))) {
    const auto error = winhost::GetLastError();
    winhost::CloseHandle(handle);
    winhost::SetLastError(error);
    return std::nullopt;
  }
  return OpenEntry(handle, access, std::move(path), info.FileAttributes);
}

// Each name below the volume is opened through the handle of the one before, so a link met on the
// way ends the walk instead of being followed; `link`, when given, receives that link's path.
std::optional<OpenEntry> OpenEntry::Open(const fs::path& path, fs::path* link) {
  const fs::path absolute = fs::absolute(path).lexically_normal();
  std::wstring volume;
  if (!winhost::GetVolumePathNameW(PathToWString(absolute), &volume)) return std::nullopt;
  // Paths below it are the volume's path and their names: without its final separator.
  if (volume.size() > 1 && (volume.back() == L'/' || volume.back() == L'\\')) volume.pop_back();
  // Nothing above the volume root is a link a user could plant.
  auto entry = Adopt(winhost::CreateFileW(volume, kAccessTiers[1], kShareAll, winhost::OPEN_EXISTING,
                                          winhost::FILE_FLAG_BACKUP_SEMANTICS),
                     kAccessTiers[1], WStringToPath(volume));
  const fs::path relative = absolute.lexically_relative(WStringToPath(volume));
  for (auto name = relative.begin(); name != relative.end(); ++name) {
    if (!entry) return std::nullopt;
    if (name->empty() || *name == ".") continue;
    if (!entry->IsRealFolder()) {
      if (link && entry->IsLink()) *link = entry->path();
      // A link on the way reports access denied, a file a missing path.
      winhost::SetLastError(entry->IsLink() ? winhost::ERROR_ACCESS_DENIED : winhost::ERROR_PATH_NOT_FOUND);
      return std::nullopt;
    }
    auto child = entry->OpenChild(PathToWString(*name));
    // A missing name that is not the last means a folder on the way is missing, which is reported
    // the way a path open would report it.
    if (!child && winhost::GetLastError() == winhost::ERROR_FILE_NOT_FOUND && std::next(name) != relative.end()) {
      winhost::SetLastError(winhost::ERROR_PATH_NOT_FOUND);  // a folder on the way is missing
    }
    entry = std::move(child);
  }
  return entry;
}

// Like Open, but a file or link at the path is refused: a link as access denied, a file as an
// invalid folder.
std::optional<OpenEntry> OpenEntry::OpenFolder(const fs::path& path, fs::path* link) {
  auto entry = Open(path, link);
  if (!entry || entry->IsRealFolder()) return entry;
  if (entry->IsLink()) *link = entry->path();
  winhost::SetLastError(entry->IsLink() ? winhost::ERROR_ACCESS_DENIED : winhost::ERROR_DIRECTORY_INVALID);
  return std::nullopt;
}

std::optional<OpenEntry> OpenEntry::OpenChild(const std::wstring& name) const {
  const auto opened = OpenBelow(handle_, name);
  return Adopt(opened.handle, opened.access, path_ / WStringToPath(name));
}

// Shares reading only: while this handle lives no one may write, rename or delete the entry, and
// an entry already open for any of these fails with a sharing violation. DELETE lets the taker
// rename or remove it.
std::optional<OpenEntry> OpenEntry::OpenChildToTake(const std::wstring& name) const {
  constexpr winhost::DWORD kTake = kLook | winhost::DELETE | winhost::FILE_READ_DATA;
  winhost::HANDLE handle = nullptr;
  const auto status = winhost::NtCreateFile(&handle, kTake, {.RootDirectory = handle_, .ObjectName = name},
                                            winhost::FILE_SHARE_READ, winhost::FILE_OPEN,
                                            winhost::FILE_OPEN_REPARSE_POINT | winhost::FILE_OPEN_FOR_BACKUP_INTENT);
  if (!winhost::NT_SUCCESS(status)) {
    winhost::SetLastError(winhost::RtlNtStatusToDosError(status));
    return std::nullopt;
  }
  return Adopt(handle, kTake, path_ / WStringToPath(name));
}

// Shares nothing: the open fails while any other handle is on the entry, and none can open it
// while this one lives.
std::optional<OpenEntry> OpenEntry::OpenChildAlone(const std::wstring& name) const {
  constexpr winhost::DWORD kRead = kLook | winhost::FILE_READ_DATA;
  winhost::HANDLE handle = nullptr;
  const auto status = winhost::NtCreateFile(&handle, kRead, {.RootDirectory = handle_, .ObjectName = name}, 0,
                                            winhost::FILE_OPEN,
                                            winhost::FILE_OPEN_REPARSE_POINT | winhost::FILE_OPEN_FOR_BACKUP_INTENT);
  if (!winhost::NT_SUCCESS(status)) {
    winhost::SetLastError(winhost::RtlNtStatusToDosError(status));
    return std::nullopt;
  }
  return Adopt(handle, kRead, path_ / WStringToPath(name));
}

// FILE_CREATE fails when the name is taken rather than opening what stands there, so an entry
// returned is this call's own; `descriptor` gives it its rights from its making.
std::optional<OpenEntry> OpenEntry::MakeChild(const std::wstring& name, winhost::DWORD access, winhost::DWORD options,
                                              std::optional<winhost::SecurityDescriptor> descriptor) const {
  winhost::HANDLE handle = nullptr;
  const auto status = winhost::NtCreateFile(
      &handle, access, {.RootDirectory = handle_, .ObjectName = name, .Descriptor = descriptor}, kShareAll,
      winhost::FILE_CREATE, options | winhost::FILE_OPEN_REPARSE_POINT | winhost::FILE_OPEN_FOR_BACKUP_INTENT);
  if (!winhost::NT_SUCCESS(status)) {
    winhost::SetLastError(winhost::RtlNtStatusToDosError(status));
    return std::nullopt;
  }
  winhost::FILE_ATTRIBUTE_TAG_INFO info;
  if (!winhost::GetFileInformationByHandleEx(handle, winhost::FileAttributeTagInfo, &info, sizeof(info))) {
    // What this call made goes again with its handle: left, an empty entry would stand under its
    // name (a half-made copy) where no later run looks.
    const auto error = winhost::GetLastError();
    const winhost::FILE_DISPOSITION_INFO_EX gone{
        .Flags = winhost::FILE_DISPOSITION_FLAG_DELETE | winhost::FILE_DISPOSITION_FLAG_POSIX_SEMANTICS};
    winhost::SetFileInformationByHandle(handle, winhost::FileDispositionInfoEx, &gone, sizeof(gone));
    winhost::CloseHandle(handle);
    winhost::SetLastError(error);
    return std::nullopt;
  }
  return OpenEntry(handle, access, path_ / WStringToPath(name), info.FileAttributes);
}

std::optional<OpenEntry> OpenEntry::MakeProtectedFolder(const std::wstring& name) const {
  // The first tier's access, so the maker may list, protect, rename and remove the new folder
  // through this handle.
  return MakeChild(name, kAccessTiers[0], winhost::FILE_DIRECTORY_FILE, winhost::SecurityDescriptor::kProtected);
}

std::optional<OpenEntry> OpenEntry::MakeFolder(const std::wstring& name) const {
  return MakeChild(name, kAccessTiers[0], winhost::FILE_DIRECTORY_FILE, std::nullopt);
}

// Asked for writing and deletion but not reading; Read needs the file opened again.
std::optional<OpenEntry> OpenEntry::MakeFile(const std::wstring& name) const {
  return MakeChild(name, kLook | winhost::DELETE | winhost::GENERIC_WRITE, winhost::FILE_NON_DIRECTORY_FILE,
                   std::nullopt);
}

std::optional<std::vector<std::wstring>> OpenEntry::ChildNames() const {
  std::vector<std::wstring> names;
  // The `.` and `..` that a folder's listing may carry are dropped, so callers see children only.
  const auto status = winhost::NtQueryDirectoryFile(handle_, winhost::FileNamesInformation, &names, winhost::TRUE);
  if (!winhost::NT_SUCCESS(status)) {
    winhost::SetLastError(winhost::RtlNtStatusToDosError(status));
    return std::nullopt;
  }
  std::erase_if(names, [](const std::wstring& name) { return name == L"." || name == L".."; });
  return names;
}

// Any reparse point counts as a link, a junction as much as a symbolic link, so IsRealFolder
// excludes a folder that is one.
bool OpenEntry::IsLink() const { return attributes_ & winhost::FILE_ATTRIBUTE_REPARSE_POINT; }

bool OpenEntry::IsRealFolder() const { return (attributes_ & winhost::FILE_ATTRIBUTE_DIRECTORY) && !IsLink(); }

std::optional<winhost::EntrySecurity> OpenEntry::Security() const { return winhost::GetSecurityInfo(handle_); }

// Returns the Windows code rather than setting the last error; callers treat nonzero as failure.
winhost::DWORD OpenEntry::Protect() const {
  return winhost::SetSecurityInfo(handle_);
}

// Tries POSIX deletion that ignores read-only, then POSIX deletion alone, then a plain delete
// mark; each later step is reached only through the codes that mean the host does not take the
// earlier flags.
bool OpenEntry::Remove() const {
  if (!(access_ & winhost::DELETE)) {  // another program holds it open without sharing deletion
    winhost::SetLastError(winhost::ERROR_SHARING_VIOLATION);
    return false;
  }
  // The name goes when this handle closes, even while another program holds the entry open
  // sharing deletion: a mere mark would keep it (and its folder) until that program lets go, and
  // the program could clear the mark meanwhile.
  constexpr winhost::DWORD kPosix = winhost::FILE_DISPOSITION_FLAG_DELETE | winhost::FILE_DISPOSITION_FLAG_POSIX_SEMANTICS;
  if (Dispose(kPosix | winhost::FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE)) return true;
  // An older Windows 10 lacks the read-only flag, or the class altogether; a FAT volume takes
  // neither flag: both answer 87.
  if (winhost::GetLastError() != winhost::ERROR_INVALID_PARAMETER) return false;
  if (Dispose(kPosix)) return true;
  // A read-only entry refuses POSIX disposal without the ignore flag as access denied; that case
  // too falls to the mark, which clears the attribute first.
  const bool read_only = attributes_ & winhost::FILE_ATTRIBUTE_READONLY;
  if (const auto error = winhost::GetLastError();
      error != winhost::ERROR_INVALID_PARAMETER && !(read_only && error == winhost::ERROR_ACCESS_DENIED)) {
    return false;
  }
  return MarkForDeletion(read_only);
}

bool OpenEntry::Dispose(winhost::DWORD flags) const {
  const winhost::FILE_DISPOSITION_INFO_EX disposition{.Flags = flags};
  return winhost::SetFileInformationByHandle(handle_, winhost::FileDispositionInfoEx, &disposition,
                                             sizeof(disposition)) != winhost::FALSE;
}

// A plain mark: the entry goes once every handle on it is closed, not when this one is.
bool OpenEntry::MarkForDeletion(bool read_only) const {
  if (read_only && !SetReadOnly(false)) return false;
  const winhost::FILE_DISPOSITION_INFO mark{.DeleteFile = 1};
  if (winhost::SetFileInformationByHandle(handle_, winhost::FileDispositionInfo, &mark, sizeof(mark))) return true;
  const auto error = winhost::GetLastError();
  if (read_only) SetReadOnly(true);  // a file that stays keeps its attribute
  winhost::SetLastError(error);
  return false;
}

// The attribute word is written whole, NORMAL when clearing and READONLY when setting; zeroed
// times leave the entry's times as they are.
bool OpenEntry::SetReadOnly(bool read_only) const {
  const winhost::FILE_BASIC_INFO basic{.FileAttributes = read_only ? winhost::FILE_ATTRIBUTE_READONLY
                                                                   : winhost::FILE_ATTRIBUTE_NORMAL};
  return winhost::SetFileInformationByHandle(handle_, winhost::FileBasicInfo, &basic, sizeof(basic)) != winhost::FALSE;
}

// The name is taken relative to `folder`'s handle, so the entry moves into that folder; with
// replacing off, a taken name fails with ERROR_ALREADY_EXISTS and nothing is overwritten.
bool OpenEntry::Rename(const OpenEntry& folder, const std::wstring& name) const {
  const winhost::FILE_RENAME_INFO rename{.ReplaceIfExists = 0, .RootDirectory = folder.handle_, .FileName = name};
  return winhost::SetFileInformationByHandle(handle_, winhost::FileRenameInfo, &rename, sizeof(rename)) !=
         winhost::FALSE;
}

std::optional<std::uint64_t> OpenEntry::Size() const {
  std::int64_t size = 0;
  if (!winhost::GetFileSizeEx(handle_, &size)) return std::nullopt;
  return static_cast<std::uint64_t>(size);
}

// Reads from the current position to the end in 64 KiB pieces; a zero-byte read ends the loop, so
// an empty file yields an empty string and a failing read nothing.
std::optional<std::string> OpenEntry::Read() const {
  std::string content;
  char buffer[65536];
  winhost::DWORD read = 0;
  do {
    if (!winhost::ReadFile(handle_, buffer, sizeof(buffer), &read)) return std::nullopt;
    content.append(buffer, read);
  } while (read > 0);
  return content;
}

// Hands each block to `take` in order: a false from `take` or a failing read makes the result
// false, and end of file makes it true.
bool OpenEntry::ReadBlocks(const std::function<bool(std::string_view block)>& take) const {
  // Not zeroed: a file copy or fingerprint reads most files in one small block, and clearing the
  // whole buffer for each was most of the time they took.
  const auto buffer = std::make_unique_for_overwrite<char[]>(kBlockSize);
  for (;;) {
    winhost::DWORD read = 0;
    if (!winhost::ReadFile(handle_, buffer.get(), static_cast<winhost::DWORD>(kBlockSize), &read)) return false;
    if (read == 0) return true;
    if (!take(std::string_view(buffer.get(), read))) return false;
  }
}

bool OpenEntry::Write(std::string_view bytes) const {
  // The host takes a 32-bit size: a larger content goes in pieces, each checked whole.
  while (!bytes.empty()) {
    const auto piece = static_cast<winhost::DWORD>(std::min<std::size_t>(bytes.size(), kBlockSize));
    winhost::DWORD written = 0;
    if (!winhost::WriteFile(handle_, bytes.data(), piece, &written)) return false;
    // A short write counts as a failure, reported as ERROR_WRITE_FAULT, so part of the content is
    // never taken for all of it.
    if (written != piece) {
      winhost::SetLastError(winhost::ERROR_WRITE_FAULT);
      return false;
    }
    bytes.remove_prefix(piece);
  }
  return true;
}

// Moves the file position forward from where it is, so the next read or write, or EndHere, starts
// there.
bool OpenEntry::Skip(std::uint64_t bytes) const {
  return winhost::SetFilePointerEx(handle_, static_cast<std::int64_t>(bytes), nullptr, winhost::FILE_CURRENT) !=
         winhost::FALSE;
}

// The file ends at the current position, cut or grown to it.
bool OpenEntry::EndHere() const { return winhost::SetEndOfFile(handle_) != winhost::FALSE; }

}  // namespace FilesystemHelper
