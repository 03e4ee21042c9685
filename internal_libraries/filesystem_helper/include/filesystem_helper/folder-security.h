#pragma once
// Folders only administrators may change: code running elevated that keeps its data in a folder
// any user could write to first makes it one of these, so nothing a standard user planted there
// (a link, a note, a record) steers it.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace FilesystemHelper {

// Makes `folder` a real folder owned by the Administrators (or SYSTEM) with protected rights:
// Administrators and SYSTEM full control, Users read, nothing inherited. Its parent is first made
// a real folder the Administrators own (made with those rights when missing; an existing one keeps
// its rights and all else it holds: other products' folders live there). In either place a link,
// or anything else that is not such a folder (one a standard user owns), is removed, the link as
// the link, and the folder made anew. Below `folder`, every entry a standard user owns is removed
// with all it holds. Every entry is opened relative to its folder's handle and acted on through
// its own (open-entry.h); the grandparent must exist, reached without links.
// Returns one line for each removal, for the log. Throws std::runtime_error when any of this
// fails (an entry in use cannot be removed; an entry a standard user owns is still below
// `folder` after the walk, the message naming it and `folder`): the folder must then not be used.
std::vector<std::string> SecureAdministratorsFolder(const std::filesystem::path& folder);

// The first folder on the way to `path` (`path` itself not counted) that a standard user other
// than `account` may rename or replace (his own, or one in his profile), or whose rights cannot be
// read; nothing when only administrators and `account` may change them. What is left to be deleted
// at the restart must lie where no other user can swap a folder for a link meanwhile.
std::optional<std::filesystem::path> FindFolderOthersCouldChange(const std::filesystem::path& path,
                                                                 const std::wstring& account);

}  // namespace FilesystemHelper
