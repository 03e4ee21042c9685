/*
 * Picks the staging or the regular redirect host by dev mode once, in the constructor, and hands
 * that url with the tracking handler to the owned Redirector. Each RedirectTo copies the caller's
 * params before setting lang, so the caller's map keeps whatever lang it held.
 */
#include "redirector-wrapper/kernel.h"

#include "brand/dev-mode.h"
#include "brand/hosts.h"
#include "common_helpers/text.h"
#include "localization/localizer.h"
#include "logging/logging.h"

namespace RedirectorWrapper {

std::wstring GetRedirectBaseUrl() {
  const std::string_view host = IsDevMode() ? BrandHosts::kRedirectStaging : BrandHosts::kRedirect;
  return StringToWString(std::string(host) + "/redirect/custom/qmk-gearwise");
}

Kernel::Kernel(Redirector::OpenHandler tracking)
    : redirector_(std::make_unique<Redirector>(GetRedirectBaseUrl(), std::move(tracking))) {}

void Kernel::RedirectTo(const std::wstring& custom_value, const Redirector::Params& params) {
  LOG_DEBUG("custom_value={}", WStringToString(custom_value));
  Redirector::Params with_language = params;
  with_language[L"lang"] = StringToWString(Localization::Localizer::Instance().GetCurrentLanguageCode());
  redirector_->Redirect(custom_value, with_language);
}

}  // namespace RedirectorWrapper
