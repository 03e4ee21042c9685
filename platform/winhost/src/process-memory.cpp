/*
 * Fills the Windows memory counters for the calling process only, from getrusage and
 * /proc/self/status, and leaves the other fields untouched.
 */
#include "winhost/process-memory.h"

#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "winhost/errors.h"
#include "winhost/system-info.h"

namespace winhost {
namespace {

// A "Name:   123 kB" line of /proc/self/status, in bytes; 0 when absent.
std::size_t StatusBytes(const std::string& name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // For "VmRSS:   1234 kB", stoull skips the spaces and stops at " kB", giving 1234 * 1024 =
    // 1263616.
    if (line.rfind(name + ":", 0) == 0) return std::stoull(line.substr(name.size() + 1)) * 1024;
  }
  return 0;
}

}  // namespace

BOOL GetProcessMemoryInfo(HANDLE process, PROCESS_MEMORY_COUNTERS* counters, DWORD size) {
  if (process != GetCurrentProcess()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!counters || size < sizeof(PROCESS_MEMORY_COUNTERS)) {
    SetLastError(ERROR_BAD_LENGTH);
    return FALSE;
  }
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  counters->cb = sizeof(PROCESS_MEMORY_COUNTERS);
  // Counts both minor and major faults.
  counters->PageFaultCount = static_cast<DWORD>(usage.ru_minflt + usage.ru_majflt);
  counters->WorkingSetSize = StatusBytes("VmRSS");
  // The two lines are read separately, so the peak is kept at least as large as the current size,
  // including when VmHWM is missing.
  counters->PeakWorkingSetSize = std::max(StatusBytes("VmHWM"), counters->WorkingSetSize);
  return TRUE;
}

}  // namespace winhost
