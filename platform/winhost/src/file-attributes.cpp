#include "winhost/file-attributes.h"

#include <sys/stat.h>

#include <cerrno>

#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/files.h"
#include "winhost/text.h"

namespace winhost {

DWORD GetFileAttributesW(const std::wstring& path) {
  const std::string narrow = ToUtf8(path);
  if (auto fault = TakeFault("GetFileAttributesW", narrow)) {
    SetLastError(static_cast<DWORD>(*fault));
    return INVALID_FILE_ATTRIBUTES;
  }
  struct stat info {};
  if (::stat(narrow.c_str(), &info) != 0) {
    switch (errno) {
      case ENOENT: SetLastError(ERROR_FILE_NOT_FOUND); break;
      case ENOTDIR: SetLastError(ERROR_PATH_NOT_FOUND); break;
      default: SetLastError(ERROR_ACCESS_DENIED); break;
    }
    return INVALID_FILE_ATTRIBUTES;
  }
  DWORD attributes = S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
  if ((info.st_mode & S_IWUSR) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes;
}

}  // namespace winhost
