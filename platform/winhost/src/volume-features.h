#pragma once
// What deletion through a handle the host's Windows and the volume of an entry take.
#include <string>

#include "winhost/types.h"

namespace winhost {

// Whether SetFileInformationByHandle takes FileDispositionInfoEx with `flags` for the entry at
// `real_path`: the class and its POSIX semantics came with Windows 10 1607 (build 14393), the flag
// that ignores the read-only attribute with 1809 (build 17763), both by the OS version the host
// reports; a FAT or exFAT volume takes the deletion flag alone.
bool DispositionFlagsTaken(DWORD flags, const std::string& real_path);

}  // namespace winhost
