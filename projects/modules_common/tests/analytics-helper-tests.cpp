/*
 * Tests the analytics helper inside a ScopedHostRoot, with profile values giving the hardware
 * answers and a local maker server receiving posted events. They check the common event fields,
 * how each field follows the machine profile, the install date from the stored app record, and the
 * hashed machine id. They also check where a created kernel posts events and where it keeps the
 * ones it could not send.
 */
#include "modules_common/analytics-helper.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "brand/folders.h"
#include "common_helpers/text.h"
#include "installer-kernel/app-info-holder.h"
#include "maker-services/maker-options.h"
#include "maker-services/server.h"
#include "modules_common/unique-user-id.h"
#include "winhost/profile.h"
#include "winhost/testing/scoped-host-root.h"

namespace ModulesCommon::AnalyticsHelper {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Endpoint, authorization text, platform and install id passed to every helper. The created kernel
// must send the authorization text unchanged as its Authorization header.
const KernelInfo kInfo{"https://analytics.quenmark.com/api/v1/event",
                       "Basic c2FtcGxlLWFjY291bnQ6SW52ZW50ZWRWYWx1ZUZvclByb2R1Y3Rpb24x", "prod", "install-7"};

class AnalyticsHelperTest : public ::testing::Test {
 protected:
  // The default-routes value names adapter 12, and the adapter row for 12 carries the MAC that
  // PhysicalMAC expects. Emptying the routes gives "FAILED TO READ".
  AnalyticsHelperTest() {
    winhost::SetProfileValue("hw.default_routes", "12");
    winhost::SetProfileValue("hw.adapters", "12,AA:BB:CC:DD:EE:12,1");
    winhost::SetProfileValue("hw.board_serial", "BSN-1234");
    winhost::SetProfileValue("hw.board_product", "Board X99");
  }

  winhost::testing::ScopedHostRoot root;
};

TEST_F(AnalyticsHelperTest, CommonFieldsDescribeTheMachineTheBuildAndTheRun) {
  const auto params = GetCommonEventParams(kInfo);
  const json expected = {
      {"EventInfo", {{"EventVersion", 1}, {"ProductId", "gw"}}},
      {"Data",
       {{"PhysicalMAC", "AA:BB:CC:DD:EE:12"},
        {"MachineId", UniqueUserId::Get()},
        {"MotherboardID", "BSN-1234"},
        {"BaseboardProduct", "Board X99"},
        {"OsBit", "64bit"},
        {"OsVersion", "Windows 10"},
        {"OsBuild", 19045},
        {"ProductVersion", "11.0.20575.1481"},
        {"Platform", "prod"},
        {"InstallId", "install-7"}}},
  };
  EXPECT_EQ(params, expected);
  // Guards against both sides being equal only because the registry gave no id.
  EXPECT_FALSE(params["Data"]["MachineId"].get<std::string>().empty());
}

TEST_F(AnalyticsHelperTest, FieldsFollowTheMachineProfile) {
  const struct {
    const char* name;
    void (*prepare)();
    const char* key;
    json value;
  } cases[] = {
      {"no default route", [] { winhost::SetProfileValue("hw.default_routes", ""); }, "PhysicalMAC", "FAILED TO READ"},
      {"no base board serial", [] { winhost::SetProfileValue("hw.board_serial", "(null)"); }, "MotherboardID",
       "FAILED TO READ"},
      {"32-bit Windows",
       [] {
         auto os = winhost::GetOsVersionInfo();
         os.is_64bit = false;
         winhost::SetOsVersionInfo(os);
       },
       "OsBit", "32bit"},
      {"Windows 11 name",
       [] {
         auto os = winhost::GetOsVersionInfo();
         os.build = 22000;
         winhost::SetOsVersionInfo(os);
       },
       "OsVersion", "Windows 11"},
      {"Windows 11 build",
       [] {
         auto os = winhost::GetOsVersionInfo();
         os.build = 22631;
         winhost::SetOsVersionInfo(os);
       },
       "OsBuild", 22631},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh root for each loop pass keeps one case's changes, such as the 32-bit flag, out of
    // the cases after it.
    winhost::testing::ScopedHostRoot fresh;
    c.prepare();
    EXPECT_EQ(GetCommonEventDataParams(kInfo)[c.key], c.value);
  }
}

TEST_F(AnalyticsHelperTest, InstallDateComesFromTheStoredRecord) {
  const auto install_dir = root.path() / "Program Files" / "Quenmark" / "Gearwise";
  fs::create_directories(install_dir / "11.0.20575.1481");
  InstallerKernel::AppInfo info;
  info.revision = 1;
  info.install_id = "install-7";
  info.deploy_platform = "prod";
  info.version = "11.0.20575.1481";
  info.install_dir = PathToWString(install_dir);
  // Seconds since 1970 in UTC. The expected text is that instant with no zone and no fraction.
  info.install_date = 1709647629;
  InstallerKernel::AppInfoHolder().Set(info);

  EXPECT_EQ(GetCommonEventDataParams(kInfo)["InstallDate"], "2024-03-05T14:07:09");
}

// The only call of this process: the id is computed once and kept.
TEST_F(AnalyticsHelperTest, WinIdHashesBothNamesWithTheirNulsAsUtf16) {
  winhost::SetProfileValue("computer_name", "PC-\u03a9\U0001F600");  // a letter and a surrogate pair
  winhost::SetProfileValue("process_user", "bob");
  // FNV-1a over the UTF-16LE bytes of "pc:PC-Ω😀\0\0;user:bob\0\0".
  EXPECT_EQ(GetWinId(), "1113f52a");
  // Changing the name after the first call leaves the result as it was.
  winhost::SetProfileValue("computer_name", "pc-\u03c9\U0001F600");
  EXPECT_EQ(GetWinId(), "1113f52a");
}

TEST_F(AnalyticsHelperTest, CreatedKernelPostsWithTheProductsSettingsAndStoresUnderTheProgramData) {
  // The server registered with the host receives the kernel's posts to the event path.
  MakerServices::Server server(MakerServices::MakerOptions());
  server.RegisterWithHost();
  {
    auto kernel = CreateKernel(kInfo);
    kernel->Track({{"Data", {{"N", 1}}}});
  }
  const auto requests = server.Requests("/api/v1/event");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Header("User-Agent"), "Quenmark-Gearwise-11.0.20575.1481");
  EXPECT_EQ(requests[0].Header("Authorization"), kInfo.auth);
  const auto events = server.AnalyticsEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["Data"]["N"], 1);
  EXPECT_EQ(events[0]["Data"]["InstallId"], "install-7");

  // From here every post fails with status 500, so tracked events must be kept as unsent.
  server.SetFault("/api/v1/event", {.status = 500});
  // Without the data folder (gone with an uninstall) nothing is stored: the folder is not made again.
  const auto unsent = GetProgramDataDir() / "statistics" / "unsent-events";
  {
    auto kernel = CreateKernel(kInfo);
    kernel->Track({{"Data", {{"N", 2}}}});
  }
  // The parent folder is checked, so not even the vendor level was created.
  EXPECT_FALSE(fs::exists(GetProgramDataDir().parent_path()));
  // As the program's start makes it.
  fs::create_directories(GetProgramDataDir());
  {
    auto kernel = CreateKernel(kInfo);
    kernel->Track({{"Data", {{"N", 2}}}});
  }
  ASSERT_TRUE(fs::is_directory(unsent));
  EXPECT_FALSE(fs::is_empty(unsent));
  EXPECT_FALSE(fs::exists(GetProgramDataDir() / "statistics" / "sent-events")) << "kept only in development mode";
}

}  // namespace
}  // namespace ModulesCommon::AnalyticsHelper
