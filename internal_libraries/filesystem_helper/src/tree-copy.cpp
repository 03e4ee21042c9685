#include "filesystem_helper/tree-copy.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "common_helpers/text.h"
#include "crypt-helper/sha256.h"
#include "winhost/errors.h"

namespace FilesystemHelper {
namespace fs = std::filesystem;
namespace {

std::error_code CopyErrorOf(winhost::DWORD error) {
  switch (error) {
    case winhost::ERROR_FILE_NOT_FOUND:
    case winhost::ERROR_PATH_NOT_FOUND: return std::make_error_code(std::errc::no_such_file_or_directory);
    case winhost::ERROR_ACCESS_DENIED: return std::make_error_code(std::errc::permission_denied);
    case winhost::ERROR_SHARING_VIOLATION: return std::make_error_code(std::errc::device_or_resource_busy);
    case winhost::ERROR_ALREADY_EXISTS:
    case winhost::ERROR_FILE_EXISTS: return std::make_error_code(std::errc::file_exists);
    default: return std::make_error_code(std::errc::io_error);
  }
}

bool IsZeros(std::string_view block) {
  return !block.empty() && block[0] == 0 && std::memcmp(block.data(), block.data() + 1, block.size() - 1) == 0;
}

// Streams `source` into `copy` block by block, hashing what it writes. A block of zeros is passed
// over rather than written, the file system filling it in (a sparse file's copy stays sparse where
// it can). Nothing, the last error set, unless the copy ends up holding every byte read.
std::optional<CopiedFile> StreamCopy(const OpenEntry& source, const OpenEntry& copy) {
  Sha256 hash;
  std::uint64_t total = 0;
  bool ends_in_gap = false;
  const bool whole = source.ReadBlocks([&](std::string_view block) {
    hash.Update(block);
    total += block.size();
    ends_in_gap = IsZeros(block);
    return ends_in_gap ? copy.Skip(block.size()) : copy.Write(block);
  });
  if (!whole || (ends_in_gap && !copy.EndHere())) return std::nullopt;
  const auto size = copy.Size();
  if (!size) return std::nullopt;
  if (*size != total) {
    winhost::SetLastError(winhost::ERROR_WRITE_FAULT);
    return std::nullopt;
  }
  return CopiedFile{total, hash.HexDigest()};
}

class TreeCopy {
 public:
  TreeCopy(const CopyRules& rules, std::error_code& error) : rules_(rules), error_(error) {}

  bool IsLeftOut(const OpenEntry& entry) const { return rules_.leave_out && rules_.leave_out(entry); }

  // Whether the copy may read `entry` (found at `path`): no link, accepted by the rules.
  bool MayRead(const OpenEntry& entry) {
    if (entry.IsLink()) return Refuse(entry.path(), entry.path());
    if (!rules_.accept || rules_.accept(entry)) return true;
    error_ = std::make_error_code(std::errc::operation_not_permitted);
    return false;
  }

  bool Refuse(const fs::path& path, const fs::path& link) {
    rules_.refuse_link(path, link);
    error_ = std::make_error_code(std::errc::operation_not_permitted);
    return false;
  }

  void Fail() { error_ = CopyErrorOf(winhost::GetLastError()); }

  // The folder at `path`, made where missing, each folder on the way opened or made relative to
  // the one before, none a link.
  std::optional<OpenEntry> OpenOrMakeFolder(const fs::path& path, const fs::path& target) {
    fs::path link;
    auto folder = OpenEntry::OpenFolder(path, &link);
    if (!link.empty()) {
      Refuse(target, link);
      return std::nullopt;
    }
    if (folder) return folder;
    const auto error = winhost::GetLastError();
    if ((error != winhost::ERROR_FILE_NOT_FOUND && error != winhost::ERROR_PATH_NOT_FOUND) ||
        path.parent_path() == path) {
      Fail();
      return std::nullopt;
    }
    const auto parent = OpenOrMakeFolder(path.parent_path(), target);
    return parent ? FolderIn(*parent, PathToWString(path.filename()), target) : std::nullopt;
  }

  // The folder `name` of `parent`, made when missing.
  std::optional<OpenEntry> FolderIn(const OpenEntry& parent, const std::wstring& name, const fs::path& target) {
    auto folder = parent.MakeFolder(name);
    if (!folder && winhost::GetLastError() == winhost::ERROR_ALREADY_EXISTS) folder = parent.OpenChild(name);
    if (!folder) {
      Fail();
      return std::nullopt;
    }
    if (folder->IsLink()) {
      Refuse(target, folder->path());
      return std::nullopt;
    }
    if (!folder->IsRealFolder()) {
      error_ = std::make_error_code(std::errc::not_a_directory);
      return std::nullopt;
    }
    return folder;
  }

  void Copy(const OpenEntry& source, const OpenEntry& target_folder, const std::wstring& name) {
    if (source.IsRealFolder()) {
      if (auto folder = FolderIn(target_folder, name, target_folder.path() / WStringToPath(name))) {
        CopyContents(source, *folder);
      }
    } else {
      CopyFile(source, target_folder, name);
    }
  }

 private:
  void CopyContents(const OpenEntry& source, const OpenEntry& target) {
    const auto names = source.ChildNames();
    if (!names) return Fail();
    for (const auto& name : *names) {
      const auto entry = source.OpenChild(name);
      if (!entry) {
        Fail();
      } else if (!IsLeftOut(*entry) && MayRead(*entry)) {
        Copy(*entry, target, name);
      }
    }
  }

  // Something at the name already is never overwritten.
  void CopyFile(const OpenEntry& source, const OpenEntry& target_folder, const std::wstring& name) {
    if (auto there = target_folder.OpenChild(name)) {
      if (there->IsLink()) Refuse(there->path(), there->path());
      return;
    }
    if (winhost::GetLastError() != winhost::ERROR_FILE_NOT_FOUND) return Fail();
    // A copy cut short (a full disk, a kill) leaves no part of a file under the real name, which
    // a later run would take for the whole file and never copy again.
    const std::wstring passing = PathToWString(PassingName(WStringToPath(name)));
    if (auto left = target_folder.OpenChild(passing); left && !left->IsRealFolder()) left->Remove();
    const auto copy = target_folder.MakeFile(passing);
    if (!copy) return Fail();
    const auto copied = StreamCopy(source, *copy);
    if (copied && rules_.before_naming && !rules_.before_naming(source, *copied)) {
      error_ = std::make_error_code(std::errc::operation_canceled);
      copy->Remove();
      return;
    }
    if (copied && copy->Rename(target_folder, name)) {
      if (rules_.after_naming) rules_.after_naming(source, *copied);
      return;
    }
    if (winhost::GetLastError() != winhost::ERROR_ALREADY_EXISTS) Fail();  // made meanwhile: kept
    copy->Remove();
  }

  const CopyRules& rules_;
  std::error_code& error_;
};

}  // namespace

fs::path PassingName(const fs::path& target) { return fs::path(target) += ".copying"; }

bool CopyWithoutOverwriting(const fs::path& source, const fs::path& target, const CopyRules& rules,
                            std::error_code& error) {
  error.clear();
  TreeCopy copy(rules, error);
  // Both sides before anything is made: a refused copy leaves no folder in a link's target.
  fs::path link;
  const auto from = OpenEntry::Open(source, &link);
  if (!link.empty()) return copy.Refuse(source, link);
  if (!from) {
    copy.Fail();
    return false;
  }
  if (copy.IsLeftOut(*from)) return true;
  if (!copy.MayRead(*from)) return false;
  const auto target_folder = copy.OpenOrMakeFolder(target.parent_path(), target);
  if (!target_folder) return false;
  copy.Copy(*from, *target_folder, PathToWString(target.filename()));
  return !error;
}

}  // namespace FilesystemHelper
