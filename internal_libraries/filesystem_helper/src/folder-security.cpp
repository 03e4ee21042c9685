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

std::string InThePlaceLine(const fs::path& path, const winhost::EntrySecurity& security, bool link) {
  return fmt::format("removed what stood in the place of a folder. path={}. owner={}. link={}", Utf8(path),
                     WStringToString(security.owner), link);
}

std::string RemovalLine(const OpenEntry& entry, const winhost::EntrySecurity& security) {
  const char* what = security.owned_by_administrator ? "removed a link" : "removed an entry a standard user owns";
  return fmt::format("{}. path={}. owner={}", what, Utf8(entry.path()), WStringToString(security.owner));
}

// Calls `visit` with each entry of `folder`, opened itself below the folder's handle (the visit may
// take the handle), and its security, until `visit` returns true; an entry gone meanwhile is
// passed over.
template <typename Visit>
void VisitEntries(const OpenEntry& folder, const Visit& visit) {
  const auto names = folder.ChildNames();
  if (!names) Fail("failed to list a folder", folder.path(), winhost::GetLastError());
  for (const auto& name : *names) {
    auto entry = folder.OpenChild(name);
    if (!entry) {
      if (winhost::GetLastError() == winhost::ERROR_FILE_NOT_FOUND) continue;
      Fail("failed to look at an entry", folder.path() / WStringToPath(name), winhost::GetLastError());
    }
    if (visit(*entry, SecurityOf(*entry))) return;
  }
}

// The first entry below `folder` that `matches` (a real folder that does not is searched in
// turn), and its owner.
template <typename Matches>
std::optional<std::pair<fs::path, std::wstring>> FindEntry(const OpenEntry& folder, const Matches& matches) {
  std::optional<std::pair<fs::path, std::wstring>> found;
  VisitEntries(folder, [&](const OpenEntry& entry, const winhost::EntrySecurity& security) {
    if (matches(entry, security)) {
      found.emplace(entry.path(), security.owner);
    } else if (entry.IsRealFolder()) {
      found = FindEntry(entry, matches);
    }
    return found.has_value();
  });
  return found;
}

std::optional<std::pair<fs::path, std::wstring>> FindStandardUsersEntry(const OpenEntry& folder) {
  return FindEntry(folder, [](const OpenEntry&, const winhost::EntrySecurity& security) {
    return !security.owned_by_administrator;
  });
}

bool IsAdministratorsRealEntry(const OpenEntry& entry, const winhost::EntrySecurity& security) {
  return security.owned_by_administrator && !entry.IsLink();
}

// Removes what he owns in his folder `folder`, then the folder; false, with the rest left, once
// an entry of the Administrators' is met (he may have moved one in since it was looked at) or
// the folder cannot go.
bool RemoveWhenAllHis(const OpenEntry& folder) {
  // Protected first, so that a stop leaves no folder of his to add to in the protected folder.
  folder.Protect();
  bool all_his = true;
  VisitEntries(folder, [&](const OpenEntry& entry, const winhost::EntrySecurity& security) {
    if (IsAdministratorsRealEntry(entry, security)) {
      all_his = false;
    } else if (entry.IsRealFolder()) {
      all_his = RemoveWhenAllHis(entry);
    } else {
      RemoveWhole(entry);
    }
    return !all_his;
  });
  return all_his && folder.Remove();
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

// An entry held so that no one else renames, deletes or writes it.
struct TakenEntry {
  std::wstring name;
  OpenEntry entry;
  winhost::EntrySecurity security;
};

// Everything `folder` holds, each entry taken before any is moved: one held open by a program
// stops the securing while nothing of that folder has moved yet.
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

// Every entry of `from`, as it is, into `to` through its own handle; one whose name `to` already
// holds (he made it meanwhile) goes beside it under a fresh name. The handles close on return: a
// folder holding an entry held open cannot be renamed.
void MoveEntries(const OpenEntry& from, const OpenEntry& to, std::vector<std::string>& lines) {
  for (const auto& taken : TakeEntries(from)) {
    std::wstring name = taken.name;
    bool moved = taken.entry.Rename(to, name);
    if (!moved && winhost::GetLastError() == winhost::ERROR_ALREADY_EXISTS) {
      name += L"." + GenerateUuid();
      moved = taken.entry.Rename(to, name);
    }
    if (!moved) Fail("failed to move an entry", taken.entry.path(), winhost::GetLastError());
    lines.push_back(fmt::format("moved an entry. path={}. to={}. owner={}", Utf8(taken.entry.path()),
                                Utf8(to.path() / WStringToPath(name)), WStringToString(taken.security.owner)));
  }
}

// Removes the emptied folder `folder`; false when something was made in it meanwhile.
bool RemoveEmptied(const OpenEntry& folder) {
  if (folder.Remove()) return true;
  if (winhost::GetLastError() != winhost::ERROR_DIR_NOT_EMPTY) {
    Fail("failed to remove an emptied folder", folder.path(), winhost::GetLastError());
  }
  return false;
}

// A takeover writes where it is going before anything moves: a protected folder of the
// Administrators' named "<name>.takeover-<uuid>" beside his folder `name`, holding the new folder
// (kNewFolder) into which his entries move and which finally takes his folder's name. No standard
// user can make, change or remove such a folder, so a run killed or stopped at any step leaves it
// for the next run, which finishes it before it looks at `name`.
constexpr wchar_t kTakeoverMark[] = L".takeover-";
constexpr wchar_t kNewFolder[] = L"folder";

// What a takeover folder's name says: the folder it is taking over and its id.
struct TakeoverName {
  std::wstring target;
  std::wstring id;
};

// Nothing for a name that is not a takeover folder's.
std::optional<TakeoverName> ParseTakeoverName(const std::wstring& name) {
  const auto mark = name.rfind(kTakeoverMark);
  if (mark == std::wstring::npos || mark == 0) return std::nullopt;
  return TakeoverName{name.substr(0, mark), name.substr(mark + std::size(kTakeoverMark) - 1)};
}

// Below the secured folder the walk protects folders of his before it empties them, and takes a
// folder of his over under his own name: either may leave a protected Administrators' folder he
// named "<name>.takeover-<id>". So each takeover the walk starts is first recorded directly in the
// secured folder, where no standard user may create anything: a file "<id>.takeover" of the
// Administrators' holding the takeover folder's path, removed once that folder is gone. Only a
// folder so recorded, at that path, is finished as a takeover.
// Above the secured folder (the company and product folders) no folder of his is ever protected,
// so there a protected Administrators' folder of that name can only be a takeover's.
class TakeoverRecord {
 public:
  explicit TakeoverRecord(const OpenEntry& secured) : secured_(secured) {}

  // Recorded before the takeover folder `path` is made.
  void Add(const std::wstring& id, const fs::path& path) const {
    const auto mark = secured_.MakeFile(MarkName(id));
    if (!mark || !mark->Write(Utf8(path))) {
      Fail("failed to record a takeover", secured_.path() / WStringToPath(MarkName(id)), winhost::GetLastError());
    }
  }

  bool Holds(const std::wstring& id, const fs::path& path) const {
    const fs::path mark_path = secured_.path() / WStringToPath(MarkName(id));
    const auto mark = secured_.OpenChildToTake(MarkName(id));
    if (!mark) {
      if (winhost::GetLastError() == winhost::ERROR_FILE_NOT_FOUND) return false;
      Fail("failed to read the record of a takeover", mark_path, winhost::GetLastError());
    }
    if (mark->IsLink() || mark->IsRealFolder() || !SecurityOf(*mark).owned_by_administrator) return false;
    const auto text = mark->Read();
    if (!text) Fail("failed to read the record of a takeover", mark_path, winhost::GetLastError());
    return *text == Utf8(path);
  }

  // Once the takeover folder is gone.
  void Remove(const std::wstring& id) const {
    const auto mark = secured_.OpenChild(MarkName(id));
    if (mark && !mark->Remove()) {
      Fail("failed to remove the record of a takeover", mark->path(), winhost::GetLastError());
    }
  }

  // Once the walk is through: every takeover it met is finished, and a mark a kill left between
  // its making and its folder's (or after its folder went) names nothing. Another file of the
  // Administrators' under such a name is not a mark and stays.
  void Clear() const {
    const auto names = secured_.ChildNames();
    if (!names) Fail("failed to list a folder", secured_.path(), winhost::GetLastError());
    for (const auto& name : *names) {
      if (!name.ends_with(kMarkSuffix)) continue;
      const auto mark = secured_.OpenChildToTake(name);
      if (mark && IsMark(*mark, name.substr(0, name.size() - std::size(kMarkSuffix) + 1))) mark->Remove();
    }
  }

 private:
  // A mark as Add writes it: an Administrators' file named after a takeover's id, holding the path
  // of a takeover folder of that id below the secured folder.
  bool IsMark(const OpenEntry& mark, const std::wstring& id) const {
    if (!IsUuid(id) || mark.IsLink() || mark.IsRealFolder() || !SecurityOf(mark).owned_by_administrator) return false;
    const auto text = mark.Read();
    return text && text->starts_with(Utf8(secured_.path() / "")) &&
           text->ends_with(WStringToString(kTakeoverMark + id));
  }

  static constexpr wchar_t kMarkSuffix[] = L".takeover";
  static std::wstring MarkName(const std::wstring& id) { return id + kMarkSuffix; }

  const OpenEntry& secured_;
};

// Finishes the takeover of the folder `name` of `parent` that `takeover` records: what its new
// folder holds goes to its path, what he made there meanwhile into it first (the same names
// aside), then the takeover folder goes. Each step moves data one way only, so a kill anywhere
// leaves what this finishes again. A stop names the takeover folder.
void FinishTakeover(const OpenEntry& parent, const std::wstring& name, const OpenEntry& takeover,
                    std::vector<std::string>& lines) {
  const fs::path path = parent.path() / WStringToPath(name);
  try {
    for (int attempt = 0;; ++attempt) {
      const auto moving = takeover.OpenChild(kNewFolder);
      if (!moving) {
        if (winhost::GetLastError() != winhost::ERROR_FILE_NOT_FOUND) {
          Fail("failed to look at the folder", takeover.path() / kNewFolder, winhost::GetLastError());
        }
        break;  // in place
      }
      if (attempt == kAttempts) {  // he keeps putting something in its place
        Fail("failed to rename the folder into place", moving->path(), winhost::ERROR_ALREADY_EXISTS);
      }
      const auto there = parent.OpenChild(name);
      if (!there) {
        if (winhost::GetLastError() != winhost::ERROR_FILE_NOT_FOUND) {
          Fail("failed to look at the folder", path, winhost::GetLastError());
        }
        if (moving->Rename(parent, name) || winhost::GetLastError() == winhost::ERROR_ALREADY_EXISTS) continue;
        Fail("failed to rename the folder into place", moving->path(), winhost::GetLastError());
      }
      const auto security = SecurityOf(*there);
      if (!there->IsRealFolder()) {
        RemoveWhole(*there);
        lines.push_back(InThePlaceLine(path, security, there->IsLink()));
      } else if (security.owned_by_administrator) {  // already in place (taken over twice)
        MoveEntries(*moving, *there, lines);
        RemoveEmptied(*moving);
      } else {
        MoveEntries(*there, *moving, lines);
        if (RemoveEmptied(*there)) {
          lines.push_back(fmt::format("replaced a folder a standard user owns. path={}. owner={}", Utf8(path),
                                      WStringToString(security.owner)));
        }
      }
    }  // each handle closes before the next step uses its name
    if (!takeover.Remove()) Fail("failed to remove the takeover folder", takeover.path(), winhost::GetLastError());
  } catch (SecuringError& error) {
    error.folder = takeover.path();
    throw;
  }
}

// Finishes every takeover of a folder of `parent` (of the folder `only`, when given) that an
// earlier run left. Below the secured folder only those in `record` count.
void FinishTakeovers(const OpenEntry& parent, const std::optional<std::wstring>& only, const TakeoverRecord* record,
                     std::vector<std::string>& lines) {
  const auto names = parent.ChildNames();
  if (!names) Fail("failed to list a folder", parent.path(), winhost::GetLastError());
  for (const auto& name : *names) {
    const auto parsed = ParseTakeoverName(name);
    if (!parsed || (only && parsed->target != *only)) continue;
    const auto takeover = parent.OpenChild(name);
    if (!takeover) {
      if (winhost::GetLastError() == winhost::ERROR_FILE_NOT_FOUND) continue;
      Fail("failed to look at an entry", parent.path() / WStringToPath(name), winhost::GetLastError());
    }
    const auto security = SecurityOf(*takeover);
    // One a standard user made under such a name is his like any other.
    if (!takeover->IsRealFolder() || !security.owned_by_administrator || !security.protected_rights) continue;
    if (record && !record->Holds(parsed->id, takeover->path())) continue;
    FinishTakeover(parent, parsed->target, *takeover, lines);
    if (record) record->Remove(parsed->id);
  }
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

// His folder `name` of `parent` replaced by a protected one of the Administrators holding every
// entry of his, as it is (an Administrators' entry may stand at any depth below a folder of his).
// The caller holds no handle on his folder.
OpenEntry TakeFolderOver(const OpenEntry& parent, const std::wstring& name, const TakeoverRecord* record,
                         std::vector<std::string>& lines) {
  std::optional<OpenEntry> takeover;
  std::wstring id;
  for (int attempt = 0; attempt < kAttempts && !takeover; ++attempt) {
    id = GenerateUuid();
    const std::wstring takeover_name = name + kTakeoverMark + id;
    if (record) record->Add(id, parent.path() / WStringToPath(takeover_name));
    takeover = parent.MakeProtectedFolder(takeover_name);
    if (!takeover && winhost::GetLastError() != winhost::ERROR_ALREADY_EXISTS) break;
  }
  if (!takeover) {
    Fail("failed to create the takeover folder", parent.path() / WStringToPath(name), winhost::GetLastError());
  }
  if (!takeover->MakeProtectedFolder(kNewFolder)) {
    Fail("failed to create the folder", takeover->path() / kNewFolder, winhost::GetLastError());
  }
  FinishTakeover(parent, name, *takeover, lines);
  if (record) record->Remove(id);
  return InPlace(parent, name);
}

// Below the secured folder: every link and every entry a standard user owns goes, but a folder of
// his that holds an Administrators' entry at any depth is taken over, so that theirs keep their
// paths; nothing of such a folder is deleted before it is the Administrators'.
void RemoveStandardUsersEntries(const OpenEntry& folder, const TakeoverRecord& record,
                                std::vector<std::string>& lines) {
  FinishTakeovers(folder, std::nullopt, &record, lines);
  VisitEntries(folder, [&](OpenEntry& entry, const winhost::EntrySecurity& security) {
    const bool his_folder = !security.owned_by_administrator && entry.IsRealFolder();
    if (his_folder && (FindEntry(entry, IsAdministratorsRealEntry) || !RemoveWhenAllHis(entry))) {
      const auto name = PathToWString(entry.path().filename());
      {
        const OpenEntry his = std::move(entry);  // closed before his folder gives way
      }
      RemoveStandardUsersEntries(TakeFolderOver(folder, name, &record, lines), record, lines);
    } else if (his_folder || MustGo(entry, security)) {
      if (!his_folder) RemoveWhole(entry);
      lines.push_back(RemovalLine(entry, security));
    } else if (entry.IsRealFolder()) {
      RemoveStandardUsersEntries(entry, record, lines);
    }
    return false;
  });
}

// The folder `name` of `parent`, a real folder the Administrators own: made with protected rights
// when missing; a link or file there is removed and the folder made anew; a folder a standard user
// owns is taken over. His folder is never adopted: a handle he holds keeps its access.
AdministratorsFolder MakeAdministratorsFolder(const OpenEntry& parent, const std::wstring& name,
                                              std::vector<std::string>& removed) {
  const fs::path path = parent.path() / WStringToPath(name);
  FinishTakeovers(parent, name, nullptr, removed);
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
    if (entry->IsRealFolder()) {
      entry.reset();
      return {TakeFolderOver(parent, name, nullptr, removed), false};
    }
    RemoveWhole(*entry);
    removed.push_back(InThePlaceLine(path, security, entry->IsLink()));
  }
  Fail("failed to create the folder", path, winhost::ERROR_ALREADY_EXISTS);
}

bool OtherUserMayChange(const winhost::EntrySecurity& security, const std::wstring& account) {
  return !security.changeable_by.empty() && security.changeable_by != account;
}

// A protected folder of the Administrators' that no standard user may remove, rename or empty: a
// folder holding it stays as it is until the restart, whoever may create in it.
bool StaysUntilTheRestart(const std::optional<winhost::EntrySecurity>& security) {
  return security && security->exists && security->owned_by_administrator && security->protected_rights &&
         security->changeable_by.empty();
}

// The first folder on the way to `path` another user may rename or replace, or whose rights
// cannot be read. With `creating`, also one every user may create in, unless what it holds on the
// way is a protected folder of the Administrators' (as the product's own company folder in
// ProgramData): an Administrators' file there may go before the restart (its program removes
// it), and once the folder is empty any user may make it a mount point.
std::optional<FolderOnTheWay> FindFolderOnTheWay(const fs::path& path, const std::wstring& account, bool creating) {
  const fs::path absolute = fs::absolute(path).lexically_normal();
  auto below = winhost::GetEntrySecurity(absolute);
  for (fs::path folder = absolute.parent_path();; folder = folder.parent_path()) {
    auto security = winhost::GetEntrySecurity(folder);
    if (!security) {
      const auto error = winhost::GetLastError();
      return FolderOnTheWay{folder, error ? error : winhost::ERROR_ACCESS_DENIED};
    }
    if (OtherUserMayChange(*security, account)) return FolderOnTheWay{folder};
    if (creating && security->users_may_create && !StaysUntilTheRestart(below)) return FolderOnTheWay{folder};
    if (folder == folder.parent_path()) return std::nullopt;
    below = std::move(security);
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
      if (error.folder.empty()) error.folder = secured;  // a takeover's stop names its own folder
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
      const TakeoverRecord record(secured.folder);
      RemoveStandardUsersEntries(secured.folder, record, removed);
      EnsureNoStandardUsersEntryLeft(secured.folder);
      record.Clear();
    }
  });
  return removed;
}

std::optional<FolderOnTheWay> FindFolderOthersCouldChange(const fs::path& path, const std::wstring& account) {
  return FindFolderOnTheWay(path, account, false);
}

std::optional<FolderOnTheWay> FindFolderOthersCouldAim(const fs::path& path, const std::wstring& account) {
  return FindFolderOnTheWay(path, account, true);
}

}  // namespace FilesystemHelper
