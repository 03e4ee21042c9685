/*
 * Checks that GenerateUuid gives distinct lower-case random version-4 ids, and that IsUuid accepts
 * exactly the lower-case 8-4-4-4-12 form.
 */
#include <gtest/gtest.h>

#include <regex>

#include "common_helpers/text.h"
#include "common_helpers/uuid.h"

namespace {

TEST(GenerateUuid, RandomVersion4InLowerCase) {
  const std::wstring first = GenerateUuid();
  const std::wstring second = GenerateUuid();
  EXPECT_NE(first, second);
  // Version digit 4 sits at index 14; the digit after the third dash is 8, 9, a or b.
  const std::regex shape("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  EXPECT_TRUE(std::regex_match(WStringToString(first), shape)) << WStringToString(first);
  EXPECT_EQ(first[14], L'4');
  EXPECT_TRUE(IsUuid(first));
}

TEST(IsUuid, OnlyTheWrittenFormOfAnId) {
  const struct {
    const wchar_t* text;
    bool id;
  } cases[] = {
      {L"0f8fad5b-d9cb-469f-a165-70867728950e", true},
      {L"00000000-0000-0000-0000-000000000000", true},
      {L"0F8FAD5B-D9CB-469F-A165-70867728950E", false},   // not as written here
      {L"0f8fad5b-d9cb-469f-a165-70867728950", false},    // 35 characters
      {L"0f8fad5b-d9cb-469f-a165-70867728950e0", false},  // 37 characters
      {L"0f8fad5bd-9cb-469f-a165-70867728950e", false},   // a dash out of place
      {L"0f8fad5b-d9cb-469f-a165-7086772895xe", false},
      {L"my-notes-about-this-machine-kept-her", false},   // 36 characters, no id
      {L"", false},
  };
  // Each failing row breaks one rule: case, length, dash position or a non-hex digit.
  for (const auto& c : cases) EXPECT_EQ(IsUuid(c.text), c.id) << WStringToString(c.text);
}

}  // namespace
