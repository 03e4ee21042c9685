#pragma once
// Memory use of the own process, as psapi reports it.
#include <cstddef>

#include "winhost/types.h"

namespace winhost {

struct PROCESS_MEMORY_COUNTERS {
  DWORD cb = sizeof(PROCESS_MEMORY_COUNTERS);
  DWORD PageFaultCount = 0;
  std::size_t PeakWorkingSetSize = 0;  // bytes, highest resident size so far
  std::size_t WorkingSetSize = 0;      // bytes, resident now
};

// Own process only (GetCurrentProcess()): other handles give FALSE + 6; a size below the
// record's gives FALSE + 24.
BOOL GetProcessMemoryInfo(HANDLE process, PROCESS_MEMORY_COUNTERS* counters, DWORD size);

}  // namespace winhost
