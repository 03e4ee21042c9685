/*
 * Tests the provider that keeps partner parameters in a JSON file under the common data folder,
 * each inside a ScopedDataHost. The tests cover what a missing, valid or bad store gives, reading
 * another file's text instead, and SetParams changing only memory until a save. They also cover
 * the compact sorted format written by SaveParams, refusal to go through a junction, concurrent
 * use and a missing data folder. Store content is taken whole or not at all, and a failed save
 * leaves the old file untouched with no file beside it.
 */
#include "modules_common/filesystem-partner-params-provider.h"

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "logging/testing/log-capture.h"
#include "partner-params-test-support.h"
#include "winhost/faults.h"
#include "winhost/links.h"
#include "winhost/testing/scoped-host-root.h"

namespace ModulesCommon {
namespace {

using namespace ModulesCommon::testing;

class FilesystemPartnerParamsProviderTest : public ::testing::Test {
 protected:
  ScopedDataHost root_;
  Logging::testing::LogCapture log_;
};

// With no store the provider gives the six defaults, and reading must not create the folder.
TEST_F(FilesystemPartnerParamsProviderTest, NoStoreGivesTheSixDefaultsAndCreatesNothing) {
  FilesystemPartnerParamsProvider provider;
  EXPECT_EQ(provider.GetParams(), (PartnerParams{{"cmp", "DEFAULT_REDIRECT_TRACKING"},
                                                 {"key1", "DEFAULT_REDIRECT_TRACKING"},
                                                 {"mkey1", "DEFAULT_REDIRECT_TRACKING"},
                                                 {"mkey5", "DEFAULT_REDIRECT_TRACKING"},
                                                 {"software", "gearwise"},
                                                 {"src", "EMPTLM"}}));
  EXPECT_TRUE(log_.Has("debug: partner params file does not exist"));
  EXPECT_FALSE(std::filesystem::exists(StorePath().parent_path()));
}

TEST_F(FilesystemPartnerParamsProviderTest, StoreContentIsTakenWholeOrNotAtAll) {
  struct Case {
    const char* content;
    PartnerParams expected;
    bool error;
  };
  // A non-string value, a non-object top level, or empty or malformed text rejects the whole file.
  // For example, "n":7 also drops "cmp":"c".
  const Case cases[] = {
      {R"({"mkey1":"m","partner":"p"})", DefaultsWith({{"mkey1", "m"}, {"partner", "p"}}), false},
      {R"({"src":""})", DefaultsWith({{"src", ""}}), false},
      {"{\n  \"cmp\" : \"c\\u00e9\"\r\n}\n", DefaultsWith({{"cmp", "c\xc3\xa9"}}), false},
      {R"({"cmp":"c","n":7})", DefaultsWith({}), true},
      {R"(["cmp","c"])", DefaultsWith({}), true},
      {"", DefaultsWith({}), true},
      {"not json", DefaultsWith({}), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    WriteFile(StorePath(), c.content);
    Logging::testing::LogCapture log;
    FilesystemPartnerParamsProvider provider;
    EXPECT_EQ(provider.GetParams(), c.expected);
    EXPECT_EQ(log.Text().find("error: failed to read partner params from file. error=") != std::string::npos,
              c.error);
  }
}

TEST_F(FilesystemPartnerParamsProviderTest, AnotherFilesTextReplacesTheOwnStore) {
  WriteFile(StorePath(), R"({"cmp":"own"})");

  // Empty ParamsFileText counts as a missing file, not as an empty object.
  EXPECT_EQ(FilesystemPartnerParamsProvider(ParamsFileText{}).GetParams(), DefaultsWith({}));  // missing
  EXPECT_EQ(FilesystemPartnerParamsProvider(ParamsFileText{"not json"}).GetParams(), DefaultsWith({}));

  FilesystemPartnerParamsProvider provider(ParamsFileText{R"({"cmp":"older"})"});
  EXPECT_EQ(provider.GetParams(), DefaultsWith({{"cmp", "older"}}));
  // Saving carries the other file's parameters into the own store.
  provider.SaveParams();
  EXPECT_EQ(FilesystemPartnerParamsProvider().GetParams(), DefaultsWith({{"cmp", "older"}}));
}

TEST_F(FilesystemPartnerParamsProviderTest, SetChangesOnlyTheMapUntilSaved) {
  WriteFile(StorePath(), R"({"cmp":"stored"})");
  FilesystemPartnerParamsProvider provider;
  provider.SetParams({{"cmp", "new"}});
  // SetParams replaces the map as given, with no defaults merged in.
  EXPECT_EQ(provider.GetParams(), (PartnerParams{{"cmp", "new"}}));
  EXPECT_EQ(ReadFile(StorePath()), R"({"cmp":"stored"})");
}

TEST_F(FilesystemPartnerParamsProviderTest, SaveWritesCompactSortedUtf8IntoANewSettingsFolder) {
  FilesystemPartnerParamsProvider provider;
  // Keys sort byte-wise, so "Z" comes before "a". Quotes, backslash and tab are escaped in the
  // output.
  const PartnerParams params = {{"z", "last"}, {"Z", "upper \"q\" \\ \t"}, {"a", "caf\xc3\xa9"}, {"empty", ""}};
  provider.SetParams(params);
  provider.SaveParams();
  EXPECT_EQ(ReadFile(StorePath()),
            R"({"Z":"upper \"q\" \\ \t","a":"caf)"
            "\xc3\xa9"
            R"(","empty":"","z":"last"})");
  EXPECT_TRUE(log_.Has("debug: params saved"));
  // Defaults are merged again when the stored file is read back.
  EXPECT_EQ(FilesystemPartnerParamsProvider().GetParams(), DefaultsWith(params));
  // Nothing is left beside the store.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(StorePath().parent_path()), {}), 1);
}

TEST_F(FilesystemPartnerParamsProviderTest, FailedSaveKeepsTheOldFileByteForByte) {
  const std::string old = "{ \"cmp\": \"kept\" }";
  WriteFile(StorePath(), old);
  FilesystemPartnerParamsProvider provider;

  // Invalid UTF-8 is the first failing save, and it must be logged without touching the old bytes.
  provider.SetParams({{"cmp", "bad \xff utf-8"}});
  provider.SaveParams();
  EXPECT_EQ(ReadFile(StorePath()), old);

  // The second failure comes from the replace call on the store, and the temporary file must not
  // be left behind.
  winhost::InjectFault({"ReplaceFileW", StorePath().string(), 5});
  provider.SetParams({{"cmp", "good"}});
  provider.SaveParams();
  EXPECT_EQ(ReadFile(StorePath()), old);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(StorePath().parent_path()), {}), 1);

  EXPECT_FALSE(log_.Has("debug: params saved"));
  int errors = 0;
  // rfind with position 0 is a starts-with test, so only lines beginning with the prefix are
  // counted.
  for (const auto& line : log_.Lines()) errors += line.rfind("error: failed to save params. error=", 0) == 0;
  EXPECT_EQ(errors, 2);
}

// The settings folder a junction to another's folder holding a store: that store is not read, the
// save makes a real folder in the junction's place, and the other folder keeps its bytes.
TEST_F(FilesystemPartnerParamsProviderTest, NothingIsReadOrWrittenThroughALink) {
  const auto elsewhere = root_.path() / "Users" / "bob" / "vendor";
  WriteFile(elsewhere / "current-partner-params", R"({"partner":"planted"})");
  std::filesystem::create_directories(StorePath().parent_path().parent_path());
  ASSERT_TRUE(winhost::CreateJunctionW(StorePath().parent_path().wstring(), elsewhere.wstring()));

  FilesystemPartnerParamsProvider provider;
  EXPECT_EQ(provider.GetParams(), DefaultsWith({}));
  EXPECT_TRUE(log_.Contains("error: refused to read partner params through a link."));
  provider.SetParams(DefaultsWith({{"partner", "own"}}));
  provider.SaveParams();
  EXPECT_FALSE(std::filesystem::is_symlink(StorePath().parent_path()));
  EXPECT_EQ(FilesystemPartnerParamsProvider().GetParams(), DefaultsWith({{"partner", "own"}}));
  EXPECT_EQ(ReadFile(elsewhere / "current-partner-params"), R"({"partner":"planted"})");
}

TEST_F(FilesystemPartnerParamsProviderTest, ReadersWritersAndSaversShareOneProvider) {
  FilesystemPartnerParamsProvider provider;
  const PartnerParams first = {{"cmp", "one"}, {"src", "one"}};
  const PartnerParams second = {{"cmp", "two"}, {"src", "two"}, {"key1", "two"}};
  std::vector<std::thread> threads;
  // Four threads each set, read and sometimes save 20 times. Every read must be one whole map,
  // never a mix of the two.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        provider.SetParams((i + t) % 2 ? first : second);
        const auto seen = provider.GetParams();
        EXPECT_TRUE(seen == first || seen == second);
        if (i % 5 == 0) provider.SaveParams();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  provider.SaveParams();
  // The last save must hold the same map a reader sees afterwards.
  EXPECT_EQ(nlohmann::json::parse(ReadFile(StorePath())).get<PartnerParams>(), provider.GetParams());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(StorePath().parent_path()), {}), 1);
}

TEST_F(FilesystemPartnerParamsProviderTest, NoCommonDataFolderPassesOut) {
  // The data-folder lookup is made to fail, and the constructor passes the exception out instead
  // of using defaults.
  winhost::InjectFault({"SHGetFolderPathW", "35", static_cast<std::int64_t>(0x80070005)});
  EXPECT_THROW(FilesystemPartnerParamsProvider(), std::runtime_error);
  winhost::ClearFaults();
  FilesystemPartnerParamsProvider provider;
  winhost::InjectFault({"SHGetFolderPathW", "35", static_cast<std::int64_t>(0x80070005)});
  // SaveParams also throws when the folder lookup fails.
  EXPECT_THROW(provider.SaveParams(), std::runtime_error);
  // The mutex was released on the way out.
  EXPECT_EQ(provider.GetParams(), DefaultsWith({}));
}

}  // namespace
}  // namespace ModulesCommon
