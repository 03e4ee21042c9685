#include "msi_helper/product.h"

#include <algorithm>

#include "winhost/errors.h"
#include "winhost/msi.h"

namespace MsiHelper {
namespace {

constexpr std::size_t kCodeLength = 38;

}  // namespace

const std::wstring kUpgradeCode = L"{6E6D9F62-E9BE-4B33-AD6C-CFDD9094887D}";

std::shared_ptr<Product> FindRelatedProduct() {
  if (kUpgradeCode.size() != kCodeLength) return nullptr;
  std::vector<wchar_t> code(kCodeLength + 1, L'\0');
  // Only the first related product is ever considered.
  if (winhost::MsiEnumRelatedProductsW(kUpgradeCode.c_str(), 0, 0, code.data()) != winhost::ERROR_SUCCESS) {
    return nullptr;
  }
  return std::shared_ptr<Product>(new Product(std::move(code)));
}

std::wstring Product::GetInfo(const std::wstring& property) const {
  winhost::DWORD count = 0;
  // The result codes are not needed: a failed read leaves the count or the buffer empty.
  winhost::MsiGetProductInfoW(product_code.data(), property.c_str(), nullptr, &count);
  if (count == 0) return {};
  std::vector<wchar_t> value(count + 1, L'\0');
  count += 1;
  winhost::MsiGetProductInfoW(product_code.data(), property.c_str(), value.data(), &count);
  return value.data();
}

Version Product::GetVersion() const {
  // One narrow character per wide one, so that any single character still separates the parts.
  std::wstring text = GetInfo(L"VersionString");
  std::string narrow(text.size(), '?');
  std::transform(text.begin(), text.end(), narrow.begin(),
                 [](wchar_t c) { return c >= L'0' && c <= L'9' ? static_cast<char>(c) : '?'; });
  return ParseVersionParts(narrow);
}

}  // namespace MsiHelper
