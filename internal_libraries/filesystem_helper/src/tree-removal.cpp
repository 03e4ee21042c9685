#include "filesystem_helper/tree-removal.h"

#include "common_helpers/text.h"
#include "winhost/errors.h"

namespace FilesystemHelper {
namespace {

// A folder that refuses its removal for what was made in it meanwhile is listed again, at most
// this many times in all; a user who keeps adding cannot hold the walk for ever.
constexpr int kListingRounds = 4;

void RemoveEntry(const OpenEntry& entry, std::vector<LeftEntry>& left, const BeforeEmptying& before_emptying);

// Removes the entries `names` of `folder`; what stays is added to `left`.
void RemoveListed(const OpenEntry& folder, const std::vector<std::wstring>& names, std::vector<LeftEntry>& left,
                  const BeforeEmptying& before_emptying) {
  for (const auto& name : names) {
    const auto child = folder.OpenChild(name);
    if (child) {
      RemoveEntry(*child, left, before_emptying);
    } else if (winhost::GetLastError() != winhost::ERROR_FILE_NOT_FOUND) {  // gone meanwhile
      left.push_back({folder.path() / WStringToPath(name), winhost::GetLastError(), true});
    }
  }
}

// Removes what `folder` holds and then the folder. Its removal itself tells whether it is empty,
// so a folder is listed once unless something appeared in it meanwhile.
void RemoveFolder(const OpenEntry& folder, std::vector<LeftEntry>& left, const BeforeEmptying& before_emptying) {
  for (int round = 1;; ++round) {
    const auto names = folder.ChildNames();  // one that cannot be listed stays as its removal fails
    if (names) {
      const auto left_before = left.size();
      RemoveListed(folder, *names, left, before_emptying);
      if (left.size() != left_before) {  // it keeps what stays
        left.push_back({folder.path(), winhost::ERROR_DIR_NOT_EMPTY});
        return;
      }
    }
    if (folder.Remove()) return;
    const auto error = winhost::GetLastError();
    if (!names || error != winhost::ERROR_DIR_NOT_EMPTY || round == kListingRounds) {
      left.push_back({folder.path(), error, !names});
      return;
    }
  }
}

void RemoveEntry(const OpenEntry& entry, std::vector<LeftEntry>& left, const BeforeEmptying& before_emptying) {
  if (entry.IsRealFolder()) {
    if (before_emptying) before_emptying(entry);
    RemoveFolder(entry, left, before_emptying);
  } else if (!entry.Remove()) {
    left.push_back({entry.path(), winhost::GetLastError()});
  }
}

}  // namespace

std::vector<LeftEntry> RemoveTree(const OpenEntry& entry, const BeforeEmptying& before_emptying) {
  std::vector<LeftEntry> left;
  RemoveEntry(entry, left, before_emptying);
  return left;
}

}  // namespace FilesystemHelper
