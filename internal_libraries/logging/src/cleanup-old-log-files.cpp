#include <algorithm>
#include <memory>
#include <vector>

#include "common_helpers/text.h"
#include "filesystem_helper/open-entry.h"
#include "logging/logging-setup.h"
#include "logging/logging.h"
#include "winhost/files.h"

namespace {

struct LogFile {
  std::shared_ptr<const FilesystemHelper::OpenEntry> folder;  // deleted through: no path looked up again
  std::wstring name;
  std::filesystem::path path;
  std::uint64_t write_time = 0;  // 0 when unreadable: sorts as the oldest
};

std::uint64_t LastWriteTime(const std::filesystem::path& path) {
  winhost::FILETIME time;
  if (!winhost::GetFileLastWriteTime(PathToWString(path), &time)) return 0;
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// The files below `folder`, sub-folders included; links are never entered.
void CollectFiles(const std::shared_ptr<const FilesystemHelper::OpenEntry>& folder, std::vector<LogFile>& files) {
  const auto names = folder->ChildNames();
  if (!names) return;
  for (const auto& name : *names) {
    auto entry = folder->OpenChild(name);
    if (!entry) continue;
    if (entry->IsRealFolder()) {
      CollectFiles(std::make_shared<const FilesystemHelper::OpenEntry>(std::move(*entry)), files);
    } else if (!entry->IsLink()) {
      files.push_back({folder, name, entry->path(), LastWriteTime(entry->path())});
    }
  }
}

}  // namespace

void CleanupOldLogFiles(const std::filesystem::path& folder, std::uint32_t max_files,
                        const std::filesystem::path& keep) {
  try {
    // Through a link the clean-up would delete another folder's files: the folder is reached
    // from the root without one, and each file deleted through its own folder's handle.
    std::filesystem::path link;
    auto start = FilesystemHelper::OpenEntry::OpenFolder(folder, &link);
    if (!start) {
      if (!link.empty()) {
        LOG_WARN("refused to clean up log files through a link. log_dir={}. link={}", PathToUtf8(folder),
                 PathToUtf8(link));
      }
      return;
    }
    std::vector<LogFile> files;
    CollectFiles(std::make_shared<const FilesystemHelper::OpenEntry>(std::move(*start)), files);

    std::size_t limit = max_files;
    if (!keep.empty()) {
      const auto kept = std::remove_if(files.begin(), files.end(), [&](const LogFile& file) {
        return file.path.lexically_normal() == std::filesystem::absolute(keep).lexically_normal();
      });
      if (kept != files.end()) {
        // The open log is one of the files left.
        files.erase(kept, files.end());
        limit = limit > 0 ? limit - 1 : 0;
      }
    }
    std::stable_sort(files.begin(), files.end(),
                     [](const LogFile& a, const LogFile& b) { return a.write_time > b.write_time; });
    for (std::size_t i = limit; i < files.size(); ++i) {
      if (const auto file = files[i].folder->OpenChild(files[i].name); file && !file->IsRealFolder()) file->Remove();
    }
  } catch (...) {
    // The clean-up never fails the set-up (an interrupted scan included).
  }
}
