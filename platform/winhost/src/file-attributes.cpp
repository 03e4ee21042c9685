/*
 * Gives the Windows attributes of a path, following a link for the kind of entry but marking the
 * link itself as a reparse point, and turns a failed lookup into the Win32 code Windows would
 * give.
 */
#include "winhost/file-attributes.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "file-entries.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/files.h"
#include "winhost/text.h"

namespace winhost {

std::optional<DWORD> AttributesAt(int folder_fd, const char* name, struct stat* info) {
  struct stat link_info {};
  struct stat target_info {};
  if (::fstatat(folder_fd, name, &link_info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  const bool is_link = S_ISLNK(link_info.st_mode);
  // A dangling link keeps its own status and reports ARCHIVE | REPARSE_POINT; a link to a folder
  // reports DIRECTORY | REPARSE_POINT.
  if (!is_link || ::fstatat(folder_fd, name, &target_info, 0) != 0) target_info = link_info;
  DWORD attributes = S_ISDIR(target_info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  if (is_link) attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
  // Only the owner's write bit decides READONLY: a 0444 file is read-only, a 0644 one is not.
  if (!(target_info.st_mode & S_IWUSR)) attributes |= FILE_ATTRIBUTE_READONLY;
  if (info) *info = target_info;
  return attributes;
}

DWORD GetFileAttributesW(const std::wstring& path) {
  const std::string narrow = ToUtf8(path);
  if (auto fault = TakeFault("GetFileAttributesW", narrow)) {
    SetLastError(static_cast<DWORD>(*fault));
    return INVALID_FILE_ATTRIBUTES;
  }
  // On failure errno still holds the value fstatat set, and the switch below reads it.
  if (auto attributes = EntryAttributes(narrow)) return *attributes;
  switch (errno) {
    case ENOENT: {
      // Windows tells a missing parent folder apart from a missing last element.
      struct stat parent {};
      const auto slash = narrow.find_last_of('/');
      // For "/data/x/y" the answer is 2 when /data/x is a folder and 3 otherwise; a bare name, or
      // one right below "/", always gives 2.
      const bool parent_there = slash == std::string::npos || slash == 0 ||
                                (::stat(narrow.substr(0, slash).c_str(), &parent) == 0 && S_ISDIR(parent.st_mode));
      SetLastError(parent_there ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
      break;
    }
    case ENOTDIR: SetLastError(ERROR_PATH_NOT_FOUND); break;
    default: SetLastError(ERROR_ACCESS_DENIED); break;
  }
  return INVALID_FILE_ATTRIBUTES;
}

}  // namespace winhost
