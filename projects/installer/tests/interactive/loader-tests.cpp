// The engine loader's table: each failure is logged as specified and leaves no "sciter.zip";
// a good engine is loaded and its function table installed.
#include <gtest/gtest.h>

#include <filesystem>

#include "common_helpers/folders.h"
#include "logging/testing/log-capture.h"
#include "sciter-helper.h"
#include "sciter/api.h"
#include "script-object-test-support.h"
#include "winhost/libraries.h"

namespace {

using interactive_testing::ReadBytes;
namespace fs = std::filesystem;

class LoaderTest : public ::testing::Test {
 protected:
  void UseEngine(const std::string& zip) {
    // Replaces the resource the loader reads with the bytes of the given zip file.
    winhost::RegisterResource(winhost::RT_RCDATA, L"SCITER.ZIP", ReadBytes(zip));
  }
  winhost::HMODULE Load() { return SciterHelper::InitSciter(temp_dir_); }

  winhost::testing::ScopedHostRoot root_;
  Logging::testing::LogCapture log_;
  // A unique path that is not yet created, since the loader refuses a folder that already exists.
  fs::path temp_dir_ = GetUniqueTempPath();
};

TEST_F(LoaderTest, FailuresAreLoggedAndLeaveNoZipBehind) {
  struct Row {
    const char* name;
    std::vector<std::uint8_t> resource;  // empty: no resource
    std::vector<std::string> lines;
  };
  // Each row fails at a later step: no resource, no archive, no library, no entry function. The
  // lines are the records that step must leave.
  const std::vector<Row> rows = {
      {"missing", {}, {"error: failed to init sciter. error=failed to find resource"}},
      {"corrupt zip", {'n', 'o', 't', ' ', 'a', ' ', 'z', 'i', 'p'}, {"error: failed to init sciter. error=failed to open archive"}},
      {"not a library", ReadBytes(GW_PAGE_ENGINE_STUB_NOT_A_LIBRARY_ZIP),
       {"error: failed to load sciter dll. error=193", "error: failed to init sciter. error=Failed to load sciter dll"}},
      {"no entry", ReadBytes(GW_PAGE_ENGINE_STUB_NO_ENTRY_ZIP),
       {"error: no SciterAPI proc", "error: failed to init sciter. error=No SciterAPI proc"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    log_.Clear();
    // A fresh folder for each row, because reusing the previous row's folder would make the loader
    // refuse it as already existing.
    temp_dir_ = GetUniqueTempPath();
    // Removed before each row, so "missing" has no resource and no row sees an earlier row's
    // bytes.
    winhost::RemoveResource(winhost::RT_RCDATA, L"SCITER.ZIP");
    if (!row.resource.empty()) winhost::RegisterResource(winhost::RT_RCDATA, L"SCITER.ZIP", row.resource);
    EXPECT_EQ(Load(), nullptr);
    for (const auto& line : row.lines) EXPECT_TRUE(log_.Has(line)) << log_.Text();
    EXPECT_FALSE(fs::exists(temp_dir_ / "sciter.zip"));
    // The table is installed only on success, so it stays null here.
    EXPECT_EQ(sciter::api(), nullptr);
  }
}

TEST_F(LoaderTest, AFolderThatExistsAlreadyIsRefused) {
  UseEngine(GW_PAGE_ENGINE_ZIP);
  fs::create_directories(temp_dir_);
  EXPECT_EQ(Load(), nullptr);
  EXPECT_TRUE(log_.Has("error: failed to init sciter. error=failed to create temp dir"));
  // Refused before anything is written, so the existing folder stays empty.
  EXPECT_TRUE(fs::is_empty(temp_dir_));
}

TEST_F(LoaderTest, AGoodEngineIsLoadedAndItsTableInstalled) {
  UseEngine(GW_PAGE_ENGINE_ZIP);
  const winhost::HMODULE module = Load();
  ASSERT_NE(module, nullptr) << log_.Text();
  ASSERT_NE(sciter::api(), nullptr);
  // The installed table is the loaded engine's, matching the table version the headers expect.
  EXPECT_EQ(sciter::api()->version, kSciterFunctionTableVersion);
  EXPECT_TRUE(fs::exists(temp_dir_ / "sciter.dll"));
  EXPECT_FALSE(fs::exists(temp_dir_ / "sciter.zip"));
  EXPECT_TRUE(log_.Contains("debug: temp_dir=" + temp_dir_.string()));
  // Reset and unloaded so later tests start without an engine.
  sciter::set_api(nullptr);
  EXPECT_TRUE(winhost::FreeLibrary(module));
}

}  // namespace
