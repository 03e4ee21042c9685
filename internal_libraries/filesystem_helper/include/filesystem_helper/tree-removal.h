#pragma once
// Elevated removal of a tree that a standard user may be changing meanwhile: each entry opened
// itself relative to its folder's handle (open-entry.h) and deleted through its own handle. A
// name he swaps for a link during the walk yields the link, which goes as the link.
#include <filesystem>
#include <functional>
#include <vector>

#include "filesystem_helper/open-entry.h"

namespace FilesystemHelper {

// An entry that could not be removed, with the Windows code. `unread`: it could not be opened, or
// (a folder) listed, so what it is or holds is not known.
struct LeftEntry {
  std::filesystem::path path;
  winhost::DWORD error = 0;
  bool unread = false;
};

// Called with each real folder of the tree before what it holds is removed.
using BeforeEmptying = std::function<void(const OpenEntry& folder)>;

// Removes `entry` and, for a real folder, all it holds (what is made in a folder while it is
// walked included). Returns what stays, each folder after what it holds (the order a deletion at
// the restart needs); empty when all went.
std::vector<LeftEntry> RemoveTree(const OpenEntry& entry, const BeforeEmptying& before_emptying = {});

}  // namespace FilesystemHelper
