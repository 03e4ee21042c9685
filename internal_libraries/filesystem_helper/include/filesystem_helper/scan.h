#pragma once
// Walks a folder (optionally its sub-folders) with the find-first/find-next enumeration.
#include <filesystem>
#include <functional>

#include "winhost/files.h"

namespace FilesystemHelper {

struct ScanParams {
  std::filesystem::path directory;  // where the scan starts
  std::filesystem::path mask;       // name pattern searched in each folder, e.g. "*"
  int recursion = 0;                // 1: descend into sub-folders
  int target = 0;                   // 1: report folders; 0 or 2: report files; else nothing
};

// Receives each reported entry; its result is not consulted.
using ScanCallback = std::function<bool(const std::filesystem::path&, const winhost::WIN32_FIND_DATAW&)>;

// Entries of a folder are reported before those of its sub-folders; the last sub-folder found is
// visited first. Links are never descended into. Unreadable folders and failing callbacks are
// logged and skipped; only the thread's interruption (boost::thread_interrupted) leaves.
void Scan(const ScanParams& params, const ScanCallback& callback);

}  // namespace FilesystemHelper
