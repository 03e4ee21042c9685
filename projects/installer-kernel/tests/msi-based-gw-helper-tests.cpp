/*
 * Checks GetMsiBasedGWInfo against MSI products registered in the host root. With nothing
 * registered it returns nullopt. A product under MsiHelper's upgrade code gives its install
 * location and version exactly as stored. A failing MSI call throws UnreadableMachineState
 * carrying the failure code, while a property the product lacks only comes back empty.
 */
#include <gtest/gtest.h>

#include "logging/testing/log-capture.h"
#include "installer-kernel/msi-based-gw-helper.h"
#include "msi_helper/product.h"
#include "winhost/faults.h"
#include "winhost/msi.h"
#include "winhost/testing/scoped-host-root.h"

namespace InstallerKernel {
namespace {

constexpr const wchar_t* kOlderEditionProductCode = L"{0B4B2C1A-3D5E-4F60-8172-93A4B5C6D7E8}";

void AddOlderEdition() {
  // The install location has a non-ASCII character and a trailing backslash; both must come back
  // unchanged.
  winhost::AddMsiProduct({kOlderEditionProductCode,
                          MsiHelper::kUpgradeCode,
                          {{L"InstallLocation", L"C:\\Program Files (x86)\\Telmoor\\Gearwise \u00e9\\"},
                           {L"VersionString", L"9.1.2.3"},
                           {L"InstallDate", L"20230105"}}});
}

TEST(MsiBasedGw, NotInstalled) {
  winhost::testing::ScopedHostRoot root;
  // Log lines read as "[level] [operation] message".
  Logging::testing::LogCapture log{Logging::testing::kWithOperationPattern};
  EXPECT_EQ(GetMsiBasedGWInfo(), std::nullopt);
  EXPECT_TRUE(log.Contains("[info] [ReadMsiBasedGWInfo] msi based GW not installed\n"));
}

TEST(MsiBasedGw, InstalledLocationAsItIsWithOrWithoutTheInfoLine) {
  winhost::testing::ScopedHostRoot root;
  AddOlderEdition();
  // At warn level the info line is suppressed, but the result must be the same.
  for (const auto level : {spdlog::level::debug, spdlog::level::warn}) {
    Logging::testing::LogCapture log{Logging::testing::kWithOperationPattern};
    log.SetLevel(level);
    const auto info = GetMsiBasedGWInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->install_location.string(), "C:\\Program Files (x86)\\Telmoor\\Gearwise \u00e9\\");
    EXPECT_EQ(info->version, "9.1.2.3");
    EXPECT_EQ(log.Contains("[info] [ReadMsiBasedGWInfo] msi based GW is installed. version=9.1.2.3. "
                           "install_location=C:\\Program Files (x86)\\Telmoor\\Gearwise \u00e9\\. install_date=20230105\n"),
              level == spdlog::level::debug);
  }
}

// A look-up or a property of the record that fails otherwise than with "not there" is no answer:
// no caller may take it for an edition that is not installed.
TEST(MsiBasedGw, AFailedLookUpIsNeitherInstalledNorNot) {
  winhost::testing::ScopedHostRoot root;
  AddOlderEdition();
  for (const char* operation : {"MsiEnumRelatedProductsW", "MsiGetProductInfoW"}) {
    SCOPED_TRACE(operation);
    // The fault is set to fire once, and the call at the end of the test succeeds again, so one
    // injection does not disturb the next look-up.
    winhost::InjectFault({.operation = operation, .code = winhost::ERROR_BAD_CONFIGURATION, .times = 1});
    try {
      GetMsiBasedGWInfo();
      ADD_FAILURE() << "no exception";
    } catch (const UnreadableMachineState& error) {
      EXPECT_EQ(error.failure().code, winhost::ERROR_BAD_CONFIGURATION);
    }
  }
  // A property it does not have is only empty.
  winhost::InjectFault({.operation = "MsiGetProductInfoW", .target = "InstallLocation",
                        .code = winhost::ERROR_UNKNOWN_PROPERTY, .times = 1});
  const auto info = GetMsiBasedGWInfo();
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->install_location.empty());
  EXPECT_EQ(info->version, "9.1.2.3");
}

}  // namespace
}  // namespace InstallerKernel
