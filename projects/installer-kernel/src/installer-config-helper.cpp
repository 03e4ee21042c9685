/*
 * Opens the installer's settings store under the program data folder, saving on every change, and
 * reads the skip-uninstall-page setting from it. If the store can't be created, the getter returns
 * false.
 */
#include "installer-kernel/installer-config-helper.h"

#include <exception>

#include "brand/folders.h"
#include "logging/logging.h"
#include "settings_helper/storage.h"

InstallerConfigHelper::InstallerConfigHelper() {
  LOG_DEBUG("");
  try {
    SettingsHelper::StorageOptions options;
    options.save_on_change = true;
    storage_ = std::make_unique<SettingsHelper::Storage>(GetProgramDataDir() / "settings" / "installer-config", options);
  } catch (const std::exception& error) {
    LOG_ERROR("failed to create storage. error={}", error.what());
  }
}

InstallerConfigHelper::~InstallerConfigHelper() = default;

bool InstallerConfigHelper::GetSkipUninstallPage() const {
  LOG_DEBUG("");
  if (!storage_) return false;
  return storage_->Value("skip_uninstall_page", false);
}
