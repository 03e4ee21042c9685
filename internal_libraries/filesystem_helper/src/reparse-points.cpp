/*
 * Detects links (reparse points) on a path and makes folder chains under a base folder without
 * passing through one. CheckFoldersAbove walks down from the volume root through each ancestor of
 * the path and stops at the first link or the first folder whose attributes cannot be read.
 * CheckFoldersAtOrAbove adds the entry itself, and the Find wrappers return only the path of what
 * was found. MakeFolderWithoutLinks runs those checks on the base, then makes each missing folder
 * below it, putting a real folder in place of any link it meets.
 */
#include "filesystem_helper/reparse-points.h"

#include <iterator>

#include "common_helpers/text.h"
#include "logging/logging.h"
#include "path-text.h"
#include "winhost/directories.h"
#include "winhost/errors.h"
#include "winhost/file-attributes.h"
#include "winhost/files.h"
#include "winhost/links.h"

namespace FilesystemHelper {
namespace fs = std::filesystem;
namespace {

// Removes the link at `path` as the link and makes a real folder there.
bool ReplaceLinkWithFolder(const fs::path& path, winhost::DWORD attributes) {
  // The link is removed as itself before a plain folder is made at its name; if either step fails,
  // nothing further is tried.
  if (!RemoveEntryItself(path, attributes) || !winhost::CreateDirectoryW(PathToWString(path))) {
    LOG_ERROR("failed to replace a link with a folder. path={}. error={}", Utf8(path), winhost::GetLastError());
    return false;
  }
  LOG_WARN("link replaced with a folder. path={}", Utf8(path));
  return true;
}

}  // namespace

bool IsReparsePoint(const fs::path& path) {
  const auto attributes = winhost::GetFileAttributesW(PathToWString(path));
  // The invalid value is tested first because it has every bit set and would otherwise count as a
  // reparse point.
  return attributes != winhost::INVALID_FILE_ATTRIBUTES && (attributes & winhost::FILE_ATTRIBUTE_REPARSE_POINT);
}

std::optional<FolderOnTheWay> CheckFoldersAbove(const fs::path& path) {
  fs::path absolute = fs::absolute(path).lexically_normal();
  if (!absolute.has_filename()) absolute = absolute.parent_path();  // "...\folder\" names the folder
  std::wstring volume;
  // When no volume can be found for the path, nothing is reported.
  if (!winhost::GetVolumePathNameW(PathToWString(absolute), &volume)) return std::nullopt;
  const fs::path relative = absolute.lexically_relative(WStringToPath(volume));
  fs::path folder = WStringToPath(volume);
  for (auto part = relative.begin(); part != relative.end() && std::next(part) != relative.end(); ++part) {
    if (part->empty() || *part == ".") continue;
    folder /= *part;
    const auto attributes = winhost::GetFileAttributesW(PathToWString(folder));
    if (attributes == winhost::INVALID_FILE_ATTRIBUTES) {
      const auto error = winhost::GetLastError();
      // A missing folder ends the walk with nothing found, since no deeper entry can exist below
      // it.
      if (error == winhost::ERROR_FILE_NOT_FOUND || error == winhost::ERROR_PATH_NOT_FOUND) return std::nullopt;
      // An unreadable folder is reported with its error so callers can tell it from a link, and a
      // zero error becomes access denied.
      return FolderOnTheWay{folder, error ? error : winhost::ERROR_ACCESS_DENIED};  // not trusted, nor a link
    }
    if (attributes & winhost::FILE_ATTRIBUTE_REPARSE_POINT) return FolderOnTheWay{folder};
  }
  return std::nullopt;
}

std::optional<FolderOnTheWay> CheckFoldersAtOrAbove(const fs::path& path) {
  if (auto found = CheckFoldersAbove(path)) return found;
  const auto attributes = winhost::GetFileAttributesW(PathToWString(path));
  if (attributes == winhost::INVALID_FILE_ATTRIBUTES) {
    const auto error = winhost::GetLastError();
    if (error == winhost::ERROR_FILE_NOT_FOUND || error == winhost::ERROR_PATH_NOT_FOUND) return std::nullopt;
    return FolderOnTheWay{path, error ? error : winhost::ERROR_ACCESS_DENIED};
  }
  if (attributes & winhost::FILE_ATTRIBUTE_REPARSE_POINT) return FolderOnTheWay{path};
  return std::nullopt;
}

// An unreadable folder above the path is returned too, just as a link would be.
std::optional<fs::path> FindReparsePointAbove(const fs::path& path) {
  if (auto found = CheckFoldersAbove(path)) return found->path;
  return std::nullopt;
}

bool RemoveEntryItself(const fs::path& path, unsigned long attributes) {
  const std::wstring wide = PathToWString(path);
  // A folder link carries the directory attribute and so goes through RemoveDirectoryW, which
  // removes the link and leaves what it leads to alone.
  return (attributes & winhost::FILE_ATTRIBUTE_DIRECTORY) ? winhost::RemoveDirectoryW(wide) : winhost::DeleteFileW(wide);
}

std::optional<fs::path> FindReparsePointAtOrAbove(const fs::path& path) {
  // An entry whose attributes could not be read may be a link: refused alike.
  if (auto found = CheckFoldersAtOrAbove(path)) return found->path;
  return std::nullopt;
}

bool MakeFolderWithoutLinks(const fs::path& folder, const fs::path& base) {
  const fs::path top = fs::absolute(base).lexically_normal();
  const fs::path relative = fs::absolute(folder).lexically_normal().lexically_relative(top);
  // An empty result comes from paths with different roots, and a leading ".." means the folder
  // lies outside the base: base C:\data and folder C:\other give ..\other. A folder equal to the
  // base gives ".", which passes here and which the loop then skips.
  if (relative.empty() || *relative.begin() == "..") {
    LOG_ERROR("refused a folder outside its base. path={}. base={}", Utf8(folder), Utf8(base));
    return false;
  }
  if (const auto above = CheckFoldersAtOrAbove(top); above && !above->IsUnreadable()) {
    LOG_ERROR("refused a folder under a link. path={}. link={}", Utf8(folder), Utf8(above->path));
    return false;
  } else if (above) {
    LOG_ERROR("refused a folder: a folder on the way can't be checked. path={}. folder={}. error={}", Utf8(folder),
              Utf8(above->path), above->read_error);
    return false;
  }
  // The base is made by whoever owns it, with the rights it needs (the program's start secures the
  // data folder); one gone since, removed by an uninstall, is not made again with default rights.
  const auto top_attributes = winhost::GetFileAttributesW(PathToWString(top));
  if (top_attributes == winhost::INVALID_FILE_ATTRIBUTES || !(top_attributes & winhost::FILE_ATTRIBUTE_DIRECTORY)) {
    LOG_ERROR("refused a folder whose base is missing. path={}. base={}", Utf8(folder), Utf8(base));
    return false;
  }
  fs::path current = top;
  for (const auto& part : relative) {
    if (part.empty() || part == ".") continue;
    current /= part;
    const std::wstring wide = PathToWString(current);
    const auto attributes = winhost::GetFileAttributesW(wide);
    // A missing part is created, a link is replaced with a real folder, and an existing entry
    // counts only if it is a directory, so a plain file at that name stops the chain.
    const bool made = attributes == winhost::INVALID_FILE_ATTRIBUTES ? winhost::CreateDirectoryW(wide)
                      : (attributes & winhost::FILE_ATTRIBUTE_REPARSE_POINT) ? ReplaceLinkWithFolder(current, attributes)
                                                                              : (attributes & winhost::FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!made) {
      LOG_ERROR("failed to make a folder. path={}. error={}", Utf8(current), winhost::GetLastError());
      return false;
    }
  }
  return true;
}

}  // namespace FilesystemHelper
