/*
 * Implements Localizer. Init reads the languages and codes from config.json, taken either from a
 * zip in the program's resources or from a folder, then picks the current language. Setting a
 * language builds a std::locale for it once, with a gettext facet that loads <language>.mo from
 * the same source. It caches that locale, saves the choice and raises the signal. Localize looks
 * texts up in the current language's locale. A recursive mutex guards all state because Init holds
 * it while calling SetCurrentLanguage, which locks again.
 */
#include "localization/localizer.h"

#include <algorithm>
#include <boost/locale/generator.hpp>
#include <boost/locale/gnu_gettext.hpp>
#include <boost/locale/localization_backend.hpp>
#include <boost/locale/message.hpp>
#include <exception>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "common_helpers/file-replace.h"
#include "common_helpers/text.h"
#include "localization/system-language.h"
#include "logging/logging.h"
#include "resource_helper/extractor.h"

namespace Localization {
namespace {

namespace fs = std::filesystem;

constexpr char kConfigFileName[] = "config.json";

std::string ToText(bool value) { return value ? "true" : "false"; }

// The language file as a text-mode write on Windows leaves it: CR LF line ends.
std::string LanguageFileText(const std::string& language) {
  // For "German", dump(2) gives three lines ({, "language": "German", }), and a CR is put before
  // each of the two LFs.
  std::string text = nlohmann::json{{"language", language}}.dump(2);
  std::string crlf;
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return crlf;
}

}  // namespace

Localizer& Localizer::Instance() {
  // A function-local static, made on the first call and shared by every caller.
  static Localizer instance;
  return instance;
}

void Localizer::Init(const InitParams& params) {
  LOG_DEBUG(
      "app_name={}. read_localization_files_from_resources={}. zipped_resource_name={}. "
      "zipped_resource_type_id={}. localization_files_dir_path={}",
      params.app_name, ToText(params.read_localization_files_from_resources),
      WStringToString(params.zipped_resource_name), params.zipped_resource_type_id,
      params.localization_files_dir_path.string());
  std::lock_guard lock(mutex_);
  params_ = params;
  if (params_.read_localization_files_from_resources) {
    InitFromResources();
  } else {
    InitFromFilesystem();
  }

  // Already empty for a missing or unreadable file or for a name not in the configuration.
  std::string language = LoadCurrentLanguage();
  if (language.empty()) {
    if (params_.use_system_language) {
      std::string system_language = WStringToString(SystemHelper::SystemInfo::GetSystemLanguage());
      // The system's language counts only if the configuration lists it under that exact name.
      if (!system_language.empty() && IsLanguageSupported(system_language)) language = system_language;
    }
    if (language.empty()) language = GetDefaultLanguage();
  } else if (!IsLanguageSupported(language)) {
    language = GetDefaultLanguage();
  }
  // On a first Init the current language is still empty, so this always saves the file, even when
  // the language was read from it.
  SetCurrentLanguage(language);
}

void Localizer::InitFromResources() {
  LOG_DEBUG("");
  auto content = ReadFileContentFromResources(kConfigFileName);
  // The archive entry's bytes are parsed directly; a parse error throws out of Init.
  InitInternal(nlohmann::json::parse(content.begin(), content.end()));
}

void Localizer::InitFromFilesystem() {
  LOG_DEBUG("");
  // A missing file leaves the stream failed, and parse then throws.
  std::ifstream in(params_.localization_files_dir_path / kConfigFileName);
  InitInternal(nlohmann::json::parse(in));
}

void Localizer::InitInternal(const nlohmann::json& config) {
  LOG_DEBUG("");
  if (!config.is_object() || !config.contains("languages")) {
    LOG_ERROR("no languages array in config");
    throw std::runtime_error("no languages array in config");
  }
  // Replaces the list; get throws if languages is not an array of strings.
  languages_ = config.at("languages").get<std::vector<std::string>>();
  // at throws when version is missing, so every configuration needs one.
  int version = config.at("version").get<int>();
  LOG_DEBUG("config version={}", version);
  if (version < 2) {
    LOG_WARN("no lang_codes in config. use languages as lang_codes");
    // Before version 2 each language is its own code; for example, German maps to German.
    for (const auto& language : languages_) language_codes_[language] = language;
    return;
  }
  // Otherwise each entry maps a configured name to its code; a name without an entry gets no code,
  // and GetCurrentLanguageCode returns empty for it.
  for (const auto& [language, code] : config.at("shortLanguageNameMap").items()) {
    language_codes_[language] = code.get<std::string>();
  }
}

std::string Localizer::LoadCurrentLanguage() {
  LOG_DEBUG("");
  const auto& path = params_.language_serialization_file_path;
  if (path.empty()) {
    LOG_ERROR("language serialization file path not set");
    // Thrown outside the try, so an unset path ends Init instead of counting as no saved language.
    throw std::runtime_error("language serialization file path not set");
  }
  try {
    if (!fs::exists(path)) return {};
    std::ifstream in(path);
    auto language = nlohmann::json::parse(in).at("language").get<std::string>();
    LOG_DEBUG("current_language={}", language);
    // Only a configured name is returned; anything else falls through to the empty result.
    if (std::find(languages_.begin(), languages_.end(), language) != languages_.end()) return language;
    LOG_ERROR("language doesn't exist. current_language={}", language);
  } catch (const std::exception& error) {
    LOG_ERROR("failed to load current language. error={}", error.what());
  }
  return {};
}

void Localizer::SaveCurrentLanguage(const std::string& language) {
  LOG_DEBUG("language={}", language);
  try {
    const auto& path = params_.language_serialization_file_path;
    std::error_code ignored;
    // Errors from the folder steps are ignored here; any exception from these steps is logged
    // below and not passed on.
    if (path.has_parent_path() && !fs::exists(path.parent_path(), ignored)) {
      fs::create_directories(path.parent_path(), ignored);
    }
    // A new file renamed into place: a link at the file's name is replaced, never written through.
    ReplaceFileContent(path, LanguageFileText(language));
  } catch (const std::exception& error) {
    LOG_ERROR("failed to save current language. error={}. language={}", error.what(), language);
  }
}

void Localizer::SetCurrentLanguage(const std::string& language) {
  LOG_DEBUG("language={}", language);
  SetCurrentLanguageInternal(language, true);
}

void Localizer::SetCurrentLanguageInternal(const std::string& language, bool save) {
  LOG_DEBUG("language={}. save={}", language, ToText(save));
  // Locked here as well, because callers other than Init come in unlocked.
  std::lock_guard lock(mutex_);
  // Setting the current language again changes nothing: no save and no signal.
  if (language == current_language_) {
    LOG_ERROR("same language already set. language={}", language);
    return;
  }
  if (locales_.find(language) == locales_.end()) {
    if (std::find(languages_.begin(), languages_.end(), language) == languages_.end()) {
      LOG_ERROR("no language. language={}", language);
      throw std::runtime_error("no language");
    }
    // Built once and kept, so switching back to a language reuses its catalogue.
    locales_.emplace(language, CreateStdLocale(language));
  }
  // Set before saving and signalling, so slots see the new language; if CreateStdLocale threw,
  // nothing has changed.
  current_language_ = language;
  if (save) SaveCurrentLanguage(language);
  language_changed_(language);
}

std::string Localizer::GetDefaultLanguage() const {
  LOG_DEBUG("");
  if (languages_.empty()) {
    LOG_ERROR("failed to get first language. error={}", "invalid vector subscript");
    throw std::runtime_error("no languages");
  }
  return languages_.front();
}

bool Localizer::IsLanguageSupported(const std::string& language) const {
  LOG_DEBUG("language={}", language);
  bool supported = std::find(languages_.begin(), languages_.end(), language) != languages_.end();
  LOG_DEBUG("supported={}", supported);
  return supported;
}

std::locale Localizer::CreateStdLocale(const std::string& language) {
  LOG_DEBUG("language={}", language);
  namespace gettext = boost::locale::gnu_gettext;
  gettext::messages_info info;
  info.language = language;
  info.encoding = "UTF-8";
  info.locale_category = "LC_MESSAGES";
  // There is one empty path, and the callback ignores the name it is given, so catalogues are read
  // only through MessagesInfoCallback.
  info.paths.push_back("");
  info.domains.push_back(gettext::messages_info::domain(params_.app_name));
  // The catalogue loader must not see an exception (the process would end): keep the first
  // one and throw it once the loader is done.
  std::exception_ptr failure;
  info.callback = [this, language, &failure](const std::string&, const std::string&) -> std::vector<char> {
    if (failure) return {};
    try {
      return MessagesInfoCallback(language);
    } catch (...) {
      failure = std::current_exception();
      return {};
    }
  };

  // A copy of the global backend manager with the std backend selected, leaving the global setting
  // alone.
  auto backends = boost::locale::localization_backend_manager::global();
  backends.select("std");
  boost::locale::generator generator(backends);
  // The generator gives the base locale for the language, and the gettext facet, which runs the
  // callback while it is built, is added on top.
  std::locale locale(generator(language), gettext::create_messages_facet<wchar_t>(info));
  if (failure) std::rethrow_exception(failure);
  return locale;
}

std::vector<char> Localizer::MessagesInfoCallback(const std::string& language) {
  LOG_DEBUG("language={}", language);
  std::string file_name = language + ".mo";
  // Chooses the same source that Init used, by the same flag.
  return params_.read_localization_files_from_resources ? ReadFileContentFromResources(file_name)
                                                        : ReadFileContentFromFilesystem(file_name);
}

std::vector<char> Localizer::ReadFileContentFromResources(const std::string& file_name) {
  LOG_DEBUG("file_name={}", file_name);
  auto bytes = ResourceHelper::Extractor::Extract(params_.zipped_resource_type_id, params_.zipped_resource_name,
                                                  file_name);
  return std::vector<char>(bytes.begin(), bytes.end());
}

std::vector<char> Localizer::ReadFileContentFromFilesystem(const std::string& file_name) {
  LOG_DEBUG("file_name={}", file_name);
  std::ifstream in(params_.localization_files_dir_path / file_name, std::ios::binary);
  // A file that cannot be opened gives an empty vector, not an exception.
  return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::wstring Localizer::Localize(const std::wstring& text, const std::wstring& context) const {
  std::lock_guard lock(mutex_);
  auto found = locales_.find(current_language_);
  if (found == locales_.end()) {
    LOG_ERROR("no std locale");
    throw std::runtime_error("no std locale");
  }
  // gettext files its header under the empty text: an empty text must stay empty.
  if (text.empty()) return text;
  const auto& messages = std::use_facet<boost::locale::message_format<wchar_t>>(found->second);
  // Catalogue 0 is the one domain given in CreateStdLocale; a null result means no translation, so
  // the text comes back as it was.
  const wchar_t* translated = messages.get(0, context.empty() ? nullptr : context.c_str(), text.c_str());
  return translated ? std::wstring(translated) : text;
}

std::vector<std::string> Localizer::GetLanguages() const {
  LOG_DEBUG("");
  std::lock_guard lock(mutex_);
  if (languages_.empty()) {
    LOG_ERROR("languages not initialized");
    throw std::runtime_error("languages not initialized");
  }
  // Returned as a copy while the lock is held.
  return languages_;
}

std::string Localizer::GetCurrentLanguage() const {
  LOG_DEBUG("");
  std::lock_guard lock(mutex_);
  return current_language_;
}

std::string Localizer::GetCurrentLanguageCode() const {
  LOG_DEBUG("");
  std::lock_guard lock(mutex_);
  auto found = language_codes_.find(current_language_);
  if (found == language_codes_.end()) {
    LOG_ERROR("no language code for current language. language={}", current_language_);
    return {};
  }
  return found->second;
}

boost::signals2::connection Localizer::AttachOnLanguageChanged(const LanguageChangedSignal::slot_type& slot) {
  LOG_DEBUG("");
  // The slot stays attached until the returned connection is disconnected.
  return language_changed_.connect(slot);
}

}  // namespace Localization
