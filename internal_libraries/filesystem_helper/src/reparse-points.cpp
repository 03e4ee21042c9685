#include "filesystem_helper/reparse-points.h"

#include <iterator>

#include "common_helpers/text.h"
#include "winhost/errors.h"
#include "winhost/file-attributes.h"
#include "winhost/files.h"
#include "winhost/links.h"

namespace FilesystemHelper {
namespace fs = std::filesystem;

bool IsReparsePoint(const fs::path& path) {
  const auto attributes = winhost::GetFileAttributesW(PathToWString(path));
  return attributes != winhost::INVALID_FILE_ATTRIBUTES && (attributes & winhost::FILE_ATTRIBUTE_REPARSE_POINT);
}

std::optional<fs::path> FindReparsePointAbove(const fs::path& path) {
  fs::path absolute = fs::absolute(path).lexically_normal();
  if (!absolute.has_filename()) absolute = absolute.parent_path();  // "...\folder\" names the folder
  std::wstring volume;
  if (!winhost::GetVolumePathNameW(PathToWString(absolute), &volume)) return std::nullopt;
  const fs::path relative = absolute.lexically_relative(WStringToPath(volume));
  fs::path folder = WStringToPath(volume);
  for (auto part = relative.begin(); part != relative.end() && std::next(part) != relative.end(); ++part) {
    if (part->empty() || *part == ".") continue;
    folder /= *part;
    const auto attributes = winhost::GetFileAttributesW(PathToWString(folder));
    if (attributes == winhost::INVALID_FILE_ATTRIBUTES) {
      const auto error = winhost::GetLastError();
      if (error == winhost::ERROR_FILE_NOT_FOUND || error == winhost::ERROR_PATH_NOT_FOUND) return std::nullopt;
      return folder;  // what cannot be checked is not trusted
    }
    if (attributes & winhost::FILE_ATTRIBUTE_REPARSE_POINT) return folder;
  }
  return std::nullopt;
}

}  // namespace FilesystemHelper
