#pragma once
// The pages' button clicks, reported to the installer's statistics.
#include "modules_common/base-asset.h"

class StatisticsAsset : public Common::BaseAsset<StatisticsAsset> {
 public:
  StatisticsAsset();

  const som_passport_t* asset_get_passport() const override;

  // `click`: an object with "button", "page" and optionally "select"; nothing is refused.
  void trackClick(sciter::value click);
};
