#pragma once
// Who owns a file system entry and who may change it (the owner and the DACL on Windows).
//
// The model, as far as the program needs it:
// - Owner. What an elevated process makes (and what `winhost init`, fixtures and anything else
//   made outside host calls) belongs to the Administrators group; what a standard user's process
//   makes through host calls (identity.h, SetStandardUser) belongs to that user.
// - Default rights. Below ProgramData any user may create entries (not in the common Start Menu,
//   which Users only read), in his own profile too; he may write, rename and delete entries he
//   owns (wherever they are) or any in his profile, never the Administrators' ones elsewhere.
// - Owner's rights: an owner may always change his folder's rights, so in a folder he owns he may
//   create, and rename or delete what others made and stands directly in it (not write it).
//   Protection above his folder does not reach into it, until an administrator takes that folder
//   over (protects it). A folder the Administrators made in his folder is not his: in it he has
//   what protection on the way, his profile or ProgramData's inherited rights give him.
// - Protected rights (SetNamedSecurityInfoW, SetSecurityInfo, a folder made kProtected):
//   Administrators and SYSTEM full control, Users read, nothing inherited from the parent; they
//   reach everything below the folder but his own folders. A standard user's create, write,
//   rename, delete or link there fails with 5.
// - An elevated process may do anything the file system allows.
//
// On Linux: the Administrators' owner is uid 0; a standard user owns entries through a uid of his
// own (the host database maps accounts to uids from 100000); protected rights are the extended
// attribute "trusted.winhost.protected" of the folder, which goes with the folder when it is
// renamed or removed.
#include <filesystem>
#include <optional>
#include <string>

#include "winhost/types.h"

namespace winhost {

// The rights a new entry is given (a security descriptor on Windows).
enum class SecurityDescriptor {
  kInherited,  // from the folder it is made in
  kOwnerOnly,  // usable by the creating account alone
  kProtected,  // the Administrators' protected rights below, from the first moment
};

// The owner name of the Administrators group (SYSTEM is not told apart from it).
inline constexpr const wchar_t* kAdministratorsOwner = L"Administrators";

struct EntrySecurity {
  bool exists = false;
  bool owned_by_administrator = false;  // the Administrators group or the system account
  bool writable_by_others = false;      // anyone but the owner may write it
  std::wstring owner;                   // kAdministratorsOwner or the owning user's account name
  bool protected_rights = false;        // the entry itself has protected rights
  // The standard user who, besides the Administrators, may rename, replace or delete the entry
  // (GetEffectiveRightsFromAclW): its owner, or the user whose profile holds it; empty when only
  // administrators may (protected rights on the way included).
  std::wstring changeable_by;
  // A folder every standard user may create entries in (ProgramData's inherited rights reach it):
  // any of them may then make it a mount point once it is empty.
  bool users_may_create = false;
};

// GetNamedSecurityInfoW for the owner and the rights of the entry itself: a link is not followed.
// Nothing there: exists false. Its state cannot be determined: nullopt with the last error set
// (fault "GetNamedSecurityInfoW", target the path).
std::optional<EntrySecurity> GetEntrySecurity(const std::filesystem::path& path);
// GetSecurityInfo: the same for the entry a handle (file-handles.h) is on, wherever it is now (a
// link opened itself: the link). nullopt + 6 unknown handle, 5 a handle without READ_CONTROL (or
// GENERIC_READ). Fault "GetSecurityInfo" (target: the handle's path).
std::optional<EntrySecurity> GetSecurityInfo(HANDLE handle);

// SetNamedSecurityInfoW with the Administrators as owner and the protected rights above, on the
// folder itself. Returns the code: 0; 2 or 3 missing; 267 not a folder (a link included); 5 for a
// standard user's process. Fault "SetNamedSecurityInfoW" (target: the path).
DWORD SetNamedSecurityInfoW(const std::wstring& path);
// SetSecurityInfo: the same through a handle, on the folder it is on wherever it is now; nothing is
// looked up by path. 0; 267 not a folder (a link opened itself included); 5 a handle without
// WRITE_DAC and WRITE_OWNER (GENERIC_ALL gives both), or a standard user's process; 6 unknown
// handle. Fault "SetSecurityInfo" (target: the handle's path).
DWORD SetSecurityInfo(HANDLE folder);

}  // namespace winhost
