#include "filesystem_helper/folder-security.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <utility>

#include "common_helpers/text.h"
#include "common_helpers/uuid.h"
#include "common_helpers/windows-path.h"
#include "filesystem_helper/open-entry.h"
#include "filesystem_helper/tree-removal.h"
#include "path-text.h"
#include "winhost/errors.h"
#include "winhost/file-security.h"

namespace FilesystemHelper {
namespace fs = std::filesystem;

SecuringError::SecuringError(const std::string& what, fs::path entry, winhost::DWORD error, bool link)
    : std::runtime_error(what), entry(std::move(entry)), error(error), link(link) {}

namespace {

// A user who keeps putting something in the folder's place cannot hold the securing for ever.
constexpr int kAttempts = 4;

[[noreturn]] void Fail(const char* what, const fs::path& path, unsigned long error, bool link = false) {
  throw SecuringError(fmt::format("{}. path={}. error={}", what, Utf8(path), error), path,
                      static_cast<winhost::DWORD>(error), link);
}

winhost::EntrySecurity SecurityOf(const OpenEntry& entry) {
  const auto security = entry.Security();
  if (!security) Fail("failed to read the owner", entry.path(), winhost::GetLastError());
  return *security;
}

// The entry and, for a real folder, all it holds; a link goes as the link. Each folder (his: no
// other reaches here) is protected before it is emptied, so that one left by a stop is no longer
// his to add to; a folder that cannot be protected is still removed.
void RemoveWhole(const OpenEntry& entry) {
  const auto left = RemoveTree(entry, [](const OpenEntry& folder) { folder.Protect(); });
  if (!left.empty()) Fail("failed to remove an entry", left.front().path, left.front().error);
}

// The product makes no link below its folder: whoever owns one there, it goes as the link.
bool MustGo(const OpenEntry& entry, const winhost::EntrySecurity& security) {
  return !security.owned_by_administrator || entry.IsLink();
}

std::string RemovalLine(const OpenEntry& entry, const winhost::EntrySecurity& security) {
  const char* what = security.owned_by_administrator ? "removed a link" : "removed an entry a standard user owns";
  return fmt::format("{}. path={}. owner={}", what, Utf8(entry.path()), WStringToString(security.owner));
}

// Calls `visit` with each entry of `folder`, opened itself below the folder's handle, and its
// security, until `visit` returns true; an entry gone meanwhile is passed over.
template <typename Visit>
void VisitEntries(const OpenEntry& folder, const Visit& visit) {
  const auto names = folder.ChildNames();
  if (!names) Fail("failed to list a folder", folder.path(), winhost::GetLastError());
  for (const auto& name : *names) {
    const auto entry = folder.OpenChild(name);
    if (!entry) {
      if (winhost::GetLastError() == winhost::ERROR_FILE_NOT_FOUND) continue;
      Fail("failed to look at an entry", folder.path() / WStringToPath(name), winhost::GetLastError());
    }
    if (visit(*entry, SecurityOf(*entry))) return;
  }
}

void RemoveStandardUsersEntries(const OpenEntry& folder, std::vector<std::string>& removed) {
  VisitEntries(folder, [&](const OpenEntry& entry, const winhost::EntrySecurity& security) {
    if (MustGo(entry, security)) {
      RemoveWhole(entry);
      removed.push_back(RemovalLine(entry, security));
    } else if (entry.IsRealFolder()) {
      RemoveStandardUsersEntries(entry, removed);
    }
    return false;
  });
}

// The first entry below `folder` a standard user owns, and its owner.
std::optional<std::pair<fs::path, std::wstring>> FindStandardUsersEntry(const OpenEntry& folder) {
  std::optional<std::pair<fs::path, std::wstring>> found;
  VisitEntries(folder, [&](const OpenEntry& entry, const winhost::EntrySecurity& security) {
    if (!security.owned_by_administrator) {
      found.emplace(entry.path(), security.owner);
    } else if (entry.IsRealFolder()) {
      found = FindStandardUsersEntry(entry);
    }
    return found.has_value();
  });
  return found;
}

// The walk once more, after the removals: anything of a standard user's still there (a deletion
// that did not take, an entry the walk did not see) stops the run rather than stay in the folder.
void EnsureNoStandardUsersEntryLeft(const OpenEntry& secured) {
  if (const auto left = FindStandardUsersEntry(secured)) {
    // No Windows code: every call went through, and yet his entry is there (a mark he cleared).
    throw SecuringError(fmt::format("an entry a standard user owns is still in the folder. path={}. folder={}. owner={}",
                                    Utf8(left->first), Utf8(secured.path()), WStringToString(left->second)),
                        left->first, winhost::ERROR_SUCCESS, false);
  }
}

struct AdministratorsFolder {
  OpenEntry folder;
  bool made;  // new, so born protected and empty
};

// An entry of a standard user's folder held so that no one else renames, deletes or writes it.
struct TakenEntry {
  std::wstring name;
  OpenEntry entry;
  winhost::EntrySecurity security;
  bool moved = false;
};

bool IsAdministratorsRealEntry(const TakenEntry& taken) {
  return taken.security.owned_by_administrator && !taken.entry.IsLink();
}

// Everything `folder` holds, each entry taken before any is moved or removed: one held open by a
// program stops the securing while nothing has changed yet.
std::vector<TakenEntry> TakeEntries(const OpenEntry& folder) {
  const auto names = folder.ChildNames();
  if (!names) Fail("failed to list a folder", folder.path(), winhost::GetLastError());
  std::vector<TakenEntry> taken;
  for (const auto& name : *names) {
    auto entry = folder.OpenChildToTake(name);
    if (!entry) {
      if (winhost::GetLastError() == winhost::ERROR_FILE_NOT_FOUND) continue;
      Fail("failed to take over an entry", folder.path() / WStringToPath(name), winhost::GetLastError());
    }
    auto security = SecurityOf(*entry);
    taken.push_back({name, std::move(*entry), std::move(security)});
  }
  return taken;
}

// A new protected folder beside `name` in `parent`, under a name no one knew before.
OpenEntry MakeFreshFolder(const OpenEntry& parent, const std::wstring& name) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (auto folder = parent.MakeProtectedFolder(name + L"." + GenerateUuid())) return std::move(*folder);
    if (winhost::GetLastError() != winhost::ERROR_ALREADY_EXISTS) break;
  }
  Fail("failed to create the folder", parent.path() / WStringToPath(name), winhost::GetLastError());
}

// Empties his folder: the Administrators' real entries into `fresh` through their own handles
// (what he owns inside them is left to the securing of the folder below), the rest through the
// walker; then removes it. He may keep adding meanwhile, or move the Administrators' entries of
// another folder of his in: each round takes what is there, until the folder goes.
void EmptyAndRemove(const OpenEntry& his, const OpenEntry& fresh, std::vector<TakenEntry>& taken,
                    std::vector<std::string>& lines) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    auto round = TakeEntries(his);
    for (auto& entry : round) {
      if (IsAdministratorsRealEntry(entry)) {
        if (!entry.entry.Rename(fresh, entry.name)) {
          Fail("failed to move an entry", entry.entry.path(), winhost::GetLastError());
        }
        entry.moved = true;
        lines.push_back(fmt::format("moved an entry the Administrators own out of a folder a standard user owns. "
                                    "path={}",
                                    Utf8(entry.entry.path())));
      } else {
        RemoveWhole(entry.entry);
        lines.push_back(RemovalLine(entry.entry, entry.security));
      }
      taken.push_back(std::move(entry));
    }
    if (his.Remove()) return;
    if (winhost::GetLastError() != winhost::ERROR_DIR_NOT_EMPTY) {
      Fail("failed to remove a folder a standard user owns", his.path(), winhost::GetLastError());
    }
  }
  Fail("failed to remove a folder a standard user owns", his.path(), winhost::ERROR_DIR_NOT_EMPTY);
}

// After a failure: the moved entries back where they stood, so that nothing is lost in a folder
// of a fresh name; what cannot go back stays there.
void MoveBack(const std::vector<TakenEntry>& taken, const OpenEntry& his, const OpenEntry& fresh) {
  for (const auto& entry : taken) {
    if (entry.moved) entry.entry.Rename(his, entry.name);
  }
  fresh.Remove();
}

// What stands at `name` in `parent` after his folder went: nothing, or a link or file (removed),
// or a folder he made anew (returned, to be emptied in turn).
std::optional<OpenEntry> WhatCameBack(const OpenEntry& parent, const std::wstring& name,
                                      std::vector<std::string>& lines) {
  auto entry = parent.OpenChild(name);
  if (!entry) {
    if (winhost::GetLastError() == winhost::ERROR_FILE_NOT_FOUND) return std::nullopt;
    Fail("failed to look at the folder", parent.path() / WStringToPath(name), winhost::GetLastError());
  }
  const auto security = SecurityOf(*entry);
  if (entry->IsRealFolder()) {
    if (security.owned_by_administrator) {
      Fail("failed to rename the folder into place", entry->path(), winhost::ERROR_ALREADY_EXISTS);
    }
    return entry;
  }
  RemoveWhole(*entry);
  lines.push_back(RemovalLine(*entry, security));
  return std::nullopt;
}

// The new folder opened again by the name it took, so that what is reached through it is named
// after it: protected in a folder only administrators may rename in, no one could have swapped it.
OpenEntry InPlace(const OpenEntry& parent, const std::wstring& name) {
  auto folder = parent.OpenChild(name);
  if (!folder) Fail("failed to look at the folder", parent.path() / WStringToPath(name), winhost::GetLastError());
  const auto security = SecurityOf(*folder);
  if (!folder->IsRealFolder() || !security.owned_by_administrator || !security.protected_rights) {
    Fail("failed to rename the folder into place", folder->path(), winhost::ERROR_ACCESS_DENIED, folder->IsLink());
  }
  return std::move(*folder);
}

// His folder `name` of `parent` replaced by a protected one of the Administrators holding their
// entries of his.
AdministratorsFolder TakeFolderOver(const OpenEntry& parent, const std::wstring& name, OpenEntry first,
                                    const winhost::EntrySecurity& security, std::vector<std::string>& lines) {
  const fs::path path = parent.path() / WStringToPath(name);
  auto fresh = MakeFreshFolder(parent, name);
  bool moved = false;
  std::optional<OpenEntry> his = std::move(first);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (his) {
      // Held until his folder is gone; the handles then close, as a folder holding an entry held
      // open cannot be renamed.
      std::vector<TakenEntry> taken;
      try {
        EmptyAndRemove(*his, fresh, taken, lines);
      } catch (const SecuringError&) {
        MoveBack(taken, *his, fresh);
        throw;
      }
      moved = moved || std::ranges::any_of(taken, &TakenEntry::moved);
      lines.push_back(fmt::format("replaced a folder a standard user owns. path={}. owner={}", Utf8(path),
                                  WStringToString(security.owner)));
    }
    if (fresh.Rename(parent, name)) return {InPlace(parent, name), !moved};
    if (winhost::GetLastError() != winhost::ERROR_ALREADY_EXISTS) break;
    his = WhatCameBack(parent, name, lines);  // he made it again meanwhile
  }
  // The Administrators' entries stay in the new folder, which the stop names.
  Fail("failed to rename the folder into place", fresh.path(), winhost::GetLastError());
}

// The folder `name` of `parent`, a real folder the Administrators own: made with protected rights
// when missing; a link or file there is removed and the folder made anew; a folder a standard user
// owns is taken over. His folder is never adopted: a handle he holds keeps its access.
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
    if (entry->IsRealFolder()) return TakeFolderOver(parent, name, std::move(*entry), security, removed);
    RemoveWhole(*entry);
    removed.push_back(fmt::format("removed what stood in the place of a folder. path={}. owner={}. link={}",
                                  Utf8(path), WStringToString(security.owner), entry->IsLink()));
  }
  Fail("failed to create the folder", path, winhost::ERROR_ALREADY_EXISTS);
}

bool OtherUserMayChange(const winhost::EntrySecurity& security, const std::wstring& account) {
  return !security.changeable_by.empty() && security.changeable_by != account;
}

// The first folder on the way to `path` another user may rename or replace, or whose rights
// cannot be read. With `creating`, also one every user may create in, whatever it holds now: an
// Administrators' file there may go before the restart (its program removes it), and once the
// folder is empty any user may make it a mount point.
std::optional<fs::path> FindFolderOnTheWay(const fs::path& path, const std::wstring& account, bool creating) {
  const fs::path absolute = fs::absolute(path).lexically_normal();
  for (fs::path folder = absolute.parent_path();; folder = folder.parent_path()) {
    const auto security = winhost::GetEntrySecurity(folder);
    if (!security || OtherUserMayChange(*security, account)) return folder;
    if (creating && security->users_may_create) return folder;
    if (folder == folder.parent_path()) return std::nullopt;
  }
}

// A company folder of the Administrators' that holds nothing but the product's folder gets the
// rights one made new has: a run after any kill then leaves it as an uninterrupted run does. One
// that holds other products' folders keeps its rights, and theirs.
void ProtectWhenOnlyTheProducts(const OpenEntry& company, const std::wstring& product) {
  const auto names = company.ChildNames();
  if (!names) Fail("failed to list a folder", company.path(), winhost::GetLastError());
  // Windows folds letter case in names: "GEARWISE" is the product's folder.
  const auto folded_product = FoldWindowsCase(product);
  if (!std::ranges::all_of(*names, [&](const std::wstring& name) { return FoldWindowsCase(name) == folded_product; })) {
    return;
  }
  if (const auto error = company.Protect()) Fail("failed to set the folder's rights", company.path(), error);
}

}  // namespace

std::vector<std::string> SecureAdministratorsFolder(const fs::path& folder) {
  const fs::path parent_path = folder.parent_path();
  std::vector<std::string> removed;
  // The stop names the folder being secured along with the entry.
  const auto securing = [](const fs::path& secured, const auto& step) {
    try {
      return step();
    } catch (SecuringError& error) {
      error.folder = secured;
      throw;
    }
  };
  const auto parent = securing(parent_path, [&] {
    fs::path link;
    const auto grandparent = OpenEntry::Open(parent_path.parent_path(), &link);
    if (!grandparent) {
      Fail("failed to open the folder above", link.empty() ? parent_path.parent_path() : link,
           winhost::GetLastError(), !link.empty());
    }
    auto made = MakeAdministratorsFolder(*grandparent, PathToWString(parent_path.filename()), removed);
    if (!made.made) ProtectWhenOnlyTheProducts(made.folder, PathToWString(folder.filename()));
    return made;
  });
  securing(folder, [&] {
    const auto secured = MakeAdministratorsFolder(parent.folder, PathToWString(folder.filename()), removed);
    if (!secured.made) {
      // The rights first: from then on no standard user can add anything below but in a folder of
      // his own, and each of those goes through the walk by handle.
      if (const auto error = secured.folder.Protect()) Fail("failed to set the folder's rights", folder, error);
      RemoveStandardUsersEntries(secured.folder, removed);
      EnsureNoStandardUsersEntryLeft(secured.folder);
    }
  });
  return removed;
}

std::optional<fs::path> FindFolderOthersCouldChange(const fs::path& path, const std::wstring& account) {
  return FindFolderOnTheWay(path, account, false);
}

std::optional<fs::path> FindFolderOthersCouldAim(const fs::path& path, const std::wstring& account) {
  return FindFolderOnTheWay(path, account, true);
}

}  // namespace FilesystemHelper
