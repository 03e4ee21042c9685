#include <gtest/gtest.h>

#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/folders.h"
#include "winhost/testing/scoped-host-root.h"

namespace winhost {
namespace {

TEST(Faults, RulesMatchTargetCountAndSkip) {
  testing::ScopedHostRoot root;
  InjectFault({"Op", std::string("Target"), 5, 2, 1});
  EXPECT_FALSE(TakeFault("Op", "other"));
  EXPECT_FALSE(TakeFault("Op", "TARGET"));        // skipped once
  EXPECT_EQ(TakeFault("Op", "target"), 5);        // then fires twice
  EXPECT_EQ(TakeFault("Op", "target"), 5);
  EXPECT_FALSE(TakeFault("Op", "target"));
  InjectFault({"Any", std::nullopt, 7});
  EXPECT_EQ(TakeFault("Any", "x"), 7);
  EXPECT_EQ(TakeFault("Any", "y"), 7);
  ClearFaults();
  EXPECT_FALSE(TakeFault("Any", "x"));
}

TEST(Faults, ReachHostOperations) {
  testing::ScopedHostRoot root;
  InjectFault({"SHGetFolderPathW", std::string("35"), static_cast<std::int64_t>(0x80070005), 1});
  std::wstring path;
  EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, path), static_cast<HRESULT>(0x80070005));
  EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, path), S_OK);
}

}  // namespace
}  // namespace winhost
