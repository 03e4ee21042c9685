/*
 * Tests InstallerConfigHelper::GetSkipUninstallPage. It reads a JSON file under the program data
 * settings folder and returns true only when skip_uninstall_page is the JSON boolean true. A
 * missing file, other types, damaged JSON or a failed folder lookup all give false, and the file
 * is never written.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "logging/testing/log-capture.h"
#include "brand/folders.h"
#include "installer-kernel/installer-config-helper.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/testing/test-files.h"

namespace {

using winhost::testing::ReadTextFile;
namespace fs = std::filesystem;

TEST(InstallerConfig, OnlyATrueBooleanSkipsTheUninstallPage) {
  const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
      {std::nullopt, false},
      {R"({"skip_uninstall_page": true})", true},
      {R"({"skip_uninstall_page": false})", false},
      {R"({"skip_uninstall_page": "true"})", false},
      {R"({"skip_uninstall_page": 1})", false},
      {R"({"other": true})", false},
  };
  // Each case gets a fresh host root, so a file written for one case is gone in the next.
  for (const auto& [content, skip] : cases) {
    SCOPED_TRACE(content.value_or("(no file)"));
    winhost::testing::ScopedHostRoot root;
    const auto file = GetProgramDataDir() / "settings" / "installer-config";
    if (content) {
      fs::create_directories(file.parent_path());
      std::ofstream(file) << *content;
    }
    EXPECT_EQ(InstallerConfigHelper().GetSkipUninstallPage(), skip);
    // Read only: a missing file stays missing, an existing one unchanged.
    EXPECT_EQ(fs::exists(file), content.has_value());
    if (content) EXPECT_EQ(ReadTextFile(file), *content);
  }
}

TEST(InstallerConfig, DamagedFileOrNoFolderGivesFalse) {
  winhost::testing::ScopedHostRoot root;
  const auto file = GetProgramDataDir() / "settings" / "installer-config";
  fs::create_directories(file.parent_path());
  // Unparsable JSON must give false without throwing.
  std::ofstream(file) << "{not json";
  EXPECT_FALSE(InstallerConfigHelper().GetSkipUninstallPage());

  winhost::InjectFault({"SHGetFolderPathW", "35", winhost::E_ACCESSDENIED});
  // The capture starts after the damaged-file call, so it holds only the log of the failed folder
  // lookup, tagged with the helper's operation name.
  Logging::testing::LogCapture log{Logging::testing::kWithOperationPattern};
  EXPECT_FALSE(InstallerConfigHelper().GetSkipUninstallPage());
  EXPECT_TRUE(log.Contains("[error] [InstallerConfigHelper] failed to create storage. error=failed to get special folder path."));
}

}  // namespace
