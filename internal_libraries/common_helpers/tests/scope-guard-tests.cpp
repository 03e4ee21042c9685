/*
 * Checks that a ScopeGuard runs its action once on normal exit and on exception, and that an empty
 * function runs nothing.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "common_helpers/scope-guard.h"

namespace {

TEST(ScopeGuard, RunsOnNormalExitAndOnException) {
  int runs = 0;
  { ScopeGuard guard([&] { ++runs; }); }
  EXPECT_EQ(runs, 1);
  try {
    ScopeGuard guard([&] { ++runs; });
    throw std::runtime_error("leave");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(runs, 2);
  { ScopeGuard empty{boost::function<void()>()}; }
  EXPECT_EQ(runs, 2);
}

}  // namespace
