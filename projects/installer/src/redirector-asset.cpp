/*
 * Takes a page's redirect request to the redirect wrapper and reports the click behind it.
 * redirectTo converts the params and the click, merges the partner parameters ahead of the page's
 * and calls the wrapper, which is built with TrackRedirect as its callback. TrackRedirect reports
 * the click kept in click_ together with the address and parameters it receives.
 */
#include "redirector-asset.h"

#include <nlohmann/json.hpp>

#include <iterator>

#include "installer-kernel/kernel-holder.h"
#include "modules_common/base-partner-params-provider.h"

namespace {

// A script value that is not an object gives no parameters; otherwise each member's key and value
// are converted to wide strings.
Redirector::Params PageParams(const sciter::value& params) {
  Redirector::Params result;
  if (params.type() != T_OBJECT) return result;
  params.each_member([&](const sciter::value& key, const sciter::value& item) {
    result.emplace(Common::ScriptValue<std::wstring>::From(key), Common::ScriptValue<std::wstring>::From(item));
  });
  return result;
}

std::optional<RedirectClickInfo> ClickFrom(const sciter::value& click) {
  if (click.type() != T_OBJECT) return std::nullopt;
  const sciter::value button = click.get_item(L"button");
  const sciter::value page_name = click.get_item(L"pageName");
  const sciter::value select = click.get_item(L"select");
  // All three must be strings, an empty "select" included; otherwise no click is kept and
  // TrackRedirect reports nothing.
  if (!button.is_string() || !page_name.is_string() || !select.is_string()) return std::nullopt;
  return RedirectClickInfo{button.get_string(), page_name.get_string(), select.get_string()};
}

}  // namespace

RedirectorAsset::RedirectorAsset()
    : wrapper_([this](const std::wstring& url, const Redirector::Params& params) { return TrackRedirect(url, params); }) {
  LOG_DEBUG("");
}

const som_passport_t* RedirectorAsset::asset_get_passport() const {
  static const som_method_def_t methods[] = {
      GW_BASE_ASSET_METHODS(RedirectorAsset),
      GW_SCRIPT_METHOD(RedirectorAsset, redirectTo),
  };
  static const som_passport_t passport{"RedirectorAsset", methods, std::size(methods)};
  return &passport;
}

void RedirectorAsset::redirectTo(std::wstring name, sciter::value params, sciter::value click) {
  const Redirector::Params page_params = PageParams(params);
  LOG_DEBUG("name={}", WStringToString(name));
  // Replaced on every call, before RedirectTo, so a callback from this redirect sees this click
  // and never an earlier one.
  click_ = ClickFrom(click);
  // Partner parameters win over page parameters of the same name.
  Redirector::Params merged;
  const auto provider = KernelHolder::Instance()->GetStatistics()->GetPartnerParamsProvider();
  if (provider) {
    // Partner entries go in first; a page entry added after them with the same key does not
    // displace one.
    for (const auto& [key, value] : provider->GetParams()) merged.emplace(StringToWString(key), StringToWString(value));
  }
  for (const auto& [key, value] : page_params) merged.emplace(key, value);
  wrapper_.RedirectTo(name, merged);
}

bool RedirectorAsset::TrackRedirect(const std::wstring& url, const Redirector::Params& params) {
  auto statistics = KernelHolder::Instance()->GetStatistics();
  // Reports only when there is a statistics object and a kept click.
  if (statistics && click_) {
    nlohmann::json tracking = nlohmann::json::object();
    for (const auto& [key, value] : params) tracking[WStringToString(key)] = WStringToString(value);
    nlohmann::json data{{"Button", WStringToString(click_->button)},
                        {"Placement", "App"},
                        {"Page", WStringToString(click_->pageName)},
                        {"URL", WStringToString(url)},
                        {"Tracking", tracking}};
    if (!click_->select.empty()) data["Select"] = WStringToString(click_->select);
    statistics->TrackClickButton(data);
  }
  return false;  // the redirector always opens the address itself
}
