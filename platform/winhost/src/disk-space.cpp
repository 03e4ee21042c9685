/*
 * Reports free and total space for a folder through std::filesystem::space, with an optional cap
 * on both free figures. The cap is kept in the profile under disk_free_space_limit.
 * SetDiskFreeSpaceLimit writes it, and GetDiskFreeSpaceExW reads it anew on every call.
 */
#include "winhost/disk-space.h"

#include <algorithm>
#include <filesystem>

#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/profile.h"
#include "winhost/text.h"

namespace winhost {
namespace {

constexpr const char* kFreeSpaceLimitKey = "disk_free_space_limit";

// An absent, empty or unparsable value means no cap; SetDiskFreeSpaceLimit(nullopt) stores the
// empty string, which clears it.
std::optional<QWORD> FreeSpaceLimit() {
  auto text = GetProfileValue(kFreeSpaceLimitKey);
  if (!text || text->empty()) return std::nullopt;
  try {
    return static_cast<QWORD>(std::stoull(*text));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

BOOL GetDiskFreeSpaceExW(const std::wstring& directory, QWORD* free_bytes_available, QWORD* total_bytes,
                         QWORD* total_free_bytes) {
  if (auto fault = TakeFault("GetDiskFreeSpaceExW", ToUtf8(directory))) {
    SetLastError(static_cast<DWORD>(*fault));
    return FALSE;
  }
  std::error_code error;
  const auto path = ToPath(directory);
  if (!std::filesystem::is_directory(path, error)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  auto space = std::filesystem::space(path, error);
  if (error) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  QWORD available = space.available, total = space.capacity, free = space.free;
  // The cap lowers both free figures but never the capacity: with 5000000 bytes available and a
  // cap of 1000000, both free outputs become 1000000.
  if (auto limit = FreeSpaceLimit()) {
    available = std::min<QWORD>(available, *limit);
    free = std::min<QWORD>(free, *limit);
  }
  // Each output pointer may be null and is then skipped.
  if (free_bytes_available) *free_bytes_available = available;
  if (total_bytes) *total_bytes = total;
  if (total_free_bytes) *total_free_bytes = free;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

void SetDiskFreeSpaceLimit(std::optional<QWORD> bytes) {
  SetProfileValue(kFreeSpaceLimitKey, bytes ? std::to_string(*bytes) : std::string());
}

}  // namespace winhost
