/*
 * Checks GetProcessMemoryInfo on this process: the working set is non-zero and at most its peak,
 * writing a 256 MiB block lifts the peak, and a null handle or a 4-byte size fails with its own
 * error.
 */
#include "winhost/process-memory.h"

#include <gtest/gtest.h>

#include <vector>

#include "winhost/errors.h"
#include "winhost/system-info.h"

namespace winhost {
namespace {

TEST(ProcessMemory, PeakFollowsWhatTheProcessTouched) {
  PROCESS_MEMORY_COUNTERS before;
  ASSERT_EQ(GetProcessMemoryInfo(GetCurrentProcess(), &before, sizeof before), TRUE);
  EXPECT_GT(before.WorkingSetSize, 0u);
  EXPECT_GE(before.PeakWorkingSetSize, before.WorkingSetSize);

  std::vector<char> block(256u << 20, 1);  // resident once written
  PROCESS_MEMORY_COUNTERS after;
  ASSERT_EQ(GetProcessMemoryInfo(GetCurrentProcess(), &after, sizeof after), TRUE);
  // Allows 16 MiB of slack: from a 40 MiB start the peak must reach at least 280 MiB.
  EXPECT_GE(after.PeakWorkingSetSize, before.WorkingSetSize + block.size() - (16u << 20));

  EXPECT_EQ(GetProcessMemoryInfo(nullptr, &after, sizeof after), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(GetProcessMemoryInfo(GetCurrentProcess(), &after, 4), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_BAD_LENGTH);
}

}  // namespace
}  // namespace winhost
