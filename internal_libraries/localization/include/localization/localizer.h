#pragma once
// The process-wide translation service of the interactive run: languages from a configuration,
// one gettext catalogue per language in use, the chosen language kept in a small file.
#include <boost/signals2/signal.hpp>
#include <filesystem>
#include <locale>
#include <map>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <unordered_map>
#include <vector>

namespace Localization {

struct InitParams {
  std::string app_name;  // gettext domain of the catalogues
  // true: "config.json" and "<language>.mo" are entries of a zip archive in the program's
  // resources; false: files in localization_files_dir_path.
  bool read_localization_files_from_resources = true;
  std::wstring zipped_resource_name;
  int zipped_resource_type_id = 0;
  std::filesystem::path localization_files_dir_path;
  std::filesystem::path language_serialization_file_path;
  bool use_system_language = false;  // may the system's language be chosen when none was saved
};

class Localizer {
 public:
  using LanguageChangedSignal = boost::signals2::signal<void(const std::string& language)>;

  // The one localizer of the process, made on first use.
  static Localizer& Instance();

  Localizer() = default;
  Localizer(const Localizer&) = delete;
  Localizer& operator=(const Localizer&) = delete;

  // Reads the configuration and chooses the language: the saved one, else the system's (when
  // allowed and configured), else the first configured. Saves it and raises the signal.
  void Init(const InitParams& params);

  boost::signals2::connection AttachOnLanguageChanged(const LanguageChangedSignal::slot_type& slot);

  // Throws "languages not initialized" before Init.
  std::vector<std::string> GetLanguages() const;
  std::string GetCurrentLanguage() const;
  // Empty when the current language has no code.
  std::string GetCurrentLanguageCode() const;

  // Makes a configured language current, saves it and raises the signal (on this thread, with
  // the localizer locked). Throws "no language" for a name that is not configured.
  void SetCurrentLanguage(const std::string& language);

  // The text in the current language, within `context` unless it is empty; unknown texts come
  // back unchanged. Throws "no std locale" before Init.
  std::wstring Localize(const std::wstring& text, const std::wstring& context) const;

 private:
  void InitFromResources();
  void InitFromFilesystem();
  void InitInternal(const nlohmann::json& config);
  std::string LoadCurrentLanguage();
  void SaveCurrentLanguage(const std::string& language);
  void SetCurrentLanguageInternal(const std::string& language, bool save);
  std::string GetDefaultLanguage() const;
  bool IsLanguageSupported(const std::string& language) const;
  std::locale CreateStdLocale(const std::string& language);
  std::vector<char> MessagesInfoCallback(const std::string& language);
  std::vector<char> ReadFileContentFromResources(const std::string& file_name);
  std::vector<char> ReadFileContentFromFilesystem(const std::string& file_name);

  InitParams params_;
  mutable std::recursive_mutex mutex_;
  LanguageChangedSignal language_changed_;
  std::vector<std::string> languages_;
  std::map<std::string, std::string> language_codes_;
  std::unordered_map<std::string, std::locale> locales_;
  std::string current_language_;
};

}  // namespace Localization
