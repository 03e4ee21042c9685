/*
 * Checks that TrimSourcePath shows a path from the folder holding the first src, else from after
 * the first include folder, else unchanged, for both slash kinds.
 */
#include <gtest/gtest.h>

#include <string>

#include "logging/logging.h"

namespace {

struct TrimCase {
  const char* path;
  const char* shown;
};
// Lets gtest name a failing case by its input path.
void PrintTo(const TrimCase& c, std::ostream* os) { *os << c.path; }

class TrimSourcePath : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimSourcePath, ShowsFromTheFolderHoldingSrc) {
  const TrimCase& c = GetParam();
  const char* result = Logging::TrimSourcePath(c.path);
  EXPECT_EQ(std::string(result), c.shown);
  // A pointer into the caller's text, never a copy.
  EXPECT_GE(result, c.path);
  EXPECT_LE(result, c.path + std::char_traits<char>::length(c.path));
}

// \src\x has no folder before src and stays whole; srcfoo counts as a match since only the three
// letters after a separator are compared; an empty path comes back empty.
INSTANTIATE_TEST_SUITE_P(
    Paths, TrimSourcePath,
    ::testing::Values(TrimCase{R"(D:\build\libs\localization\src\localizer)", R"(localization\src\localizer)"},
                      TrimCase{R"(C:\a\src\b)", R"(a\src\b)"},
                      TrimCase{R"(\src\x)", R"(\src\x)"},
                      TrimCase{R"(C:\x\include\y\z)", R"(y\z)"},
                      TrimCase{R"(C:\x\y)", R"(C:\x\y)"},
                      TrimCase{R"(C:\a\srcfoo\b\src\c)", R"(a\srcfoo\b\src\c)"},  // the first occurrence wins
                      TrimCase{"/work/libs/localization/src/localizer.cpp", "localization/src/localizer.cpp"},
                      TrimCase{"/work/libs/x/include/x/y.h", "x/y.h"},
                      TrimCase{"src/a.cpp", "src/a.cpp"},
                      TrimCase{"", ""}));

}  // namespace
