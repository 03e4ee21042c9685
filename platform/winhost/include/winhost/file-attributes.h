#pragma once
// GetFileAttributesW: whether anything exists at a path, telling "does not exist" (2, 3) apart
// from "cannot be checked" (5 and the like).
#include <string>

#include "winhost/types.h"

namespace winhost {

constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

// The entry's attributes, the same FindFirstFileW reports for it: FILE_ATTRIBUTE_DIRECTORY for a
// folder, FILE_ATTRIBUTE_ARCHIVE for a file, REPARSE_POINT added for a symbolic link or junction
// (links.h; also one whose target is gone), READONLY for a file without the owner's write bit.
// INVALID_FILE_ATTRIBUTES with the last error 2 (nothing there), 3 (a parent is missing or not a
// folder) or 5 (access denied). Fault "GetFileAttributesW" (the path).
DWORD GetFileAttributesW(const std::wstring& path);

}  // namespace winhost
