#pragma once
// The host's rights rules for a standard user's process (file-security.h): the file facilities ask
// before they act and give new entries their owner. For an elevated process every check passes.
#include <string>

namespace winhost {

// May the process create an entry (file, folder, link) in `folder`?
bool MayCreateIn(const std::string& folder);
// May every standard user create entries in `folder` (ProgramData's inherited rights reach it)?
bool UsersMayCreateIn(const std::string& folder);
// May the process write the existing entry at `path` (a link itself), or change its rights?
bool MayWrite(const std::string& path);
// May the process delete or rename the existing entry at `path` (a link itself)?
bool MayDelete(const std::string& path);
// A new entry the process made becomes its user's (the link itself for a link); nothing for an
// elevated process. False when the owner cannot be set.
bool TakeOwnership(const std::string& path);
// The uid that stands for the process's user (0 for an elevated process).
unsigned OwnUid();

// The standard user who may change the entry (owner `uid`) besides the Administrators, or "".
std::wstring ChangeableBy(const std::string& path, unsigned uid);
// The account that owns uid `uid`: kAdministratorsOwner for 0, "uid <n>" for an unknown one.
std::wstring OwnerName(unsigned uid);
// Whether the folder itself has protected rights (ProtectFolder, file-entries.h, gives them).
bool HasProtectedRights(const std::string& path);

}  // namespace winhost
