#pragma once
// Opens the maker's redirect pages in the user's browser with the partner parameters and the
// language, and reports the click that led there.
#include <memory>
#include <optional>
#include <string>

#include "modules_common/base-asset.h"
#include "redirector-wrapper/kernel.h"

struct RedirectClickInfo {
  std::wstring button;
  std::wstring pageName;
  std::wstring select;
};

class RedirectorAsset : public Common::BaseAsset<RedirectorAsset> {
 public:
  RedirectorAsset();

  const som_passport_t* asset_get_passport() const override;

  // `params`: an object whose members become address parameters (anything else: none);
  // `click`: an object with the string members "button", "pageName" and "select" (else none).
  void redirectTo(std::wstring name, sciter::value params, sciter::value click);

 private:
  bool TrackRedirect(const std::wstring& url, const Redirector::Params& params);

  std::optional<RedirectClickInfo> click_;
  RedirectorWrapper::Kernel wrapper_;
};
