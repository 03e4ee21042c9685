#include <algorithm>
#include <vector>

#include "common_helpers/text.h"
#include "filesystem_helper/reparse-points.h"
#include "filesystem_helper/scan.h"
#include "logging/logging-setup.h"
#include "logging/logging.h"
#include "winhost/files.h"

namespace {

struct LogFile {
  std::filesystem::path path;
  std::uint64_t write_time = 0;  // 0 when unreadable: sorts as the oldest
};

std::uint64_t LastWriteTime(const std::filesystem::path& path) {
  winhost::FILETIME time;
  if (!winhost::GetFileLastWriteTime(PathToWString(path), &time)) return 0;
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

}  // namespace

void CleanupOldLogFiles(const std::filesystem::path& folder, std::uint32_t max_files,
                        const std::filesystem::path& keep) {
  try {
    // Through a link the clean-up would delete another folder's files.
    if (const auto link = FilesystemHelper::FindReparsePointAtOrAbove(folder)) {
      LOG_WARN("refused to clean up log files through a link. log_dir={}. link={}", PathToUtf8(folder),
               PathToUtf8(*link));
      return;
    }
    std::vector<LogFile> files;
    // The scan never enters folder links, so nothing outside the log folder is touched.
    FilesystemHelper::Scan({folder, "*", 1, 0}, [&](const std::filesystem::path& path, const auto&) {
      files.push_back({path, LastWriteTime(path)});
      return true;
    });

    std::size_t limit = max_files;
    if (!keep.empty()) {
      const auto kept = std::remove_if(files.begin(), files.end(), [&](const LogFile& file) {
        return file.path.lexically_normal() == keep.lexically_normal();
      });
      if (kept != files.end()) {
        // The open log is one of the files left.
        files.erase(kept, files.end());
        limit = limit > 0 ? limit - 1 : 0;
      }
    }
    std::stable_sort(files.begin(), files.end(),
                     [](const LogFile& a, const LogFile& b) { return a.write_time > b.write_time; });
    for (std::size_t i = limit; i < files.size(); ++i) winhost::DeleteFileW(PathToWString(files[i].path));
  } catch (...) {
    // The clean-up never fails the set-up (an interrupted scan included).
  }
}
