/*
 * Checks GetDiskFreeSpaceExW on the host. Real figures come from the volume of the host root.
 * SetDiskFreeSpaceLimit caps the available and free counts until std::nullopt removes the cap. Any
 * output pointer may be null, and a missing folder or an injected fault each fail with their Win32
 * code.
 */
#include "winhost/disk-space.h"

#include <gtest/gtest.h>

#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/text.h"

namespace winhost {
namespace {

TEST(DiskSpace, RealSpaceCappedByTheHostsLimit) {
  testing::ScopedHostRoot root;
  const auto folder = FromPath(root.path());
  QWORD available = 0, total = 0, free = 0;
  ASSERT_TRUE(GetDiskFreeSpaceExW(folder, &available, &total, &free));
  EXPECT_GT(available, 4096u);
  EXPECT_GE(total, free);

  // 4096 is below the real free space checked just above, so both reported counts drop to exactly
  // 4096.
  SetDiskFreeSpaceLimit(4096);
  ASSERT_TRUE(GetDiskFreeSpaceExW(folder, &available, nullptr, &free));
  EXPECT_EQ(available, 4096u);
  EXPECT_EQ(free, 4096u);
  SetDiskFreeSpaceLimit(std::nullopt);
  ASSERT_TRUE(GetDiskFreeSpaceExW(folder, &available, nullptr, nullptr));
  EXPECT_GT(available, 4096u);

  EXPECT_FALSE(GetDiskFreeSpaceExW(folder + L"/missing", &available, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // The fourth field is the number of firings: the rule fails only this first call for the root
  // path.
  InjectFault({"GetDiskFreeSpaceExW", root.path().string(), ERROR_ACCESS_DENIED, 1});
  EXPECT_FALSE(GetDiskFreeSpaceExW(folder, &available, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

}  // namespace
}  // namespace winhost
