#include "common_helpers/windows-path.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct Case {
  const char* name;
  const char* path;
  const char* folder;
  bool same;
  std::optional<std::string> rest;  // nothing: not inside the folder
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class WindowsPathTest : public ::testing::TestWithParam<Case> {};

TEST_P(WindowsPathTest, ComparesAsWindowsDoes) {
  const Case& c = GetParam();
  EXPECT_EQ(IsSameWindowsPath(c.path, c.folder), c.same);
  EXPECT_EQ(IsSameWindowsPath(c.folder, c.path), c.same);
  EXPECT_EQ(IsSameOrInsideWindowsPath(c.path, c.folder), c.rest.has_value());
  EXPECT_EQ(WindowsPathRestAfter(c.path, c.folder), c.rest);
}

constexpr const char* kFolder = "C:\\ProgramData\\Telmoor\\Gearwise\\Backup";

INSTANTIATE_TEST_SUITE_P(
    Paths, WindowsPathTest,
    ::testing::Values(
        Case{"same_spelling", "C:\\ProgramData\\Telmoor\\Gearwise\\Backup", kFolder, true, ""},
        Case{"other_case", "c:\\PROGRAMDATA\\telmoor\\GEARWISE\\backup", kFolder, true, ""},
        Case{"forward_slashes", "C:/ProgramData/Telmoor/Gearwise/Backup", kFolder, true, ""},
        Case{"mixed_and_repeated", "C:\\ProgramData//Telmoor\\/Gearwise/Backup", kFolder, true, ""},
        Case{"trailing_separator", "C:\\ProgramData\\Telmoor\\Gearwise\\Backup\\", kFolder, true, "\\"},
        Case{"dot_element", "C:\\ProgramData\\.\\Telmoor\\Gearwise\\Backup", kFolder, true, ""},
        Case{"inside_keeps_own_spelling", "c:/programdata/TELMOOR/gearwise/BACKUP/Set 1\\Drv", kFolder, false,
             "/Set 1\\Drv"},
        Case{"sibling_with_longer_name", "C:\\ProgramData\\Telmoor\\Gearwise\\Backup2\\a", kFolder, false,
             std::nullopt},
        Case{"parent", "C:\\ProgramData\\Telmoor\\Gearwise", kFolder, false, std::nullopt},
        Case{"other_drive", "D:\\ProgramData\\Telmoor\\Gearwise\\Backup", kFolder, false, std::nullopt},
        Case{"latin1_letters", "/pd/Telmoor/\xC3\xA9T\xC3\xA9/Backup/x", "/PD/telmoor/\xC3\x89t\xC3\x89/backup", false,
             "/x"},
        Case{"rooted_against_relative", "/pd/Backup", "pd/Backup", false, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WindowsPath, DotDotInOurFolderIsResolved) {
  EXPECT_TRUE(IsSameWindowsPath("/pd/Telmoor/Gearwise/../Gearwise/Backup", "/pd/telmoor/gearwise/backup"));
  EXPECT_TRUE(IsSameOrInsideWindowsPath("/pd/Quenmark/Gearwise", "/pd/Quenmark/x/.."));
}

}  // namespace
