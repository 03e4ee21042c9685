#pragma once
// The installed Windows Installer product of the older edition, found by its upgrade code.
#include <memory>
#include <string>
#include <vector>

#include "common_helpers/version.h"

namespace MsiHelper {

// The older edition's upgrade code.
extern const std::wstring kUpgradeCode;

class Product;

// The first product related to the upgrade code; empty when there is none or the lookup fails.
std::shared_ptr<Product> FindRelatedProduct();

class Product {
 public:
  // The product code as the installer wrote it: 38 characters and the terminating null.
  const std::vector<wchar_t> product_code;

  // A property ("InstallLocation", "InstallDate", ...); empty when it cannot be read.
  std::wstring GetInfo(const std::wstring& property) const;

  // "VersionString" read as a version; unreadable parts stay 0.
  Version GetVersion() const;

 private:
  explicit Product(std::vector<wchar_t> code) : product_code(std::move(code)) {}
  friend std::shared_ptr<Product> FindRelatedProduct();
};

}  // namespace MsiHelper
