#include <cstring>

#include "logging/logging.h"

namespace Logging {

const char* TrimSourcePath(const char* path) {
  // The first "<sep>src" wins, even where it only begins a longer folder name.
  const char* found = nullptr;
  for (const char* p = path; *p; ++p) {
    if ((*p == '/' || *p == '\\') && std::strncmp(p + 1, "src", 3) == 0) {
      found = p;
      break;
    }
  }
  if (found) {
    const char* start = found;
    while (start > path && start[-1] != '/' && start[-1] != '\\') --start;
    return start;  // the folder that holds src
  }
  for (const char* p = path; *p; ++p) {
    if (std::strncmp(p, "include", 7) == 0 && (p[7] == '/' || p[7] == '\\')) return p + 8;
  }
  return path;
}

}  // namespace Logging
