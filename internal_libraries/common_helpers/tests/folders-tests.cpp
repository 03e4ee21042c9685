/*
 * Checks special-folder lookup, unique temp paths, private folder creation and environment reads,
 * each test under its own ScopedHostRoot, with failures driven by winhost::InjectFault.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "common_helpers/folders.h"
#include "common_helpers/text.h"
#include "winhost/environment.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/folders.h"
#include "winhost/testing/scoped-host-root.h"

namespace {
namespace fs = std::filesystem;
using winhost::testing::ScopedHostRoot;

TEST(SpecialFolders, KnownFolderAndRefusals) {
  ScopedHostRoot root;
  EXPECT_EQ(WStringToPath(GetSpecialFolderPath(winhost::CSIDL_COMMON_APPDATA)), root.path() / "ProgramData");

  try {
    // 0x7777 is 30583 in decimal, the number the expected message reports.
    GetSpecialFolderPath(0x7777);
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "failed to get special folder path. error=" +
                                             winhost::FormatMessage(winhost::E_INVALIDARG) + ". csidl=30583");
  }

  winhost::InjectFault({.operation = "SHGetFolderPathW", .target = "26", .code = winhost::E_ACCESSDENIED});
  EXPECT_THROW(GetSpecialFolderPath(winhost::CSIDL_APPDATA), std::runtime_error);
}

TEST(TempFolders, UniquePathUnderTempFolder) {
  ScopedHostRoot root;
  const fs::path first = GetUniqueTempPath();
  const fs::path second = GetUniqueTempPath();
  EXPECT_EQ(first.parent_path(), winhost::GetTempPathW());
  // The name has the 36-character length of a UUID's text.
  EXPECT_EQ(first.filename().string().size(), 36u);
  EXPECT_NE(first, second);
  // Only a name is made; nothing is created on disk.
  EXPECT_FALSE(fs::exists(first));

  // With .times = 1 only the next temp-folder query fails, and an empty path is the reported
  // failure.
  winhost::InjectFault({.operation = "GetTempPathW", .code = winhost::ERROR_PATH_NOT_FOUND, .times = 1});
  EXPECT_TRUE(GetUniqueTempPath().empty());
}

TEST(TempFolders, PrivateFolderIsCreatedNewOnly) {
  ScopedHostRoot root;
  const fs::path path = GetUniqueTempPath();
  ASSERT_TRUE(CreatePrivateFolder(path));
  // owner_all alone: group and others get no access.
  EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_all);

  EXPECT_FALSE(CreatePrivateFolder(path));  // someone may have put it there first
  EXPECT_FALSE(CreatePrivateFolder({}));    // the failure value of GetUniqueTempPath
}

TEST(Environment, ValueOrEmpty) {
  ScopedHostRoot root;
  EXPECT_EQ(WStringToPath(GetEnvironmentVariableValue(L"tmp")), winhost::GetTempPathW());
  // An unset variable yields an empty string, not an error.
  EXPECT_EQ(GetEnvironmentVariableValue(L"GW_SURELY_UNSET_VARIABLE"), L"");
}

}  // namespace
