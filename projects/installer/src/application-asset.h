#pragma once
// The pages' questions about the product and the run.
#include <string>

#include "modules_common/base-asset.h"

class ApplicationAsset : public Common::BaseAsset<ApplicationAsset> {
 public:
  ApplicationAsset();
  ~ApplicationAsset() override;

  const som_passport_t* asset_get_passport() const override;

  bool isDebug();
  std::wstring getProductName();
  std::wstring getCurrentAppVersion();
  // Read from the installer's configuration at every call.
  bool isSkipUninstallPage();

 private:
  void AttachSignals();
};
