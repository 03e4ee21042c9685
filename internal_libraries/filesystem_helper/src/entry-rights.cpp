#include "filesystem_helper/entry-rights.h"

#include "winhost/file-security.h"

namespace FilesystemHelper {

std::optional<std::wstring> OtherUserWhoMayChange(const std::filesystem::path& path, const std::wstring& account) {
  const auto security = winhost::GetEntrySecurity(path);
  if (!security) return L"unknown";
  if (security->changeable_by.empty() || security->changeable_by == account) return std::nullopt;
  return security->changeable_by;
}

}  // namespace FilesystemHelper
