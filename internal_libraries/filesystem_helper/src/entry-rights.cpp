/*
 * Names the account other than `account` that an entry's rights let change it, whether the entry
 * is reached by path or through an open handle; nothing when no such account appears.
 */
#include "filesystem_helper/entry-rights.h"

#include "winhost/file-security.h"

namespace FilesystemHelper {
namespace {

std::optional<std::wstring> OtherUserIn(const std::optional<winhost::EntrySecurity>& security,
                                        const std::wstring& account) {
  // Rights that cannot be read count as another user's, so the caller gets the name "unknown"
  // rather than nothing.
  if (!security) return L"unknown";
  if (security->changeable_by.empty() || security->changeable_by == account) return std::nullopt;
  return security->changeable_by;
}

}  // namespace

std::optional<std::wstring> OtherUserWhoMayChange(const std::filesystem::path& path, const std::wstring& account) {
  return OtherUserIn(winhost::GetEntrySecurity(path), account);
}

std::optional<std::wstring> OtherUserWhoMayChange(const OpenEntry& entry, const std::wstring& account) {
  return OtherUserIn(entry.Security(), account);
}

}  // namespace FilesystemHelper
