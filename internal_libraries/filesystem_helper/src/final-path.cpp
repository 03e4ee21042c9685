/*
 * Resolves a path to the final path Windows reports for it, with every link followed, even when
 * its last names do not exist yet. The longest part that opens is resolved and the missing names
 * are appended. IsSameOrInsideFolder compares the paths as written first and, failing that, both
 * resolved paths.
 */
#include "filesystem_helper/final-path.h"

#include <string>

#include "common_helpers/text.h"
#include "common_helpers/windows-path.h"
#include "winhost/file-handles.h"
#include "winhost/handles.h"

namespace FilesystemHelper {
namespace fs = std::filesystem;

std::optional<fs::path> FinalPath(const fs::path& path) {
  fs::path at = path.lexically_normal();
  // A trailing separator leaves an empty filename; stepping to the parent keeps an empty name out
  // of `rest`.
  if (!at.has_filename()) at = at.parent_path();
  fs::path rest;
  for (;;) {
    // Attributes only: the open takes part in no share check and follows every link.
    const winhost::HANDLE handle =
        winhost::CreateFileW(PathToWString(at), winhost::FILE_READ_ATTRIBUTES,
                             winhost::FILE_SHARE_READ | winhost::FILE_SHARE_WRITE | winhost::FILE_SHARE_DELETE,
                             winhost::OPEN_EXISTING, winhost::FILE_FLAG_BACKUP_SEMANTICS);
    if (handle != winhost::INVALID_HANDLE_VALUE) {
      std::wstring final_path;
      const bool found = winhost::GetFinalPathNameByHandleW(handle, &final_path) != 0;
      winhost::CloseHandle(handle);
      if (!found) return std::nullopt;
      return rest.empty() ? WStringToPath(final_path) : WStringToPath(final_path) / rest;
    }
    // Example: for a\b\c where only a exists, `rest` becomes b, then b\c, and the final path of a
    // gets b\c appended; a root that does not open gives nothing.
    if (!at.has_relative_path()) return std::nullopt;
    rest = rest.empty() ? at.filename() : at.filename() / rest;
    at = at.parent_path();
  }
}

bool IsSameOrInsideFolder(const fs::path& path, const fs::path& folder) {
  if (IsSameOrInsideWindowsPath(path, folder)) return true;
  const auto real_path = FinalPath(path);
  const auto real_folder = FinalPath(folder);
  return real_path && real_folder && IsSameOrInsideWindowsPath(*real_path, *real_folder);
}

}  // namespace FilesystemHelper
