#include "filesystem_helper/folder-security.h"
#include "filesystem_helper/reparse-points.h"

#include <fmt/format.h>

#include <stdexcept>

#include "common_helpers/text.h"
#include "winhost/directories.h"
#include "winhost/errors.h"
#include "winhost/file-attributes.h"
#include "winhost/file-security.h"
#include "winhost/files.h"

namespace FilesystemHelper {
namespace fs = std::filesystem;
namespace {

std::string Text(const fs::path& path) { return WStringToString(PathToWString(path)); }

[[noreturn]] void Fail(const char* what, const fs::path& path, unsigned long error) {
  throw std::runtime_error(fmt::format("{}. path={}. error={}", what, Text(path), error));
}

bool IsMissing(unsigned long error) {
  return error == winhost::ERROR_FILE_NOT_FOUND || error == winhost::ERROR_PATH_NOT_FOUND;
}

winhost::EntrySecurity SecurityOf(const fs::path& path) {
  const auto security = winhost::GetEntrySecurity(path);
  if (!security) Fail("failed to read the owner", path, winhost::GetLastError());
  return *security;
}

// The entry and, for a real folder, all it holds; a link goes as the link.
void RemoveWhole(const fs::path& path) {
  const auto attributes = winhost::GetFileAttributesW(PathToWString(path));
  if (attributes == winhost::INVALID_FILE_ATTRIBUTES) {
    if (IsMissing(winhost::GetLastError())) return;
    Fail("failed to look at an entry", path, winhost::GetLastError());
  }
  const bool folder = attributes & winhost::FILE_ATTRIBUTE_DIRECTORY;
  if (folder && !(attributes & winhost::FILE_ATTRIBUTE_REPARSE_POINT)) {
    for (const auto& entry : fs::directory_iterator(path)) RemoveWhole(entry.path());
  }
  if (!RemoveEntryItself(path, attributes)) Fail("failed to remove an entry", path, winhost::GetLastError());
}

void RemoveStandardUsersEntries(const fs::path& folder, std::vector<std::string>& removed) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    const auto security = SecurityOf(entry.path());
    if (!security.owned_by_administrator) {
      RemoveWhole(entry.path());
      removed.push_back(fmt::format("removed an entry a standard user owns. path={}. owner={}", Text(entry.path()),
                                    WStringToString(security.owner)));
    } else if (entry.is_directory() && !entry.is_symlink()) {
      RemoveStandardUsersEntries(entry.path(), removed);
    }
  }
}

}  // namespace

std::vector<std::string> SecureAdministratorsFolder(const fs::path& folder) {
  std::vector<std::string> removed;
  const auto attributes = winhost::GetFileAttributesW(PathToWString(folder));
  if (attributes == winhost::INVALID_FILE_ATTRIBUTES && !IsMissing(winhost::GetLastError())) {
    Fail("failed to look at the folder", folder, winhost::GetLastError());
  }
  if (attributes != winhost::INVALID_FILE_ATTRIBUTES) {
    const auto security = SecurityOf(folder);
    const bool real_folder = (attributes & winhost::FILE_ATTRIBUTE_DIRECTORY) &&
                             !(attributes & winhost::FILE_ATTRIBUTE_REPARSE_POINT);
    if (!real_folder || !security.owned_by_administrator) {
      RemoveWhole(folder);
      removed.push_back(fmt::format("removed what stood in the place of a folder. path={}. owner={}. link={}",
                                    Text(folder), WStringToString(security.owner),
                                    (attributes & winhost::FILE_ATTRIBUTE_REPARSE_POINT) != 0));
    }
  }
  if (!winhost::CreateDirectoryW(PathToWString(folder)) && winhost::GetLastError() != winhost::ERROR_ALREADY_EXISTS) {
    Fail("failed to create the folder", folder, winhost::GetLastError());
  }
  // The rights first: they refuse a link that took the folder's place since the look, and from
  // then on no standard user can add or swap anything below while it is walked.
  if (const auto error = winhost::SetNamedSecurityInfoW(PathToWString(folder))) {
    Fail("failed to set the folder's rights", folder, error);
  }
  RemoveStandardUsersEntries(folder, removed);
  return removed;
}

std::optional<fs::path> FindFolderOthersCouldChange(const fs::path& path, const std::wstring& account) {
  const fs::path absolute = fs::absolute(path).lexically_normal();
  for (fs::path folder = absolute.parent_path();; folder = folder.parent_path()) {
    const auto security = winhost::GetEntrySecurity(folder);
    if (!security || (!security->changeable_by.empty() && security->changeable_by != account)) return folder;
    if (folder == folder.parent_path()) return std::nullopt;
  }
}

}  // namespace FilesystemHelper
