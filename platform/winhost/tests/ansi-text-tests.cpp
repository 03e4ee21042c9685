/*
 * Checks that text is converted through the profile's ANSI code page. With no code page set, Latin
 * text and the Euro sign map and a Cyrillic character throws. After the profile is set to 1251, an
 * accented Latin letter throws too.
 */
#include <gtest/gtest.h>

#include "winhost/ansi-text.h"
#include "winhost/profile.h"
#include "winhost/testing/scoped-host-root.h"

namespace winhost {
namespace {

TEST(AnsiText, Windows1252MapsLatinAndItsExtrasAndRefusesTheRest) {
  testing::ScopedHostRoot root;
  EXPECT_EQ(ToAnsiCodePage(L"Apps"), "Apps");
  EXPECT_EQ(ToAnsiCodePage(L"Caf\u00e9 \u20ac"), "Caf\xe9 \x80");
  EXPECT_THROW(ToAnsiCodePage(L"\u0416"), std::system_error);
  EXPECT_THROW(ToAnsiCodePage(L"\u0081"), std::system_error);  // undefined in 1252

  SetProfileValue("ansi_codepage", "1251");
  EXPECT_EQ(ToAnsiCodePage(L"Apps"), "Apps");
  EXPECT_THROW(ToAnsiCodePage(L"Caf\u00e9"), std::system_error);
}

}  // namespace
}  // namespace winhost
