#pragma once
// The host's rights rules for a standard user's process (file-security.h): the file facilities ask
// before they act and give new entries their owner. For an elevated process every check passes.
#include <string>

namespace winhost {

// May the process create an entry (file, folder, link) in `folder`?
bool MayCreateIn(const std::string& folder);
// May the process write, rename or delete the existing entry at `path` (a link itself)?
bool MayChange(const std::string& path);
// A new entry the process made becomes its user's (the link itself for a link); nothing for an
// elevated process. False when the owner cannot be set.
bool TakeOwnership(const std::string& path);

// The standard user who may change the entry (owner `uid`) besides the Administrators, or "".
std::wstring ChangeableBy(const std::string& path, unsigned uid);
// The account that owns uid `uid`: kAdministratorsOwner for 0, "uid <n>" for an unknown one.
std::wstring OwnerName(unsigned uid);
// Whether the folder itself has protected rights; marking them (the owner is set apart).
bool HasProtectedRights(const std::string& path);
bool MarkProtectedRights(const std::string& path);

}  // namespace winhost
