#include "held-entry.h"

#include <optional>
#include <string>
#include <vector>

#include "common_helpers/text.h"
#include "filesystem_helper/open-entry.h"
#include "winhost/errors.h"

namespace {

using FilesystemHelper::OpenEntry;

// The entry `name` of `folder` when another program holds it or, before it, the deepest entry
// below it so held; each reached through its folder's handle, no link followed.
std::optional<std::filesystem::path> HeldAtOrBelow(const OpenEntry& folder, const std::wstring& name) {
  std::filesystem::path path;
  {
    const auto entry = folder.OpenChild(name);
    if (!entry) return std::nullopt;
    path = entry->path();
    if (entry->IsRealFolder()) {
      for (const auto& child : entry->ChildNames().value_or(std::vector<std::wstring>{})) {
        if (auto held = HeldAtOrBelow(*entry, child)) return held;
      }
    }
  }  // closed: this program's own handle must not count
  if (!folder.OpenChildAlone(name) && winhost::GetLastError() == winhost::ERROR_SHARING_VIOLATION) return path;
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> FindDeepestHeldEntry(const std::filesystem::path& entry) {
  const auto folder = OpenEntry::Open(entry.parent_path());
  if (!folder || !folder->IsRealFolder()) return std::nullopt;
  return HeldAtOrBelow(*folder, PathToWString(entry.filename()));
}
