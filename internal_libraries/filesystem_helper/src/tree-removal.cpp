#include "filesystem_helper/tree-removal.h"

#include "common_helpers/text.h"
#include "winhost/errors.h"

namespace FilesystemHelper {
namespace {

// A folder is listed again after a round that removed all it listed, for what was made in it
// meanwhile; a user who keeps adding cannot hold the walk for ever.
constexpr int kListingRounds = 4;

void RemoveEntry(const OpenEntry& entry, std::vector<LeftEntry>& left, const BeforeEmptying& before_emptying);

// Removes what `folder` holds; what stays is added to `left`.
void RemoveContents(const OpenEntry& folder, std::vector<LeftEntry>& left, const BeforeEmptying& before_emptying) {
  for (int round = 0; round < kListingRounds; ++round) {
    const auto names = folder.ChildNames();
    if (!names || names->empty()) return;  // one that cannot be listed stays as the folder's removal fails
    const auto left_before = left.size();
    for (const auto& name : *names) {
      const auto child = folder.OpenChild(name);
      if (child) {
        RemoveEntry(*child, left, before_emptying);
      } else if (winhost::GetLastError() != winhost::ERROR_FILE_NOT_FOUND) {  // gone meanwhile
        left.push_back({folder.path() / WStringToPath(name), winhost::GetLastError()});
      }
    }
    if (left.size() != left_before) return;  // the folder stays anyway
  }
}

void RemoveEntry(const OpenEntry& entry, std::vector<LeftEntry>& left, const BeforeEmptying& before_emptying) {
  if (entry.IsRealFolder()) {
    if (before_emptying) before_emptying(entry);
    const auto left_before = left.size();
    RemoveContents(entry, left, before_emptying);
    if (left.size() != left_before) {  // it keeps what stays
      left.push_back({entry.path(), winhost::ERROR_DIR_NOT_EMPTY});
      return;
    }
  }
  if (!entry.Remove()) left.push_back({entry.path(), winhost::GetLastError()});
}

}  // namespace

std::vector<LeftEntry> RemoveTree(const OpenEntry& entry, const BeforeEmptying& before_emptying) {
  std::vector<LeftEntry> left;
  RemoveEntry(entry, left, before_emptying);
  return left;
}

}  // namespace FilesystemHelper
