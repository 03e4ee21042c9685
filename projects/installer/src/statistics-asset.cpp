/*
 * Reports a page's button click: trackClick reads "button", "page" and "select" from the script
 * object, logs them and sends them to the kernel's statistics as a click with placement "App".
 */
#include "statistics-asset.h"

#include <nlohmann/json.hpp>

#include <iterator>

#include "installer-kernel/kernel-holder.h"

namespace {

struct ClickInfo {
  std::wstring button;
  std::wstring page;
  std::wstring select;
};

ClickInfo ClickInfoFrom(const sciter::value& click) {
  // Each item is read without a type check; nothing is refused.
  const auto text = [&](const wchar_t* key) { return Common::ScriptValue<std::wstring>::From(click.get_item(key)); };
  ClickInfo info;
  info.button = text(L"button");
  info.page = text(L"page");
  info.select = text(L"select");
  return info;
}

}  // namespace

StatisticsAsset::StatisticsAsset() { LOG_DEBUG(""); }

// Built once and shared by every instance; "trackClick" is the only method added to the base
// asset's methods.
const som_passport_t* StatisticsAsset::asset_get_passport() const {
  static const som_method_def_t methods[] = {
      GW_BASE_ASSET_METHODS(StatisticsAsset),
      GW_SCRIPT_METHOD(StatisticsAsset, trackClick),
  };
  static const som_passport_t passport{"StatisticsAsset", methods, std::size(methods)};
  return &passport;
}

void StatisticsAsset::trackClick(sciter::value click) {
  const ClickInfo info = ClickInfoFrom(click);
  LOG_DEBUG("button={}. page={}. select={}", WStringToString(info.button), WStringToString(info.page),
            WStringToString(info.select));
  nlohmann::json data{{"Button", WStringToString(info.button)}, {"Placement", "App"}, {"Page", WStringToString(info.page)}};
  // "Select" is sent only when it is non-empty.
  if (!info.select.empty()) data["Select"] = WStringToString(info.select);
  KernelHolder::Instance()->GetStatistics()->TrackClickButton(data);
}
