#pragma once
// Who besides the administrators may change an entry: what code running elevated takes from a
// folder any user may write to counts only when no other user could have put it there.
#include <filesystem>
#include <optional>
#include <string>

#include "filesystem_helper/open-entry.h"

namespace FilesystemHelper {

// The standard user other than `account` who may rename, replace or delete the entry at `path`
// itself (a link is not followed): its owner, or the user whose profile holds it; "unknown" when
// its rights cannot be read; nothing when only administrators and `account` may, or when nothing
// is there.
std::optional<std::wstring> OtherUserWhoMayChange(const std::filesystem::path& path, const std::wstring& account);
// The same for the entry a handle is on, wherever it is now.
std::optional<std::wstring> OtherUserWhoMayChange(const OpenEntry& entry, const std::wstring& account);

}  // namespace FilesystemHelper
