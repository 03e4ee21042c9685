/*
 * Tests the service-state helpers against services added with winhost::AddService and failures
 * injected with winhost::InjectFault. Each test gets a host root and a log capture from the
 * fixture. Results are checked both as returned values and as the exact error lines logged,
 * including the repeated logging for a service that could not be opened.
 */
#include <gtest/gtest.h>

#include <optional>
#include <system_error>

#include "logging/testing/log-capture.h"
#include "service_helper/service-state.h"
#include "service_helper/windows-service.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/host-root.h"
#include "winhost/services.h"
#include "winhost/testing/scoped-host-root.h"

namespace ServiceHelper {
namespace {

class ServiceStateTest : public ::testing::Test {
 protected:
  winhost::testing::ScopedHostRoot root_;
  Logging::testing::LogCapture log_;
};

TEST_F(ServiceStateTest, ActiveMeansAnythingButStopped) {
  // States 1 to 7 cover every dwCurrentState value, and only 1 (stopped) counts as inactive.
  for (std::uint32_t state = 1; state <= 7; ++state) {
    winhost::AddService(L"Gearwise Service", state);
    // The service is queried in a different letter case than it was added in, so names must match
    // without regard to case.
    EXPECT_EQ(IsServiceActive(L"gearwise service"), state != 1) << state;
  }
  // The logged name is the spelling that was queried, not the one that was added.
  EXPECT_TRUE(log_.Has("debug: get service state. service_name=gearwise service"));
  EXPECT_TRUE(log_.Has("debug: current service state=7"));
  EXPECT_TRUE(CheckServiceState(L"Gearwise Service", [](std::uint32_t state) { return state == 7; }));
}

TEST_F(ServiceStateTest, UnknownServiceGivesFalseAndThreeErrorLines) {
  EXPECT_FALSE(IsServiceActive(L"Gearwise Service"));
  // The third line ends with the system_error's what(), which adds a colon and the Windows text
  // for 1060 after the message.
  auto text = winhost::FormatMessage(winhost::ERROR_SERVICE_DOES_NOT_EXIST);
  std::vector<std::string> errors;
  for (const auto& line : log_.Lines()) {
    if (line.rfind("error: ", 0) == 0) errors.push_back(line);
  }
  // The constructor logs the failed open without throwing, GetCurrentState logs and throws for the
  // null handle, and CheckServiceState logs the caught exception.
  EXPECT_EQ(errors, (std::vector<std::string>{
                        "error: counldn't open service system says 1060",
                        "error: GetCurrentState func: service hanadle is absent system says 1060",
                        "error: failed to get service state. error=GetCurrentState func: service hanadle is absent: " +
                            text,
                    }));
}

TEST_F(ServiceStateTest, FailuresOfTheManagerOrTheQueryGiveFalse) {
  winhost::AddService(L"Gearwise Service", winhost::SERVICE_RUNNING);
  winhost::InjectFault({"OpenSCManagerW", std::nullopt, winhost::ERROR_ACCESS_DENIED, 1});
  EXPECT_FALSE(IsServiceActive(L"Gearwise Service"));
  EXPECT_TRUE(log_.Has("error: failed to open service control manager system says 5"));

  winhost::InjectFault({"QueryServiceStatusEx", std::nullopt, winhost::ERROR_ACCESS_DENIED, 1});
  // Opened directly, so the thrown system_error and its code can be inspected instead of being
  // turned into false.
  WindowsService service(L"Gearwise Service");
  try {
    service.GetCurrentState();
    FAIL() << "no throw";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), winhost::MakeErrorCode(winhost::ERROR_ACCESS_DENIED));
  }
  EXPECT_TRUE(log_.Has("error: failed to query service status system says 5"));
  // The injected fault no longer applies to this second query, which reads the state normally.
  EXPECT_EQ(service.GetCurrentState(), winhost::SERVICE_RUNNING);
}

TEST_F(ServiceStateTest, ActivityTellsAnUnreadableStateFromAStoppedOne) {
  struct Case {
    const char* name;
    std::optional<std::uint32_t> state;  // none: no such service
    const char* failing;                 // the call that fails, if any
    Activity expected;
  };
  const Case cases[] = {
      {"absent", std::nullopt, nullptr, Activity::kStopped},
      {"stopped", winhost::SERVICE_STOPPED, nullptr, Activity::kStopped},
      {"stopping", winhost::SERVICE_STOP_PENDING, nullptr, Activity::kActive},
      {"manager refused", winhost::SERVICE_RUNNING, "OpenSCManagerW", Activity::kUnknown},
      {"manager refused, absent", std::nullopt, "OpenSCManagerW", Activity::kUnknown},
      {"service refused", winhost::SERVICE_STOPPED, "OpenServiceW", Activity::kUnknown},
      {"query refused", winhost::SERVICE_STOPPED, "QueryServiceStatusEx", Activity::kUnknown},
  };
  for (const auto& c : cases) {
    winhost::testing::ScopedHostRoot root;
    // A case without a state adds no service, which gives the absent cases.
    if (c.state) winhost::AddService(L"Gearwise Service", *c.state);
    if (c.failing) winhost::InjectFault({c.failing, std::nullopt, winhost::ERROR_ACCESS_DENIED, -1});
    // An absent service reads as stopped only when the manager opened; with the manager refused,
    // the missing service cannot be told from an unreadable one, so the answer is unknown.
    EXPECT_EQ(ReadActivity(L"Gearwise Service"), c.expected) << c.name;
  }
  // Makes the fixture's root current again after the per-case roots created in the loop.
  winhost::UseHostRoot(root_.path());
}

TEST_F(ServiceStateTest, EmptyPredicateGivesFalse) {
  winhost::AddService(L"Gearwise Service", winhost::SERVICE_RUNNING);
  // {} builds an empty StatePredicate, which must give false with a logged error instead of an
  // exception.
  EXPECT_FALSE(CheckServiceState(L"Gearwise Service", {}));
  EXPECT_NE(log_.Text().find("error: failed to get service state. error="), std::string::npos);
}

}  // namespace
}  // namespace ServiceHelper
