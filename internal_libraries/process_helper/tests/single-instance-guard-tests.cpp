/*
 * Tests SingleInstanceGuard, which marks a name as taken. The first guard for a name holds a
 * handle; a later guard made while it lives only reports already_exists. Once the first guard is
 * gone the name is free again, and a failed create throws with its error code.
 */
#include <gtest/gtest.h>

#include <optional>

#include "process_helper/single-instance-guard.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/testing/scoped-host-root.h"

namespace ProcessHelper {
namespace {

constexpr const wchar_t* kName = L"cf1a3e4f-177b-483e-ac24-7d4eedeb0b5e";

TEST(SingleInstanceGuard, SecondGuardSeesTheMarkAndHoldsNothing) {
  winhost::testing::ScopedHostRoot root;
  // optional lets the test end the first guard's life before its scope ends.
  std::optional<SingleInstanceGuard> first(std::in_place, kName);
  EXPECT_FALSE(first->already_exists);
  EXPECT_NE(first->handle, nullptr);
  {
    SingleInstanceGuard second(kName);
    EXPECT_TRUE(second.already_exists);
    EXPECT_EQ(second.handle, nullptr);
  }
  first.reset();
  SingleInstanceGuard third(kName);
  EXPECT_FALSE(third.already_exists);
  EXPECT_NE(third.handle, nullptr);
}

TEST(SingleInstanceGuard, CreationFailureThrows) {
  winhost::testing::ScopedHostRoot root;
  winhost::InjectFault({"CreateMutexW", std::nullopt, winhost::ERROR_ACCESS_DENIED, 1});
  try {
    SingleInstanceGuard guard(kName);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "couldn't create mutex. error=5");
  }
}

}  // namespace
}  // namespace ProcessHelper
