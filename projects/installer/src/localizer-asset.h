#pragma once
// The pages' way to the process-wide localizer: languages, the current language and its
// change (also raised as the page event "language-changed"), and text translation.
#include <string>

#include "modules_common/base-asset.h"

class LocalizerAsset : public Common::BaseAsset<LocalizerAsset> {
 public:
  LocalizerAsset();
  ~LocalizerAsset() override;

  const som_passport_t* asset_get_passport() const override;

  // The configured names as symbol strings; undefined (not an empty array) when there are none.
  sciter::value getLanguages();
  std::wstring getCurrentLanguage();
  void setCurrentLanguage(std::wstring language);
  // `context`: undefined for none, else taken as text.
  std::wstring localize(std::wstring text, sciter::value context);

 private:
  void AttachSignals();
  void SetStatisticsLanguage();
};
