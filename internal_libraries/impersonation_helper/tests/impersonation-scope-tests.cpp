/*
 * Tests ImpersonationScope and GetUserTokenFromSession against a host with four sessions. Each
 * test uses the thread's impersonation state and the captured log to check which path a session
 * takes. The process's own session needs no impersonation, and the split-token user is
 * impersonated with the full token. Each failure throws with the system's code, logs its message
 * and leaves the thread unimpersonated.
 */
#include <gtest/gtest.h>

#include <system_error>

#include "impersonation_helper/impersonation-scope.h"
#include "logging/testing/log-capture.h"
#include "winhost/faults.h"
#include "winhost/identity.h"
#include "winhost/profile.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/tokens.h"

namespace {

class ImpersonationScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // bob runs the process in session 1; alice, an administrator under account control, is
    // signed in to session 2; nobody to session 3.
    winhost::AddUserAccount({.name = L"alice", .sid = L"S-1-5-21-1-2-3-1002",
                             .elevation_type = winhost::TokenElevationTypeLimited});
    // Session 1 matches the process's own session, so it takes the same-user path; session 3 has
    // no user, so asking for its token fails.
    winhost::SetSessions({{0, winhost::WTSDisconnected, L""}, {1, winhost::WTSActive, L"bob"},
                          {2, winhost::WTSActive, L"alice"}, {3, winhost::WTSDisconnected, L""}});
  }

  winhost::testing::ScopedHostRoot root;
  Logging::testing::LogCapture log;
};

TEST_F(ImpersonationScopeTest, NoSessionDoesNothing) {
  { ImpersonationScope scope(kNoSession); }
  EXPECT_FALSE(winhost::GetThreadImpersonation());
  // kNoSession returns before the first log line, so nothing is logged.
  EXPECT_TRUE(log.Lines().empty());
}

TEST_F(ImpersonationScopeTest, OwnSessionNeedsNoImpersonationButStillRevertsAtTheEnd) {
  {
    ImpersonationScope scope(1);
    // The own token is only kept, so the thread is not impersonating inside the scope.
    EXPECT_FALSE(winhost::GetThreadImpersonation());
  }
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"trace: impersonating user of session=00000001...",
                                                   "trace: no impersonation needed, already the same user.",
                                                   "trace: impersonating back to self."}));
}

TEST_F(ImpersonationScopeTest, SplitTokenUserIsImpersonatedWithTheFullToken) {
  {
    ImpersonationScope scope(2);
    auto token = winhost::GetThreadImpersonationToken();
    ASSERT_TRUE(token);
    EXPECT_EQ(token->user, L"alice");
    // The limited token the session hands out has been swapped for its linked full token.
    EXPECT_EQ(token->elevation_type, static_cast<winhost::DWORD>(winhost::TokenElevationTypeFull));
  }
  EXPECT_FALSE(winhost::GetThreadImpersonation());
  EXPECT_TRUE(log.Has("trace: token is not elevated, getting the right one"));
  EXPECT_TRUE(log.Has("trace: impersonating back to self."));
}

TEST_F(ImpersonationScopeTest, FailuresThrowAndLeaveTheThreadAsItWas) {
  struct Case {
    std::optional<winhost::FaultRule> fault;
    std::uint32_t session;
    int code;
    std::string logged;
  };
  // One case per throw site: asking for session 3's token fails, and for session 2 the injected
  // faults fail each of the two token queries and the impersonation call, each fault once.
  const Case cases[] = {
      {std::nullopt, 3, 1008, "error: failed to get user token of session=00000003. system says 1008."},
      {winhost::FaultRule{.operation = "GetTokenInformation", .target = "18", .code = 5, .times = 1}, 2, 5,
       "error: failed to get token information of session=00000002. system says 5."},
      {winhost::FaultRule{.operation = "GetTokenInformation", .target = "19", .code = 1312, .times = 1}, 2, 1312,
       "error: failed to get token information of session=00000002. system says 1312."},
      {winhost::FaultRule{.operation = "ImpersonateLoggedOnUser", .code = 1346, .times = 1}, 2, 1346,
       "error: failed to impersonate logged on user. system says 1346."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logged);
    if (c.fault) winhost::InjectFault(*c.fault);
    try {
      ImpersonationScope scope(c.session);
      ADD_FAILURE() << "no exception";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code().value(), c.code);
      // rfind at position 0 checks that the message starts with the constructor's text.
      EXPECT_EQ(std::string(e.what()).rfind("failed to impersonate user", 0), 0u) << e.what();
    }
    EXPECT_FALSE(winhost::GetThreadImpersonation());
    EXPECT_TRUE(log.Has(c.logged)) << log.Text();
  }
  // No scope finished construction, so no destructor logged a revert.
  EXPECT_FALSE(log.Has("trace: impersonating back to self."));
}

TEST_F(ImpersonationScopeTest, OwnTokenThatCannotBeOpenedIsLoggedNotThrown) {
  winhost::InjectFault({.operation = "OpenProcessToken", .code = 5, .times = 1});
  bool same_user = false;
  // The own-token failure comes back as INVALID_HANDLE_VALUE and is still reported as the same
  // user.
  EXPECT_EQ(GetUserTokenFromSession(1, &same_user), winhost::INVALID_HANDLE_VALUE);
  EXPECT_TRUE(same_user);
  EXPECT_TRUE(log.Has("error: failed to get current user user token. error=5"));

  winhost::InjectFault({.operation = "OpenProcessToken", .code = 5, .times = 1});
  { ImpersonationScope scope(1); }
  // The scope holding that handle has no valid token, so its destructor reverts nothing.
  EXPECT_FALSE(log.Has("trace: impersonating back to self."));
}

}  // namespace
