/*
 * Gives the pages the process-wide localizer. Through it they list and switch languages, translate
 * text, and learn of language changes as the page event language-changed. Language names go
 * through LanguageSymbol, which strips a leading UTF-8 byte-order mark before the page sees them.
 * On construction the current language is also passed to the kernel's statistics.
 */
#include "localizer-asset.h"

#include <iterator>
#include <string_view>

#include "installer-kernel/kernel-holder.h"
#include "localization/localizer.h"

namespace {

// A language name for the pages: UTF-8 without a byte-order mark, as a symbol string.
Common::Symbol LanguageSymbol(std::string_view name) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  // Only one leading mark is stripped: "\xEF\xBB\xBFen" becomes "en". A name shorter than three
  // bytes is compared whole and kept as it is.
  if (name.substr(0, kBom.size()) == kBom) name.remove_prefix(kBom.size());
  return Common::Symbol{std::string(name)};
}

}  // namespace

LocalizerAsset::LocalizerAsset() {
  LOG_DEBUG("");
  AttachSignals();
  SetStatisticsLanguage();
}

LocalizerAsset::~LocalizerAsset() { LOG_DEBUG(""); }

const som_passport_t* LocalizerAsset::asset_get_passport() const {
  static const som_method_def_t methods[] = {
      GW_BASE_ASSET_METHODS(LocalizerAsset),
      GW_SCRIPT_METHOD(LocalizerAsset, getLanguages),
      GW_SCRIPT_METHOD(LocalizerAsset, getCurrentLanguage),
      GW_SCRIPT_METHOD(LocalizerAsset, setCurrentLanguage),
      GW_SCRIPT_METHOD(LocalizerAsset, localize),
  };
  static const som_passport_t passport{"LocalizerAsset", methods, std::size(methods)};
  return &passport;
}

sciter::value LocalizerAsset::getLanguages() {
  LOG_DEBUG("");
  sciter::value result;
  // The result starts unset and turns into an array only when set_nth first runs.
  std::int32_t index = 0;
  for (const auto& language : Localization::Localizer::Instance().GetLanguages())
    result.set_nth(index++, Common::ScriptValue<Common::Symbol>::To(LanguageSymbol(language)));
  return result;
}

std::wstring LocalizerAsset::getCurrentLanguage() {
  LOG_DEBUG("");
  const std::string language = Localization::Localizer::Instance().GetCurrentLanguage();
  LOG_DEBUG("current_language={}", language);
  return StringToWString(language);
}

void LocalizerAsset::setCurrentLanguage(std::wstring language) {
  LOG_DEBUG("language={}", WStringToString(language));
  Localization::Localizer::Instance().SetCurrentLanguage(WStringToString(language));
}

std::wstring LocalizerAsset::localize(std::wstring text, sciter::value context) {
  LOG_TRACE("text={}", WStringToString(text));
  // An undefined context becomes an empty string, and any other value is converted as text.
  const std::wstring context_text =
      context.is_undefined() ? std::wstring() : Common::ScriptValue<std::wstring>::From(context);
  std::wstring localized = Localization::Localizer::Instance().Localize(text, context_text);
  LOG_TRACE("localized_text={}", WStringToString(localized));
  return localized;
}

void LocalizerAsset::AttachSignals() {
  LOG_DEBUG("");
  connections.emplace_back(Localization::Localizer::Instance().AttachOnLanguageChanged(
      GuardSlot([this](const std::string& language) {
        LOG_DEBUG("language={}", language);
        Notify(L"language-changed", LanguageSymbol(language));
      })));
}

void LocalizerAsset::SetStatisticsLanguage() {
  LOG_DEBUG("");
  // The language goes to statistics as stored, without the mark stripping the pages get. It is
  // sent only here; the change slot above does not update it.
  const std::string language = Localization::Localizer::Instance().GetCurrentLanguage();
  KernelHolder::Instance()->GetStatistics()->SetLanguage(language);
}
