/*
 * Tests the hardware identity calls against a simulated host. ScopedHostRoot and profile values
 * supply WMI's answers, InjectFault makes named COM or WMI calls fail, and LogCapture records log
 * lines. The tests check the values read, the fallback to the default, what gets logged, and that
 * the caller's thread and COM state are left as they were. Each test starts from the profile set
 * in SetUp and changes only what it needs.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "logging/testing/log-capture.h"
#include "winhost/com.h"
#include "winhost/faults.h"
#include "winhost/profile.h"
#include "winhost/testing/scoped-host-root.h"
#include "wmi/hardware-identity.h"

namespace {

// Differs from every profile value, so a test can tell a fallback from a value that was read.
constexpr const wchar_t* kDefault = L"FAILED TO READ";

class HardwareIdentityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // COM security is process-wide and the first setting wins, so it is reset here; otherwise an
    // earlier test's setting would carry over.
    winhost::ResetComSecurityForTesting();
    winhost::SetProfileValue("hw.default_routes", "12");
    // Adapter records are separated by ";", each holding an index, a MAC and an IP-enabled flag.
    winhost::SetProfileValue("hw.adapters", "12,AA:BB:CC:DD:EE:12,1;7,AA:BB:CC:DD:EE:07,1");
    winhost::SetProfileValue("hw.board_serial", "BSN-1234");
    winhost::SetProfileValue("hw.board_product", "Board X99");
    winhost::SetProfileValue("hw.system_uuid", "4C4C4544-0042-3510-8051-B7C04F4E3732");
  }

  winhost::testing::ScopedHostRoot root;
  Logging::testing::LogCapture log;
};

TEST_F(HardwareIdentityTest, ReadsTheFourIdentifiers) {
  EXPECT_EQ(GetMacAdress(kDefault), L"AA:BB:CC:DD:EE:12");
  EXPECT_EQ(GetBaseBoardSerialNumber(kDefault), L"BSN-1234");
  EXPECT_EQ(GetBaseBoardProduct(kDefault), L"Board X99");
  EXPECT_EQ(GetComputerSystemProductUUID(kDefault), L"4C4C4544-0042-3510-8051-B7C04F4E3732");
  // The debug line shows the default converted to UTF-8, and it comes from the calling thread.
  EXPECT_TRUE(log.Has("debug: default_value=FAILED TO READ"));
  EXPECT_EQ(log.Text().find("error: "), std::string::npos);
}

TEST_F(HardwareIdentityTest, MacAddressOfTheFirstDefaultRouteOrTheDefault) {
  struct Case {
    const char* routes;
    const char* adapters;
    const wchar_t* expected;
  };
  // "Non" has fewer than four characters, so it is not taken as "none"; "(null)" gives no text, so
  // the default stays.
  const Case cases[] = {
      {"7;12", "12,AA:BB:CC:DD:EE:12,1;7,AA:BB:CC:DD:EE:07,1", L"AA:BB:CC:DD:EE:07"},  // first route wins
      {"", "12,AA:BB:CC:DD:EE:12,1", kDefault},                                     // no default route
      {"12", "12,AA:BB:CC:DD:EE:12,0", kDefault},                                   // IP disabled
      {"12", "12,none,1", kDefault},
      {"12", "12,NONE-00:11,1", kDefault},
      {"12", "12,Non,1", L"Non"},
      {"12", "12,(null),1", kDefault},
      {"(bstr)12", "12,AA:BB:CC:DD:EE:12,1", kDefault},  // an index of another type
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.routes) + " / " + c.adapters);
    winhost::SetProfileValue("hw.default_routes", c.routes);
    winhost::SetProfileValue("hw.adapters", c.adapters);
    EXPECT_EQ(GetMacAdress(kDefault), c.expected);
  }
  // Values that are rejected or missing fall back to the default without logging an error.
  EXPECT_EQ(log.Text().find("error: "), std::string::npos);
}

TEST_F(HardwareIdentityTest, UnsetSerialGivesTheDefaultButAnEmptyOneIsKept) {
  winhost::SetProfileValue("hw.board_serial", "(null)");
  EXPECT_EQ(GetBaseBoardSerialNumber(kDefault), kDefault);
  winhost::SetProfileValue("hw.board_serial", "");
  EXPECT_EQ(GetBaseBoardSerialNumber(kDefault), L"");
  winhost::SetProfileValue("hw.board_product", "(i4)5");
  EXPECT_EQ(GetBaseBoardProduct(kDefault), kDefault);
}

TEST_F(HardwareIdentityTest, FailedConnectionStepsAreLoggedAndGiveTheDefault) {
  const auto denied = static_cast<std::int32_t>(0x80070005);
  struct Case {
    winhost::FaultRule fault;
    std::string step;
  };
  const Case cases[] = {
      {{.operation = "CoInitializeSecurity", .code = denied, .times = 1}, "failed to initialize COM security"},
      {{.operation = "CoCreateInstance", .target = "WbemLocator", .code = denied, .times = 1},
       "failed to create WbemLocator instance"},
      {{.operation = "ConnectServer", .code = denied, .times = 1}, "failed to connect to ROOT\\CIMV2"},
      {{.operation = "CoSetProxyBlanket", .code = denied, .times = 1}, "failed to set proxy blanket"},
      {{.operation = "CoInitializeEx", .code = static_cast<std::int32_t>(0x8007000E), .times = 1},
       "failed to initialize com"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    winhost::InjectFault(c.fault);
    EXPECT_EQ(GetBaseBoardSerialNumber(kDefault), kDefault);
    // A CoInitializeEx failure is reported by the COM initialiser's own message with a decimal
    // result. The other steps use {:#x} on a signed HRESULT: 0x80070005 as int32 is -2147024891,
    // which prints as -0x7ff8fffb.
    const std::string expected = c.fault.operation == "CoInitializeEx"
                                     ? "error: failed to get base board serial number. error=failed to initialize com. result = -2147024882"
                                     : "error: failed to get base board serial number. error=" + c.step + ". error=-0x7ff8fffb";
    EXPECT_TRUE(log.Has(expected)) << log.Text();
  }
}

TEST_F(HardwareIdentityTest, FailedQueriesGiveTheDefaultSilently) {
  const winhost::FaultRule faults[] = {
      {.operation = "ExecQuery", .target = "Win32_ComputerSystemProduct", .code = static_cast<std::int32_t>(0x80041017), .times = 1},
      {.operation = "WbemNext", .code = 1, .times = 1},
  };
  for (const auto& fault : faults) {
    SCOPED_TRACE(fault.operation);
    winhost::InjectFault(fault);
    EXPECT_EQ(GetComputerSystemProductUUID(kDefault), kDefault);
  }
  // A failed ExecQuery or an empty Next makes QueryProperty return VT_EMPTY without throwing, so
  // nothing is logged.
  EXPECT_EQ(log.Text().find("error: "), std::string::npos);

  // A COM text that cannot be allocated is a failed query too, not the end of the process.
  winhost::InjectFault({.operation = "SysAllocString", .code = 1, .times = 1});
  EXPECT_EQ(GetComputerSystemProductUUID(kDefault), kDefault);
  EXPECT_NE(log.Text().find("error: failed to get computer system product UUID. error="), std::string::npos);
}

TEST_F(HardwareIdentityTest, CallersApartmentAndEarlierSecurityAreLeftAlone) {
  // The caller enters a single-threaded apartment and sets security first; the WmiConnection on
  // the query thread then gets RPC_E_TOO_LATE and goes on.
  ASSERT_EQ(winhost::CoInitializeEx(nullptr, winhost::COINIT_APARTMENTTHREADED), winhost::S_OK);
  ASSERT_EQ(winhost::CoInitializeSecurity(nullptr, -1, nullptr, nullptr, 2, 2, nullptr, 0, nullptr), winhost::S_OK);
  EXPECT_EQ(GetBaseBoardProduct(kDefault), L"Board X99");
  const auto state = winhost::GetComApartmentState();
  // A count of 1 and no multithreaded flag show that the call added no COM initialisation to this
  // thread.
  EXPECT_EQ(state.count, 1);
  EXPECT_FALSE(state.multithreaded);
  winhost::CoUninitialize();
}

TEST_F(HardwareIdentityTest, QueriesRunOnAThreadOtherThanTheCallers) {
  Logging::testing::LogCapture threads(Logging::testing::kWithThreadPattern);
  // The fault exists only to make the query thread write a log line whose thread can be compared
  // with the caller's.
  winhost::InjectFault({.operation = "ConnectServer", .code = static_cast<std::int32_t>(0x80070005), .times = 1});
  EXPECT_EQ(GetBaseBoardProduct(kDefault), kDefault);  // the query thread logs why
  const auto caller = threads.ThreadOf("debug: default_value=");
  EXPECT_EQ(caller, std::to_string(::gettid()));
  const auto query = threads.ThreadOf("error: failed to get base board product. error=");
  EXPECT_FALSE(query.empty()) << threads.Text();
  EXPECT_NE(query, caller);
}

TEST_F(HardwareIdentityTest, CallsFromSeveralThreadsRunSideBySide) {
  std::vector<std::wstring> results(4);
  std::vector<std::thread> threads;
  // Four callers run at once; each gets its own query thread and connection, and all of them read
  // the adapter of route 12.
  for (auto& result : results) threads.emplace_back([&result] { result = GetMacAdress(kDefault); });
  for (auto& thread : threads) thread.join();
  for (const auto& result : results) EXPECT_EQ(result, L"AA:BB:CC:DD:EE:12");
}

}  // namespace
