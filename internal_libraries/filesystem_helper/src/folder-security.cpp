#include "filesystem_helper/folder-security.h"

#include <fmt/format.h>

#include <optional>
#include <stdexcept>
#include <utility>

#include "common_helpers/text.h"
#include "filesystem_helper/open-entry.h"
#include "filesystem_helper/tree-removal.h"
#include "path-text.h"
#include "winhost/errors.h"
#include "winhost/file-security.h"

namespace FilesystemHelper {
namespace fs = std::filesystem;
namespace {

// A user who keeps putting something in the folder's place cannot hold the securing for ever.
constexpr int kAttempts = 4;

[[noreturn]] void Fail(const char* what, const fs::path& path, unsigned long error) {
  throw std::runtime_error(fmt::format("{}. path={}. error={}", what, Utf8(path), error));
}

winhost::EntrySecurity SecurityOf(const OpenEntry& entry) {
  const auto security = entry.Security();
  if (!security) Fail("failed to read the owner", entry.path(), winhost::GetLastError());
  return *security;
}

// The entry and, for a real folder, all it holds; a link goes as the link.
void RemoveWhole(const OpenEntry& entry) {
  const auto left = RemoveTree(entry);
  if (!left.empty()) Fail("failed to remove an entry", left.front().path, left.front().error);
}

void RemoveStandardUsersEntries(const OpenEntry& folder, std::vector<std::string>& removed) {
  const auto names = folder.ChildNames();
  if (!names) Fail("failed to list a folder", folder.path(), winhost::GetLastError());
  for (const auto& name : *names) {
    const auto entry = folder.OpenChild(name);
    if (!entry) {
      if (winhost::GetLastError() == winhost::ERROR_FILE_NOT_FOUND) continue;
      Fail("failed to look at an entry", folder.path() / WStringToPath(name), winhost::GetLastError());
    }
    const auto security = SecurityOf(*entry);
    if (!security.owned_by_administrator) {
      RemoveWhole(*entry);
      removed.push_back(fmt::format("removed an entry a standard user owns. path={}. owner={}", Utf8(entry->path()),
                                    WStringToString(security.owner)));
    } else if (entry->IsRealFolder()) {
      RemoveStandardUsersEntries(*entry, removed);
    }
  }
}

// The first entry below `folder` a standard user owns, and its owner.
std::optional<std::pair<fs::path, std::wstring>> FindStandardUsersEntry(const OpenEntry& folder) {
  const auto names = folder.ChildNames();
  if (!names) Fail("failed to list a folder", folder.path(), winhost::GetLastError());
  for (const auto& name : *names) {
    const auto entry = folder.OpenChild(name);
    if (!entry) {
      if (winhost::GetLastError() == winhost::ERROR_FILE_NOT_FOUND) continue;
      Fail("failed to look at an entry", folder.path() / WStringToPath(name), winhost::GetLastError());
    }
    const auto security = SecurityOf(*entry);
    if (!security.owned_by_administrator) return std::pair(entry->path(), security.owner);
    if (entry->IsRealFolder()) {
      if (auto found = FindStandardUsersEntry(*entry)) return found;
    }
  }
  return std::nullopt;
}

// The walk once more, after the removals: anything of a standard user's still there (a deletion
// that did not take, an entry the walk did not see) stops the run rather than stay in the folder.
void EnsureNoStandardUsersEntryLeft(const OpenEntry& secured) {
  if (const auto left = FindStandardUsersEntry(secured)) {
    throw std::runtime_error(fmt::format("an entry a standard user owns is still in the folder. path={}. folder={}. owner={}",
                                         Utf8(left->first), Utf8(secured.path()), WStringToString(left->second)));
  }
}

struct AdministratorsFolder {
  OpenEntry folder;
  bool made;  // new, so born protected and empty
};

// The folder `name` of `parent`, a real folder the Administrators own: made with protected rights
// when missing; anything else there (a link, a folder a standard user owns) is removed with all it
// holds and the folder made anew. His folder is never adopted: a handle he holds keeps its access.
AdministratorsFolder MakeAdministratorsFolder(const OpenEntry& parent, const std::wstring& name,
                                              std::vector<std::string>& removed) {
  const fs::path path = parent.path() / WStringToPath(name);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (auto folder = parent.MakeProtectedFolder(name)) return {std::move(*folder), true};
    if (winhost::GetLastError() != winhost::ERROR_ALREADY_EXISTS) {
      Fail("failed to create the folder", path, winhost::GetLastError());
    }
    auto entry = parent.OpenChild(name);
    if (!entry) {
      if (winhost::GetLastError() == winhost::ERROR_FILE_NOT_FOUND) continue;  // gone since
      Fail("failed to look at the folder", path, winhost::GetLastError());
    }
    const auto security = SecurityOf(*entry);
    if (entry->IsRealFolder() && security.owned_by_administrator) return {std::move(*entry), false};
    RemoveWhole(*entry);
    removed.push_back(fmt::format("removed what stood in the place of a folder. path={}. owner={}. link={}",
                                  Utf8(path), WStringToString(security.owner), entry->IsLink()));
  }
  Fail("failed to create the folder", path, winhost::ERROR_ALREADY_EXISTS);
}

}  // namespace

std::vector<std::string> SecureAdministratorsFolder(const fs::path& folder) {
  const fs::path parent_path = folder.parent_path();
  fs::path link;
  const auto grandparent = OpenEntry::Open(parent_path.parent_path(), &link);
  if (!grandparent) Fail("failed to open the folder above", link.empty() ? parent_path.parent_path() : link,
                         winhost::GetLastError());
  std::vector<std::string> removed;
  const auto parent = MakeAdministratorsFolder(*grandparent, PathToWString(parent_path.filename()), removed);
  const auto secured = MakeAdministratorsFolder(parent.folder, PathToWString(folder.filename()), removed);
  if (!secured.made) {
    // The rights first: from then on no standard user can add anything below but in a folder of
    // his own, and each of those goes through the walk by handle.
    if (const auto error = secured.folder.Protect()) Fail("failed to set the folder's rights", folder, error);
    RemoveStandardUsersEntries(secured.folder, removed);
    EnsureNoStandardUsersEntryLeft(secured.folder);
  }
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
