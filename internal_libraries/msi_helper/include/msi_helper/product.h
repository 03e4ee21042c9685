#pragma once
// The installed Windows Installer product of the older edition, found by its upgrade code.
#include <memory>
#include <string>
#include <vector>

#include "common_helpers/machine-read.h"
#include "common_helpers/version.h"

namespace MsiHelper {

// The older edition's upgrade code.
extern const std::wstring kUpgradeCode;

class Product;

// The first product related to the upgrade code: absent when the installer lists none,
// unreadable when the look-up itself fails.
MachineRead<std::shared_ptr<Product>> LookUpRelatedProduct();
// The same with a failed look-up taken for none: only for callers that merely act on a product
// found (a decision that none is there asks LookUpRelatedProduct).
std::shared_ptr<Product> FindRelatedProduct();

class Product {
 public:
  // The product code as the installer wrote it: 38 characters and the terminating null.
  const std::vector<wchar_t> product_code;

  // A property ("InstallLocation", "InstallDate", ...): absent when the product or the property
  // is unknown, unreadable when the installer fails otherwise.
  MachineRead<std::wstring> ReadInfo(const std::wstring& property) const;
  // The same, empty when it is absent or cannot be read.
  std::wstring GetInfo(const std::wstring& property) const;

  // "VersionString" read as a version; unreadable parts stay 0.
  Version GetVersion() const;
  // A "VersionString" text as a version; parts that cannot be read stay 0.
  static Version ParseVersion(const std::wstring& text);

 private:
  explicit Product(std::vector<wchar_t> code) : product_code(std::move(code)) {}
  friend MachineRead<std::shared_ptr<Product>> LookUpRelatedProduct();
};

}  // namespace MsiHelper
