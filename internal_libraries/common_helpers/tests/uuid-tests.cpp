#include <gtest/gtest.h>

#include <regex>

#include "common_helpers/text.h"
#include "common_helpers/uuid.h"

namespace {

TEST(GenerateUuid, RandomVersion4InLowerCase) {
  const std::wstring first = GenerateUuid();
  const std::wstring second = GenerateUuid();
  EXPECT_NE(first, second);
  const std::regex shape("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  EXPECT_TRUE(std::regex_match(WStringToString(first), shape)) << WStringToString(first);
  EXPECT_EQ(first[14], L'4');
}

}  // namespace
