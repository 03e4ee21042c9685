/*
 * Answers the pages' questions about the product and this run through the four script methods in
 * the passport. Each reads a fixed value, the brand name, the build version or the installer
 * configuration, and the object keeps no state of its own.
 */
#include "application-asset.h"

#include <iterator>

#include "brand/names.h"
#include "common_helpers/version.h"
#include "installer-kernel/installer-config-helper.h"

ApplicationAsset::ApplicationAsset() {
  LOG_DEBUG("");
  AttachSignals();
}

ApplicationAsset::~ApplicationAsset() { LOG_DEBUG(""); }

const som_passport_t* ApplicationAsset::asset_get_passport() const {
  // Static, so one method table serves every instance and the returned pointer stays valid.
  static const som_method_def_t methods[] = {
      GW_BASE_ASSET_METHODS(ApplicationAsset),
      GW_SCRIPT_METHOD(ApplicationAsset, isDebug),
      GW_SCRIPT_METHOD(ApplicationAsset, getProductName),
      GW_SCRIPT_METHOD(ApplicationAsset, getCurrentAppVersion),
      GW_SCRIPT_METHOD(ApplicationAsset, isSkipUninstallPage),
  };
  static const som_passport_t passport{"ApplicationAsset", methods, std::size(methods)};
  return &passport;
}

bool ApplicationAsset::isDebug() { return false; }

std::wstring ApplicationAsset::getProductName() {
  LOG_DEBUG("");
  return GetProductName();
}

std::wstring ApplicationAsset::getCurrentAppVersion() {
  LOG_DEBUG("");
  // The build version text is parsed into its parts and formatted back before the page gets it.
  return FormatVersionParts(ParseVersionParts(kBuildVersionText));
}

bool ApplicationAsset::isSkipUninstallPage() {
  LOG_DEBUG("");
  return InstallerConfigHelper().GetSkipUninstallPage();
}

void ApplicationAsset::AttachSignals() { LOG_DEBUG(""); }
