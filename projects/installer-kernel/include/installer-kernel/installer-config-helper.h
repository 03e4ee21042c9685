#pragma once
// The installer's own configuration "installer-config", read only.
#include <memory>

namespace SettingsHelper {
class Storage;
}

class InstallerConfigHelper {
 public:
  InstallerConfigHelper();
  ~InstallerConfigHelper();

  // Whether the pages skip the uninstall page; false whenever the file does not say true.
  bool GetSkipUninstallPage() const;

 private:
  std::unique_ptr<SettingsHelper::Storage> storage_;  // empty when it could not be opened
};
