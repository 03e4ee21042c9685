/*
 * Tests the related-product look-up and property reads against products added to the host under
 * ScopedHostRoot. This includes injected installer failures that must read as unreadable rather
 * than absent, and the reading of VersionString as a version.
 */
#include <gtest/gtest.h>

#include "msi_helper/product.h"
#include "winhost/faults.h"
#include "winhost/msi.h"
#include "winhost/testing/scoped-host-root.h"

namespace MsiHelper {
namespace {

const std::wstring kFirst = L"{11111111-2222-3333-4444-555555555555}";
const std::wstring kSecond = L"{22222222-2222-3333-4444-555555555555}";

TEST(Product, NoRelatedProductGivesNone) {
  winhost::testing::ScopedHostRoot root;
  EXPECT_EQ(FindRelatedProduct(), nullptr);
  // A product under another upgrade code is not related.
  winhost::AddMsiProduct({kFirst, L"{00000000-0000-0000-0000-000000000001}", {}});
  EXPECT_EQ(FindRelatedProduct(), nullptr);
}

TEST(Product, OnlyTheFirstRelatedProductIsFound) {
  winhost::testing::ScopedHostRoot root;
  // The product added first is the one found, even though its code sorts after kFirst.
  winhost::AddMsiProduct({kSecond, kUpgradeCode, {{L"InstallLocation", L"C:\\Program Files (x86)\\Telmoor\\"}}});
  winhost::AddMsiProduct({kFirst, kUpgradeCode, {}});
  auto product = FindRelatedProduct();
  ASSERT_NE(product, nullptr);
  // 38 characters and the terminating null.
  ASSERT_EQ(product->product_code.size(), 39u);
  EXPECT_EQ(product->product_code.back(), L'\0');
  EXPECT_EQ(std::wstring(product->product_code.data()), kSecond);
  EXPECT_EQ(product->GetInfo(L"InstallLocation"), L"C:\\Program Files (x86)\\Telmoor\\");
  // A property the product lacks reads as empty.
  EXPECT_EQ(product->GetInfo(L"InstallDate"), L"");
}

TEST(Product, PropertiesOfAProductThatWentAwayAreEmpty) {
  winhost::testing::ScopedHostRoot root;
  winhost::AddMsiProduct({kFirst, kUpgradeCode, {{L"VersionString", L"9.1.2.3"}}});
  auto product = FindRelatedProduct();
  ASSERT_NE(product, nullptr);
  // The Product already found keeps its code, so its reads go to the replaced entry.
  winhost::AddMsiProduct({kFirst, L"{00000000-0000-0000-0000-000000000001}", {}});  // properties gone
  EXPECT_EQ(product->GetInfo(L"VersionString"), L"");
  // An empty VersionString reads as 0 in every part.
  EXPECT_EQ(product->GetVersion().major, 0);
}

// A look-up that fails is no answer that the product is not there: only the installer's "no more
// items", "unknown product" and "unknown property" are.
struct LookUpCase {
  const char* name;
  const char* operation;
  std::int64_t code;
  bool absent;
};
void PrintTo(const LookUpCase& c, std::ostream* out) { *out << c.name; }

class FailedLookUp : public ::testing::TestWithParam<LookUpCase> {};

TEST_P(FailedLookUp, IsAbsentOnlyForTheCodesThatMeanIt) {
  winhost::testing::ScopedHostRoot root;
  const auto& c = GetParam();
  winhost::AddMsiProduct({kFirst, kUpgradeCode, {{L"InstallLocation", L"C:\\Telmoor\\"}}});
  // The next call of the named operation fails once with the case's code; in the property cases
  // the look-up succeeds and ReadInfo takes the failure.
  winhost::InjectFault({.operation = c.operation, .code = c.code, .times = 1});
  const auto product = LookUpRelatedProduct();
  // The look-up's answer, or the property's when a product was found.
  const auto read = product.IsPresent() ? product.Value()->ReadInfo(L"InstallLocation")
                                        : MachineRead<std::wstring>::NothingAs(product);
  EXPECT_EQ(read.IsAbsent(), c.absent);
  EXPECT_EQ(read.IsUnreadable(), !c.absent);
  // An unreadable read keeps the installer's code.
  if (read.IsUnreadable()) EXPECT_EQ(read.Failure().code, c.code);
}

// 259 is ERROR_NO_MORE_ITEMS, 1605 ERROR_UNKNOWN_PRODUCT and 1608 ERROR_UNKNOWN_PROPERTY, the
// absent cases; 1610 ERROR_BAD_CONFIGURATION and 5 ERROR_ACCESS_DENIED read as unreadable.
INSTANTIATE_TEST_SUITE_P(
    Product, FailedLookUp,
    ::testing::Values(LookUpCase{"NoMoreItems", "MsiEnumRelatedProductsW", 259, true},
                      LookUpCase{"EnumBadConfiguration", "MsiEnumRelatedProductsW", 1610, false},
                      LookUpCase{"EnumAccessDenied", "MsiEnumRelatedProductsW", 5, false},
                      LookUpCase{"UnknownProduct", "MsiGetProductInfoW", 1605, true},
                      LookUpCase{"UnknownProperty", "MsiGetProductInfoW", 1608, true},
                      LookUpCase{"PropertyBadConfiguration", "MsiGetProductInfoW", 1610, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct VersionCase {
  const wchar_t* text;  // null: no such property
  std::uint16_t major, minor, build, revision;
};
void PrintTo(const VersionCase& c, std::ostream* out) { *out << (c.text ? "text" : "missing"); }

class ProductVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(ProductVersion, ReadsVersionStringPartByPart) {
  winhost::testing::ScopedHostRoot root;
  const auto& c = GetParam();
  std::map<std::wstring, std::wstring> properties;
  if (c.text) properties[L"VersionString"] = c.text;
  winhost::AddMsiProduct({kFirst, kUpgradeCode, properties});
  // Without VersionString, GetInfo gives an empty text and every part is 0.
  Version version = FindRelatedProduct()->GetVersion();
  EXPECT_EQ(version.major, c.major);
  EXPECT_EQ(version.minor, c.minor);
  EXPECT_EQ(version.build, c.build);
  EXPECT_EQ(version.revision, c.revision);
}

INSTANTIATE_TEST_SUITE_P(Product, ProductVersion,
                         ::testing::Values(VersionCase{L"9.1.2.3", 9, 1, 2, 3}, VersionCase{L"", 0, 0, 0, 0},
                                           VersionCase{nullptr, 0, 0, 0, 0}, VersionCase{L"1.x.3.4", 1, 0, 0, 0},
                                           VersionCase{L"11,0,20575,1481", 11, 0, 20575, 1481},
                                           // Any one character separates, a wide one too.
                                           VersionCase{L"7\u00b78\u00b79\u00b710", 7, 8, 9, 10},
                                           VersionCase{L"70000.1", 0, 0, 0, 0}));

}  // namespace
}  // namespace MsiHelper
