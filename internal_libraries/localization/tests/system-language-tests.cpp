/*
 * Checks GetSystemLanguageCode and GetSystemLanguage for locale identifiers written to the profile
 * of a fresh host root, with no value for the default case. The cases probe table edges: the
 * first, inner and last Spanish identifiers and the step past them, French variants left out of
 * the table, a variant with sort-order bits, and languages with no entry, all of which must give
 * "en" and "English".
 */
#include "localization/system-language.h"

#include <gtest/gtest.h>

#include "winhost/profile.h"
#include "winhost/testing/scoped-host-root.h"

namespace SystemHelper::SystemInfo {
namespace {

TEST(SystemLanguage, LocaleIdentifierGivesCodeAndName) {
  struct Case {
    const char* lcid;
    const wchar_t* code;
    const wchar_t* name;
  };
  // 0x540A is the step just past the last Spanish entry. 0x200C and 0x3C0C fall in gaps of the
  // French list. 0x081D is a Swedish variant the table lacks.
  for (const auto& test : {
           Case{nullptr, L"en", L"English"},  // the machine's default, 0x0409
           Case{"0x0407", L"de", L"German"},        Case{"0x1407", L"de", L"German"},
           Case{"0x040A", L"es", L"Spanish"},       Case{"0x0C0A", L"es", L"Spanish"},
           Case{"0x500A", L"es", L"Spanish"},       Case{"0x540A", L"en", L"English"},
           Case{"0x1040A", L"en", L"English"},  // sort-order variant of 0x040A
           Case{"0x080C", L"fr", L"French"},        Case{"0x0462", L"fr", L"French"},
           Case{"0x200C", L"en", L"English"},       Case{"0x3C0C", L"en", L"English"},
           Case{"0x0416", L"pt-br", L"Brazilian"},  Case{"0x0816", L"pt", L"Portuguese"},
           Case{"0x041D", L"sv", L"Swedish"},       Case{"0x081D", L"en", L"English"},
           Case{"0x0406", L"da", L"Danish"},        Case{"0x040B", L"fi", L"Finnish"},
           Case{"0x0810", L"it", L"Italian"},       Case{"0x0411", L"ja", L"Japanese"},
           Case{"0x0412", L"ko", L"Korean"},        Case{"0x0813", L"nl", L"Dutch"},
           Case{"0x0814", L"no", L"Norwegian"},     Case{"0x0415", L"pl", L"Polish"},
           Case{"0x041F", L"en", L"English"},  // Turkish has no entry
       }) {
    SCOPED_TRACE(test.lcid ? test.lcid : "default");
    // A new root for each case, so a previous case's identifier never carries into the default
    // case.
    winhost::testing::ScopedHostRoot root;
    // With no value written, the root's default identifier is used.
    if (test.lcid) winhost::SetProfileValue("lcid", test.lcid);
    EXPECT_EQ(GetSystemLanguageCode(), test.code);
    EXPECT_EQ(GetSystemLanguage(), test.name);
  }
}

}  // namespace
}  // namespace SystemHelper::SystemInfo
