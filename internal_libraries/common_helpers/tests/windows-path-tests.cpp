/*
 * Table-driven tests of the Windows path comparisons. Each row gives a path, a folder, whether the
 * two are the same path, and the rest after the folder when the path is inside it. Separate tests
 * cover ".." resolution in the compared paths and case folding across scripts.
 */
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
  // Sameness is checked in both orders, since it must not depend on which argument is the folder.
  EXPECT_EQ(IsSameWindowsPath(c.path, c.folder), c.same);
  EXPECT_EQ(IsSameWindowsPath(c.folder, c.path), c.same);
  // Being inside the folder, the same path included, is exactly the case of having a rest.
  EXPECT_EQ(IsSameOrInsideWindowsPath(c.path, c.folder), c.rest.has_value());
  EXPECT_EQ(WindowsPathRestAfter(c.path, c.folder), c.rest);
}

constexpr const char* kFolder = "C:\\ProgramData\\Telmoor\\Gearwise\\Backup";

// The rest keeps the path's own spelling and separators, so a trailing separator leaves "\\";
// "Backup2" differs from "Backup" as a whole element; a rooted path never matches a relative one.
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
        Case{"cyrillic_letters", "/pd/\xD0\x94\xD0\xBE\xD0\xBC/x", "/PD/\xD0\xB4\xD0\x9E\xD0\x9C", false, "/x"},
        Case{"rooted_against_relative", "/pd/Backup", "pd/Backup", false, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WindowsPath, DotDotInOurFolderIsResolved) {
  // The ".." drops its Gearwise and the next element restores it; in the line after,
  // "/pd/Quenmark/x/.." becomes "/pd/Quenmark", which contains Gearwise.
  EXPECT_TRUE(IsSameWindowsPath("/pd/Telmoor/Gearwise/../Gearwise/Backup", "/pd/telmoor/gearwise/backup"));
  EXPECT_TRUE(IsSameOrInsideWindowsPath("/pd/Quenmark/Gearwise", "/pd/Quenmark/x/.."));
}

// Names Windows takes for one, and names it keeps apart: case is folded in every script of the
// Basic Multilingual Plane, one character for one.
TEST(WindowsPath, FoldsLetterCaseInEveryScriptOfTheBasicPlane) {
  struct Pair {
    const wchar_t* a;
    const wchar_t* b;
    bool same;
  };
  // Each side is folded on its own and the results compared, so "same" means both fold to one
  // string.
  for (const auto& pair : {
           Pair{L"\u0414\u043E\u043C.txt", L"\u0434\u041E\u041C.TXT", true},  // Cyrillic
           Pair{L"\u03A3\u039F\u03A6\u039F\u03A3", L"\u03C3\u03BF\u03C6\u03BF\u03C2", true},  // Greek, final sigma
           Pair{L"\u0531\u0532", L"\u0561\u0562", true},  // Armenian
           Pair{L"\u1C90", L"\u10D0", true},                // Georgian Mtavruli and Mkhedruli
           Pair{L"\uFF21", L"\uFF41", true},                // fullwidth A
           Pair{L"\u1E9E", L"\u00DF", true},                // capital and small sharp s
           Pair{L"\u212A", L"k", true},                      // Kelvin sign
           Pair{L"\u00C9t\u00C9", L"\u00E9T\u00E9", true},   // Latin-1
           Pair{L"\u0130", L"i", false},                     // dotted capital I has no simple folding
           Pair{L"\U00010400", L"\U00010428", false},       // beyond the basic plane: kept apart
           Pair{L"\u00DF", L"ss", false}}) {                 // one character for one
    // Prints the first character's code so a failing pair can be told apart.
    SCOPED_TRACE(testing::Message() << static_cast<unsigned>(pair.a[0]));
    EXPECT_EQ(FoldWindowsCase(pair.a) == FoldWindowsCase(pair.b), pair.same);
  }
  // Folding lowers ASCII letters as well and leaves digits and punctuation as they are.
  EXPECT_EQ(FoldWindowsCase(L"Setup-\u0414.EXE"), L"setup-\u0434.exe");
}

}  // namespace
