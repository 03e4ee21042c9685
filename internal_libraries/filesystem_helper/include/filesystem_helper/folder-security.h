#pragma once
// Folders only administrators may change: code running elevated that keeps its data in a folder
// any user could write to first makes it one of these, so nothing a standard user planted there
// (a link, a note, a record) steers it.
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "filesystem_helper/reparse-points.h"
#include "winhost/types.h"

namespace FilesystemHelper {

// Why the securing stopped: the entry it could not deal with, the Windows code (or a link where
// a real folder must be) and the folder it was securing.
struct SecuringError : std::runtime_error {
  SecuringError(const std::string& what, std::filesystem::path entry, winhost::DWORD error, bool link);
  std::filesystem::path entry;
  winhost::DWORD error;
  bool link;
  std::filesystem::path folder;
};

// Makes `folder` a real folder owned by the Administrators (or SYSTEM) with protected rights:
// Administrators and SYSTEM full control, Users read, nothing inherited. Its parent is first made
// a real folder the Administrators own (made with those rights when missing, or given them when it
// holds nothing but `folder`; one holding more keeps its rights and all else it holds: other
// products' folders live there). In either place a link,
// or a file, is removed (the link as the link) and the folder made anew; a folder a standard user
// owns gives way to a new protected one into which every entry of his is moved as it is, through
// its own handle, and which then takes his folder's name. That takeover first makes a protected
// takeover folder "<name>.takeover-<uuid>" beside his folder, holding the new one: a takeover a
// kill or a stop left is found there and finished by every later securing before it looks at the
// folder (a stop names the takeover folder as the folder being secured); below `folder` only one
// the securing recorded in `folder` when it started it counts, any other so named is secured as
// any folder of his or theirs. Below
// `folder`, every entry a standard user owns and every link, whoever owns it, is removed (a
// folder with all it holds), but a folder of his holding an Administrators' entry at any depth is
// taken over as above: no entry of theirs is deleted because a folder above it is a user's.
// Every entry is opened relative to its folder's handle and acted on through its own
// (open-entry.h); the grandparent must exist, reached without links.
// Returns one line for each removal or move, for the log. Throws SecuringError when any of this
// fails (an entry in use cannot be removed, what was moved goes back; an entry a standard user owns
// is still below `folder` after the walk, with no Windows code): the folder must then not be used.
std::vector<std::string> SecureAdministratorsFolder(const std::filesystem::path& folder);

// The first folder on the way to `path` (`path` itself not counted) that a standard user other
// than `account` may rename or replace (his own, or one in his profile), or whose rights cannot be
// read (with its `read_error`: unknown, not another user's); nothing when only administrators and
// `account` may change them.
std::optional<FolderOnTheWay> FindFolderOthersCouldChange(const std::filesystem::path& path,
                                                          const std::wstring& account);

// The same for what is left to be deleted at the restart, where a folder every user may create in
// counts too, whatever it holds at the look: once it is empty any of them may make it a mount
// point, and the restart would delete in its target. A folder whose rights could not be read
// comes with its `read_error`: unknown, not another user's.
std::optional<FolderOnTheWay> FindFolderOthersCouldAim(const std::filesystem::path& path, const std::wstring& account);

}  // namespace FilesystemHelper
