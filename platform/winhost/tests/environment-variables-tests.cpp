/*
 * Checks the host's environment variables. Names match regardless of case, and a set under any
 * casing replaces the value. std::nullopt removes the variable, and a name containing '=' is
 * refused.
 */
#include <gtest/gtest.h>

#include "winhost/environment-variables.h"
#include "winhost/environment.h"
#include "winhost/testing/scoped-host-root.h"

namespace winhost {
namespace {

TEST(EnvironmentVariables, SetReplaceAndRemove) {
  testing::ScopedHostRoot root;
  ASSERT_TRUE(SetEnvironmentVariableW(L"GW_TEST_VARIABLE", L"one"));
  EXPECT_EQ(GetEnvironmentVariableW(L"gw_test_variable"), L"one");
  // A different casing of the name replaces the same variable rather than adding a second one.
  ASSERT_TRUE(SetEnvironmentVariableW(L"Gw_Test_Variable", L"\u00FCber"));
  EXPECT_EQ(GetEnvironmentVariableW(L"GW_TEST_VARIABLE"), L"\u00FCber");
  ASSERT_TRUE(SetEnvironmentVariableW(L"GW_TEST_VARIABLE", std::nullopt));
  EXPECT_FALSE(GetEnvironmentVariableW(L"GW_TEST_VARIABLE").has_value());
  EXPECT_FALSE(SetEnvironmentVariableW(L"A=B", L"x"));
}

}  // namespace
}  // namespace winhost
