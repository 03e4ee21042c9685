/*
 * Tests Localizer end to end inside a scoped host root. The areas are: how the start language is
 * chosen, translation with and without context from either source, saving and signalling, config
 * formats, failures, and use before Init. MakeFiles writes config.json and prebuilt catalogues
 * into a folder and also registers them as a zipped resource. Params points Init at that folder or
 * at that resource. Each fixture sends the default spdlog logger into a string, so tests can check
 * logged messages with HasSubstr.
 */
#include "localization/localizer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "winhost/links.h"
#include "winhost/profile.h"
#include "winhost/resources.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/testing/test-files.h"

namespace Localization {
namespace {

using winhost::testing::ReadTextFile;
using winhost::testing::WriteTextFile;

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Version 2 takes codes from shortLanguageNameMap. French is listed first, so it is the fallback
// when neither the saved file nor the system language gives a configured language.
constexpr char kConfig[] = R"({"languages": ["French", "German", "English"], "version": 2,
  "shortLanguageNameMap": {"French": "FR", "German": "DE", "English": "EN"}})";

std::string LanguageFile(const std::string& language) {
  // The exact text the localizer writes, CRLF and two-space indent included. Tests compare the
  // whole file against it.
  return "{\r\n  \"language\": \"" + language + "\"\r\n}";
}

// A fresh host, the log captured, and localization files made of the msgfmt-built test catalogues.
class LocalizerTest : public ::testing::Test {
 protected:
  // The test logger's "%l %v" pattern gives lines such as "debug supported=true", which the
  // expected log substrings are written against. Trace level keeps every debug line.
  LocalizerTest() : previous_logger_(spdlog::default_logger()) {
    auto logger = std::make_shared<spdlog::logger>("test", std::make_shared<spdlog::sinks::ostream_sink_st>(log_));
    logger->set_pattern("%l %v");
    logger->set_level(spdlog::level::trace);
    spdlog::set_default_logger(logger);
  }
  // Restored so that later tests don't log into this fixture's destroyed stream.
  ~LocalizerTest() override { spdlog::set_default_logger(previous_logger_); }

  // config.json and the named catalogues, in a folder and as the zipped "LOCALIZATION" resource.
  void MakeFiles(const std::string& config, std::vector<std::string> catalogues = {"French", "German", "English"}) {
    // Cleared first because a test may call MakeFiles twice, and catalogues from the earlier call
    // must not remain.
    fs::remove_all(files_);
    WriteTextFile(files_ / "config.json", config);
    for (const auto& language : catalogues) {
      fs::copy_file(fs::path(TEST_CATALOGUE_DIR) / (language + ".mo"), files_ / (language + ".mo"));
    }
    auto archive = root_.path() / "localization.zip";
    // An existing archive is removed because zip -r would add to it rather than replace it.
    fs::remove(archive);
    // Zipping from inside the folder stores config.json and the .mo files at the archive root.
    auto result = winhost::testing::RunCommand("cd '" + files_.string() + "' && " ZIP_EXE " -q -r '" +
                                               archive.string() + "' .");
    // On failure this returns only from MakeFiles, and the test goes on.
    ASSERT_EQ(result.status, 0);
    auto bytes = ReadTextFile(archive);
    winhost::RegisterResource(winhost::RT_RCDATA, std::wstring(L"LOCALIZATION"),
                              std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  }

  InitParams Params(bool from_resources = false) const {
    InitParams params;
    params.app_name = "Gearwise";
    params.read_localization_files_from_resources = from_resources;
    params.zipped_resource_name = L"localization";
    params.zipped_resource_type_id = 10;
    // The folder is also set when reading from resources. Tests change only the flag.
    params.localization_files_dir_path = files_;
    params.language_serialization_file_path = language_file_;
    params.use_system_language = true;
    return params;
  }

  std::string Log() const { return log_.str(); }

  // Declared before files_ and language_file_, since members are initialised in declaration order
  // and both use root_.path().
  winhost::testing::ScopedHostRoot root_;
  fs::path files_ = root_.path() / "localization";
  fs::path language_file_ = root_.path() / "Users/user/AppData/Roaming/Quenmark/Gearwise/language";

 private:
  std::shared_ptr<spdlog::logger> previous_logger_;
  std::ostringstream log_;
};

struct ChoiceCase {
  // std::nullopt means no language file is written before Init.
  std::optional<std::string> saved;  // content of the language file
  // Stored as the profile's "lcid" value, which the system-language lookup reads.
  const char* lcid;
  bool use_system_language;
  // The expected language, the single signal value, and the saved file content.
  std::string chosen;
  // A substring the captured log must contain.
  std::string logged;
};

// Lets gtest print a case by its inputs when it fails.
void PrintTo(const ChoiceCase& test, std::ostream* out) {
  *out << (test.saved ? *test.saved : "<no file>") << " / " << test.lcid << " / " << test.use_system_language;
}

class LanguageChoice : public LocalizerTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(LanguageChoice, SavedThenSystemThenFirstConfigured) {
  const auto& test = GetParam();
  MakeFiles(kConfig);
  // Set before Init, because the system language is read during Init.
  winhost::SetProfileValue("lcid", test.lcid);
  if (test.saved) WriteTextFile(language_file_, *test.saved);
  auto params = Params();
  params.use_system_language = test.use_system_language;

  Localizer localizer;
  std::vector<std::string> raised;
  // Attached before Init so that the initial choice is observed. The connection is held for the
  // whole test.
  auto connection = localizer.AttachOnLanguageChanged([&](const std::string& language) { raised.push_back(language); });
  localizer.Init(params);

  EXPECT_EQ(localizer.GetCurrentLanguage(), test.chosen);
  // Init signals exactly once, with the chosen language.
  EXPECT_THAT(raised, ElementsAre(test.chosen));
  EXPECT_EQ(ReadTextFile(language_file_), LanguageFile(test.chosen));  // saved again at every start
  EXPECT_THAT(Log(), HasSubstr(test.logged));
}

// Priority is the saved file, then the system language if enabled and configured, then the first
// configured language. For example, 0x0C0A gives "es", which is not in kConfig, so French is used.
// A saved "Klingon" or "german" (the match is case-sensitive) is logged and skipped, leaving
// German from 0x0407 or French when the system is ignored. Broken JSON and a non-string value are
// also logged and skipped: 0x0407 gives German and 0x0409 gives English.
INSTANTIATE_TEST_SUITE_P(
    Localizer, LanguageChoice,
    ::testing::Values(
        ChoiceCase{std::nullopt, "0x0407", true, "German", "debug supported=true"},
        // Turkish: the system says English.
        ChoiceCase{std::nullopt, "0x041F", true, "English", "debug language=English\ndebug supported=true\n"},
        ChoiceCase{std::nullopt, "0x0C0A", true, "French", "debug supported=false"},  // Spanish: not configured
        // The system is not asked: the first configured language comes right after the empty load.
        ChoiceCase{std::nullopt, "0x0407", false, "French", "debug \ndebug \ndebug language=French\n"},
        ChoiceCase{R"({"language": "German"})", "0x040C", true, "German", "debug current_language=German"},
        ChoiceCase{R"({"language": "Klingon"})", "0x0407", true, "German",
                   "error language doesn't exist. current_language=Klingon"},
        ChoiceCase{R"({"language": "german"})", "0x0409", false, "French",
                   "error language doesn't exist. current_language=german"},
        ChoiceCase{R"({"language": )", "0x0407", true, "German",
                   "error failed to load current language. error=[json.exception.parse_error"},
        ChoiceCase{R"({"language": 7})", "0x0409", true, "English",
                   "error failed to load current language. error=[json.exception.type_error"}));

// The parameter is Params' from_resources flag.
class Translation : public LocalizerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(Translation, WithAndWithoutContextFromResourcesOrFolder) {
  MakeFiles(kConfig);
  winhost::SetProfileValue("lcid", "0x0407");
  Localizer localizer;
  localizer.Init(Params(GetParam()));

  EXPECT_EQ(localizer.Localize(L"Install", L""), L"Installieren");
  EXPECT_EQ(localizer.Localize(L"Close", L""), L"Zumachen");
  EXPECT_EQ(localizer.Localize(L"Close", L"button"), L"Schlie\u00dfen");
  EXPECT_EQ(localizer.Localize(L"Install", L"button"), L"Install");
  EXPECT_EQ(localizer.Localize(L"Not in the catalogue", L""), L"Not in the catalogue");
  // An empty source text returns empty, not the catalogue header stored under the empty id.
  EXPECT_EQ(localizer.Localize(L"", L""), L"");  // not the catalogue's header
  // "DE" comes from shortLanguageNameMap, not from the name.
  EXPECT_EQ(localizer.GetCurrentLanguageCode(), "DE");
  EXPECT_THAT(localizer.GetLanguages(), ElementsAre("French", "German", "English"));

  localizer.SetCurrentLanguage("French");
  EXPECT_EQ(localizer.Localize(L"Close", L"button"), L"Fermer");
  EXPECT_EQ(localizer.Localize(L"Close", L""), L"Close");
  localizer.SetCurrentLanguage("German");  // its catalogue is kept
  EXPECT_EQ(localizer.Localize(L"Close", L"button"), L"Schlie\u00dfen");
}

INSTANTIATE_TEST_SUITE_P(Localizer, Translation, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "FromResources" : "FromFolder"; });

TEST_F(LocalizerTest, SetCurrentLanguageSavesAndSignalsOnlyRealChanges) {
  MakeFiles(kConfig);
  Localizer localizer;
  localizer.Init(Params());
  // There is no saved file, and a fresh root's default identifier maps to "en", so English is
  // chosen.
  ASSERT_EQ(localizer.GetCurrentLanguage(), "English");

  std::vector<std::string> raised;
  auto connection = localizer.AttachOnLanguageChanged([&](const std::string& language) {
    // Calling back into the localizer from the handler shows that the new language is already
    // current when the signal fires.
    raised.push_back(language + " seen as " + localizer.GetCurrentLanguage());  // calls back in, same thread
  });
  localizer.SetCurrentLanguage("German");
  EXPECT_EQ(ReadTextFile(language_file_), LanguageFile("German"));

  // With the file removed, any save would recreate it. A repeat of the same language must neither
  // save nor signal, and must log an error.
  fs::remove(language_file_);
  localizer.SetCurrentLanguage("German");
  EXPECT_FALSE(fs::exists(language_file_));
  EXPECT_THAT(Log(), HasSubstr("error same language already set. language=German"));

  // The inner catch checks the message and rethrows, so EXPECT_THROW still sees the exception
  // type.
  EXPECT_THROW(
      {
        try {
          localizer.SetCurrentLanguage("Klingon");
        } catch (const std::runtime_error& error) {
          EXPECT_STREQ(error.what(), "no language");
          throw;
        }
      },
      std::runtime_error);
  // A failed change leaves the current language as it was.
  EXPECT_EQ(localizer.GetCurrentLanguage(), "German");
  // Of three calls, only the real change signalled.
  EXPECT_THAT(raised, ElementsAre("German seen as German"));
}

TEST_F(LocalizerTest, LanguageFileThatCannotBeWrittenIsSkipped) {
  MakeFiles(kConfig);
  // A plain file where the language file's folder should be makes the save fail. Init must still
  // finish.
  WriteTextFile(root_.path() / "blocker", "a file where the settings folder should be");
  auto params = Params();
  params.language_serialization_file_path = root_.path() / "blocker/language";
  Localizer localizer;
  localizer.Init(params);
  EXPECT_EQ(localizer.GetCurrentLanguage(), "English");
}

// The language file's name a link to another file: the choice is saved in a real file of its own.
TEST_F(LocalizerTest, LanguageFileThatIsALinkIsReplacedNotWrittenThrough) {
  MakeFiles(kConfig);
  const fs::path outside = root_.path() / "Users/user/Documents/notes.txt";
  WriteTextFile(outside, "the user's notes");
  fs::create_directories(language_file_.parent_path());
  // The language file's name is created as a link to the user's notes before Init runs.
  ASSERT_TRUE(winhost::CreateSymbolicLinkW(language_file_.wstring(), outside.wstring(), 0));
  Localizer localizer;
  localizer.Init(Params());
  localizer.SetCurrentLanguage("German");
  // The link target keeps its text.
  EXPECT_EQ(ReadTextFile(outside), "the user's notes");
  EXPECT_FALSE(fs::is_symlink(language_file_));
  EXPECT_THAT(ReadTextFile(language_file_), HasSubstr("German"));
}

TEST_F(LocalizerTest, CodesComeFromTheMapOrFromTheNamesBeforeVersion2) {
  // In version 1, the language names are used as codes and the map's "XX" is ignored. The fresh
  // root's default identifier gives English, which is not listed, so German is first and its code
  // is "German".
  MakeFiles(R"({"languages": ["German", "French"], "version": 1, "shortLanguageNameMap": {"German": "XX"}})");
  Localizer old_format;
  old_format.Init(Params());
  EXPECT_EQ(old_format.GetCurrentLanguageCode(), "German");
  EXPECT_THAT(Log(), HasSubstr("warning no lang_codes in config. use languages as lang_codes"));

  MakeFiles(R"({"languages": ["French", "German"], "version": 2, "shortLanguageNameMap": {"German": "DE"}})");
  // The first Init saved German, so the file is removed to let 0x040C choose French.
  fs::remove(language_file_);
  winhost::SetProfileValue("lcid", "0x040C");
  Localizer missing_code;
  missing_code.Init(Params());
  EXPECT_EQ(missing_code.GetCurrentLanguage(), "French");
  // French has no entry in the map, so the code is empty and an error is logged.
  EXPECT_EQ(missing_code.GetCurrentLanguageCode(), "");
  EXPECT_THAT(Log(), HasSubstr("error no language code for current language. language=French"));
}

TEST_F(LocalizerTest, InitFailures) {
  struct Case {
    std::string config;
    std::vector<std::string> catalogues;
    bool from_resources;
    std::string error;
  };
  const std::vector<std::string> all = {"French", "German", "English"};
  // Each case must throw from Init with a message starting with its text. A missing "version" or
  // missing map gives out_of_range. A string where an array is expected gives type_error. A
  // catalogue absent from the archive fails only when reading from resources.
  for (const auto& test : {
           Case{"[]", all, false, "no languages array in config"},
           Case{R"({"version": 2})", all, true, "no languages array in config"},
           Case{R"({"languages": [], "version": 2, "shortLanguageNameMap": {}})", all, false, "no languages"},
           Case{R"({"languages": ["German"], "shortLanguageNameMap": {}})", all, false, "[json.exception.out_of_range"},
           Case{R"({"languages": ["German"], "version": 2})", all, false, "[json.exception.out_of_range"},
           Case{R"({"languages": "German", "version": 2})", all, false, "[json.exception.type_error"},
           Case{"not json", all, true, "[json.exception.parse_error"},
           Case{kConfig, {"French", "English"}, true, "no item in archive"},  // German's catalogue missing
       }) {
    // Labels failures with the config text, since the cases share one loop.
    SCOPED_TRACE(test.config);
    MakeFiles(test.config, test.catalogues);
    winhost::SetProfileValue("lcid", "0x0407");
    Localizer localizer;
    try {
      localizer.Init(Params(test.from_resources));
      ADD_FAILURE() << "no exception";
    } catch (const std::exception& error) {
      EXPECT_THAT(error.what(), ::testing::StartsWith(test.error));
    }
  }
  // One of the cases above logs this before it throws.
  EXPECT_THAT(Log(), HasSubstr("error failed to get first language. error=invalid vector subscript"));

  // With no config at all, the folder read fails on JSON parsing, and the resource read fails once
  // the resource is removed.
  fs::remove_all(files_);
  Localizer no_config;
  EXPECT_THROW(no_config.Init(Params(false)), nlohmann::json::parse_error);
  winhost::RemoveResource(winhost::RT_RCDATA, std::wstring(L"LOCALIZATION"));
  EXPECT_THROW(no_config.Init(Params(true)), std::runtime_error);

  MakeFiles(kConfig);
  auto params = Params();
  // An empty language file path fails Init and is logged.
  params.language_serialization_file_path.clear();
  Localizer no_language_file;
  EXPECT_THROW(no_language_file.Init(params), std::runtime_error);
  EXPECT_THAT(Log(), HasSubstr("error language serialization file path not set"));
}

// In folder mode a missing catalogue is not an error, unlike the archive case in InitFailures.
// German is still chosen, and its texts stay as written.
TEST_F(LocalizerTest, CatalogueMissingFromTheFolderLeavesTextsUntranslated) {
  MakeFiles(kConfig, {"French"});
  winhost::SetProfileValue("lcid", "0x0407");
  Localizer localizer;
  localizer.Init(Params(false));
  EXPECT_EQ(localizer.GetCurrentLanguage(), "German");
  EXPECT_EQ(localizer.Localize(L"Close", L"button"), L"Close");
}

// Before Init, Localize and GetLanguages throw and log an error, while GetCurrentLanguage returns
// an empty string.
TEST_F(LocalizerTest, BeforeInit) {
  Localizer localizer;
  EXPECT_THROW(localizer.Localize(L"Close", L""), std::runtime_error);
  EXPECT_THROW(localizer.GetLanguages(), std::runtime_error);
  EXPECT_EQ(localizer.GetCurrentLanguage(), "");
  EXPECT_THAT(Log(), HasSubstr("error no std locale"));
  EXPECT_THAT(Log(), HasSubstr("error languages not initialized"));
  // Instance returns the same object on each call.
  EXPECT_EQ(&Localizer::Instance(), &Localizer::Instance());
}

}  // namespace
}  // namespace Localization
