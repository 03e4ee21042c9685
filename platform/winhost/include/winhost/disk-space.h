#pragma once
// Free space of a volume. A host root may set a volume size smaller than the real disk, so that
// "not enough disk space" can be played without filling a disk.
#include <optional>
#include <string>

#include "winhost/types.h"

namespace winhost {

// The bytes free to the caller, the volume's size and its free bytes, for the volume holding the
// existing folder `directory` (any output may be null). FALSE + 3 when the folder does not exist.
// Fault "GetDiskFreeSpaceExW" (target: the folder).
BOOL GetDiskFreeSpaceExW(const std::wstring& directory, QWORD* free_bytes_available, QWORD* total_bytes,
                         QWORD* total_free_bytes);

// Caps the free space that GetDiskFreeSpaceExW reports on this host root (every volume); none
// reports the real disk's.
void SetDiskFreeSpaceLimit(std::optional<QWORD> bytes);

}  // namespace winhost
