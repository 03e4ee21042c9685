#include <gtest/gtest.h>

#include <fstream>

#include "logging/testing/log-capture.h"
#include "installer-kernel/msi-based-gw-helper.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/testing/scoped-host-root.h"

namespace InstallerKernel {
namespace {
namespace fs = std::filesystem;

TEST(MsiBasedGwInstallationId, ReadFromTheOlderEditionsSettings) {
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {std::nullopt, ""},
      {R"({"installation-id": "5c0ffee0-1111-4222-8333-444455556666"})", "5c0ffee0-1111-4222-8333-444455556666"},
      {R"({"installation-id": 42})", ""},
      {R"({"other": "x"})", ""},
      {"{damaged", ""},
  };
  for (const auto& [content, id] : cases) {
    SCOPED_TRACE(content.value_or("(no file)"));
    winhost::testing::ScopedHostRoot root;
    const auto file = root.path() / "ProgramData" / "Telmoor" / "Gearwise" / "settings" / "installation-id";
    if (content) {
      fs::create_directories(file.parent_path());
      std::ofstream(file) << *content;
    }
    Logging::testing::LogCapture log{Logging::testing::kWithOperationPattern};
    const auto read = ReadMsiBasedGwInstallationId();
    EXPECT_EQ(read.IsPresent() ? read.Value() : "", id);
    EXPECT_FALSE(read.IsUnreadable());
    EXPECT_TRUE(log.Contains("[debug] [ReadMsiBasedGwInstallationId] installation_id_file_path=" + file.string() + "\n"));
    if (content) EXPECT_TRUE(fs::exists(file));  // the older edition's file is only read
  }
}

TEST(MsiBasedGwInstallationId, NoCommonFolderIsAReadThatFailed) {
  winhost::testing::ScopedHostRoot root;
  winhost::InjectFault({"SHGetFolderPathW", "35", winhost::E_ACCESSDENIED});
  Logging::testing::LogCapture log{Logging::testing::kWithOperationPattern};
  EXPECT_TRUE(ReadMsiBasedGwInstallationId().IsUnreadable());
  EXPECT_TRUE(log.Contains("[error] [ReadMsiBasedGwInstallationId] failed to read msi based gw installation id. error="));
}

}  // namespace
}  // namespace InstallerKernel
