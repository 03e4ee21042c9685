#pragma once
// Creation of single folders (CreateDirectoryW).
#include <string>

#include "winhost/file-security.h"
#include "winhost/types.h"

namespace winhost {

// Creates one new folder; its parent must exist. FALSE + 183 when anything is already there
// (a link included), 3 when the parent is missing, 5 when denied. With owner_only the folder is
// usable by the creating account alone (a private security descriptor). Fault "CreateDirectoryW"
// (target: the path).
BOOL CreateDirectoryW(const std::wstring& path, bool owner_only = false);
// The same with the rights given: kProtected makes a folder the Administrators' with protected
// rights from its first moment, so no user can act in it at any time (5 for a standard user's
// process).
BOOL CreateDirectoryW(const std::wstring& path, SecurityDescriptor descriptor);

}  // namespace winhost
