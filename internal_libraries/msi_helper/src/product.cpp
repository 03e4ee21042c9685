/*
 * Finds the first installed product registered under one upgrade code and reads its properties
 * through the installer. LookUpRelatedProduct is the only way to build a Product, which holds the
 * product code the installer enumerated. ReadInfo reports every installer failure with its code,
 * while GetInfo, GetVersion and FindRelatedProduct collapse absent and unreadable answers into an
 * empty or null value.
 */
#include "msi_helper/product.h"

#include <algorithm>

#include "common_helpers/text.h"
#include "winhost/errors.h"
#include "winhost/msi.h"

namespace MsiHelper {
namespace {

constexpr std::size_t kCodeLength = 38;

}  // namespace

const std::wstring kUpgradeCode = L"{6E6D9F62-E9BE-4B33-AD6C-CFDD9094887D}";

MachineRead<std::shared_ptr<Product>> LookUpRelatedProduct() {
  using Read = MachineRead<std::shared_ptr<Product>>;
  // The installer writes the product code into a 39-character buffer; an upgrade code of any other
  // length is refused before the call.
  if (kUpgradeCode.size() != kCodeLength) return Read::Failed(winhost::ERROR_INVALID_PARAMETER, "related product");
  std::vector<wchar_t> code(kCodeLength + 1, L'\0');
  // Only the first related product is ever considered.
  const auto result = winhost::MsiEnumRelatedProductsW(kUpgradeCode.c_str(), 0, 0, code.data());
  // Failed receives the installer's code; the tests expect ERROR_NO_MORE_ITEMS (259) to read as
  // absent and others, such as access denied, as unreadable.
  if (result != winhost::ERROR_SUCCESS) return Read::Failed(result, "related product");
  // Uses new rather than std::make_shared, since only this friend can reach the private
  // constructor.
  return Read::Present(std::shared_ptr<Product>(new Product(std::move(code))));
}

std::shared_ptr<Product> FindRelatedProduct() {
  const auto product = LookUpRelatedProduct();
  return product.IsPresent() ? product.Value() : nullptr;
}

MachineRead<std::wstring> Product::ReadInfo(const std::wstring& property) const {
  using Read = MachineRead<std::wstring>;
  const std::string what = "product property " + WStringToString(property);
  winhost::DWORD count = 0;
  // A null buffer only measures: count receives the length without the terminating null.
  auto result = winhost::MsiGetProductInfoW(product_code.data(), property.c_str(), nullptr, &count);
  if (result != winhost::ERROR_SUCCESS) return Read::Failed(result, what);
  // An empty property is present and empty, not absent.
  if (count == 0) return Read::Present({});
  std::vector<wchar_t> value(count + 1, L'\0');
  // The size passed must include the terminating null.
  count += 1;
  result = winhost::MsiGetProductInfoW(product_code.data(), property.c_str(), value.data(), &count);
  if (result != winhost::ERROR_SUCCESS) return Read::Failed(result, what);
  return Read::Present(value.data());
}

std::wstring Product::GetInfo(const std::wstring& property) const {
  const auto value = ReadInfo(property);
  return value.IsPresent() ? value.Value() : std::wstring();
}

Version Product::GetVersion() const { return ParseVersion(GetInfo(L"VersionString")); }

Version Product::ParseVersion(const std::wstring& text) {
  // One narrow character per wide one, so that any single character still separates the parts.
  std::string narrow(text.size(), '?');
  std::transform(text.begin(), text.end(), narrow.begin(),
                 [](wchar_t c) { return c >= L'0' && c <= L'9' ? static_cast<char>(c) : '?'; });
  return ParseVersionParts(narrow);
}

}  // namespace MsiHelper
