/*
 * Checks how MachineRead classifies a failed read by its error code. A few codes count as absent
 * and all others as unreadable; Decided() gives nothing for absent and throws
 * UnreadableMachineState for unreadable. It also checks the exception's message and that a present
 * value comes back from Decided().
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "common_helpers/machine-read.h"

namespace {

// Only "not there" may lead to an install, a removal or a deletion: every other code must stay
// a failed read, however close it sounds.
struct CodeCase {
  const char* name;
  std::int64_t code;
  bool absent;
};
// Lets gtest name a failing row by its name instead of dumping its bytes.
void PrintTo(const CodeCase& row, std::ostream* out) { *out << row.name; }

class FailedRead : public ::testing::TestWithParam<CodeCase> {};

TEST_P(FailedRead, IsAbsentOnlyForTheCodesThatMeanIt) {
  const auto read = MachineRead<std::string>::Failed(GetParam().code, "app-info");
  EXPECT_FALSE(read.IsPresent());
  EXPECT_EQ(read.IsAbsent(), GetParam().absent);
  EXPECT_EQ(read.IsUnreadable(), !GetParam().absent);
  // Absent decides to nothing; unreadable keeps its code and refuses to decide.
  if (GetParam().absent) {
    EXPECT_EQ(read.Decided(), std::nullopt);
  } else {
    EXPECT_EQ(read.Failure().code, GetParam().code);
    EXPECT_THROW(read.Decided(), UnreadableMachineState);
  }
}

// Absent codes come first, then codes that must stay failures; the last lambda names each test
// case after its row.
INSTANTIATE_TEST_SUITE_P(Codes, FailedRead,
                         ::testing::Values(CodeCase{"FileNotFound", 2, true}, CodeCase{"PathNotFound", 3, true},
                                           CodeCase{"NoMoreFiles", 18, true}, CodeCase{"NoMoreItems", 259, true},
                                           CodeCase{"UnknownProduct", 1605, true},
                                           CodeCase{"UnknownProperty", 1608, true},
                                           CodeCase{"AccessDenied", 5, false}, CodeCase{"InUse", 32, false},
                                           CodeCase{"BadConfiguration", 1610, false},
                                           CodeCase{"RegistryIoFailed", 1016, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MachineRead, UnreadableNamesWhatAndTheCodeInWords) {
  try {
    MachineRead<int>::Failed(32, "app-info").Decided();
    FAIL() << "no exception";
  } catch (const UnreadableMachineState& error) {
    // The message names what was read, the code and the system's text for that code.
    EXPECT_EQ(std::string(error.what()),
              "app-info can't be read. error=32 (The process cannot access the file because it is being used by "
              "another process.)");
    EXPECT_EQ(error.failure().what, "app-info");
  }
  EXPECT_EQ(MachineRead<int>::Present(7).Decided(), 7);
}

}  // namespace
