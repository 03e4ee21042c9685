/*
 * Tests how the redirect address is encoded and who opens it. The shell is simulated and records
 * each open request together with the user it ran as.
 */
#include "redirector/redirector.h"

#include <gtest/gtest.h>

#include <functional>

#include "common_helpers/text.h"
#include "logging/testing/log-capture.h"
#include "winhost/shell.h"
#include "winhost/testing/scoped-host-root.h"

namespace {

// Any base works; MakeUrl appends to it unchanged.
const std::wstring kBase = L"https://www.quenmark.com/redirect/custom/qmk-gearwise";

TEST(RedirectorMakeUrlTest, PairsFollowInKeyOrderEachPartEncoded) {
  struct Case {
    std::wstring custom;
    Redirector::Params params;
    std::wstring expected;  // after the base
  };
  // Pairs come out sorted by key even when given out of order. "%" and "+" are kept as they are,
  // and multibyte characters are encoded byte by byte, "€" as three escapes. An empty custom value
  // or an empty value still keeps its "=".
  const Case cases[] = {
      {L"eula", {}, L"?customValue=eula"},
      {L"privacy", {{L"b", L"2"}, {L"a", L"1"}}, L"?customValue=privacy&a=1&b=2"},
      {L"", {{L"cmp", L"c"}}, L"?customValue=&cmp=c"},
      {L"eula", {{L"v", L"a&b c"}}, L"?customValue=eula&v=a%26b%20c"},
      {L"eula", {{L"v", L"k=v#frag?q"}}, L"?customValue=eula&v=k%3Dv%23frag%3Fq"},
      {L"eula", {{L"v", L"Az09-._~"}}, L"?customValue=eula&v=Az09-._~"},
      // Already encoded values from the older product stay as they are.
      {L"eula", {{L"v", L"a%20b+c"}}, L"?customValue=eula&v=a%20b+c"},
      {L"eula", {{L"v", L"say \"hi\"/"}}, L"?customValue=eula&v=say%20%22hi%22%2F"},
      {L"eula", {{L"v", L"caf\u00e9 \u20ac"}}, L"?customValue=eula&v=caf%C3%A9%20%E2%82%AC"},
      {L"a&b=c", {{L"k y", L""}}, L"?customValue=a%26b%3Dc&k%20y="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Redirector::MakeUrl(kBase, c.custom, c.params), kBase + c.expected) << Utf16ToUtf8(c.expected);
  }
}

TEST(RedirectorMakeUrlTest, AValueCannotAddOrReplaceAParameter) {
  // The value's "&lang=xx" is encoded to "%26lang%3Dxx", so the only "&lang=" left is the real
  // parameter's.
  const auto url = Redirector::MakeUrl(kBase, L"eula", {{L"cmp", L"x&lang=xx"}, {L"lang", L"de"}});
  EXPECT_EQ(url.find(L"&lang="), url.rfind(L"&lang="));
  EXPECT_NE(url.find(L"&lang=de"), std::wstring::npos);
}

class RedirectorTest : public ::testing::Test {
 protected:
  winhost::testing::ScopedHostRoot root_;
  Logging::testing::LogCapture log_;
};

TEST_F(RedirectorTest, HandlerThatTakesTheAddressStopsTheShell) {
  std::wstring seen_url;
  Redirector::Params seen_params;
  Redirector redirector(kBase, [&](const std::wstring& url, const Redirector::Params& params) {
    seen_url = url;
    seen_params = params;
    return true;
  });
  const Redirector::Params params = {{L"src", L"S"}, {L"lang", L"en"}};
  redirector.Redirect(L"eula", params);
  // The handler sees the quotes, while the trace line shows the unquoted address, logged by
  // MakeUrl before quoting.
  EXPECT_EQ(seen_url, L"\"" + kBase + L"?customValue=eula&lang=en&src=S\"");
  EXPECT_EQ(seen_params, params);
  EXPECT_TRUE(winhost::GetShellRequests().empty());
  EXPECT_TRUE(log_.Has("debug: redirector for " + Utf16ToUtf8(kBase)));
  EXPECT_TRUE(log_.Has("debug: redirecting to eula"));
  EXPECT_TRUE(log_.Has("trace: open redirect url=" + Utf16ToUtf8(kBase) + "?customValue=eula&lang=en&src=S"));
}

TEST_F(RedirectorTest, OtherwiseTheDesktopUserOpensTheQuotedAddressOnce) {
  int offered = 0;
  Redirector redirector(kBase, [&](const std::wstring&, const Redirector::Params&) {
    ++offered;
    return false;
  });
  // The quotation mark in the value becomes %22, so the outer quotes stay the only ones in the
  // shell request.
  redirector.Redirect(L"privacy", {{L"cmp", L"a b\"c"}});
  EXPECT_EQ(offered, 1);
  const auto requests = winhost::GetShellRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].verb, L"open");
  EXPECT_EQ(requests[0].file, L"\"" + kBase + L"?customValue=privacy&cmp=a%20b%22c\"");
  EXPECT_EQ(requests[0].arguments, L"");
  EXPECT_EQ(requests[0].directory, L"");
  EXPECT_EQ(requests[0].show, 1);
  // Opened as the host's desktop user rather than as the calling process.
  EXPECT_EQ(requests[0].user, L"bob");
}

TEST_F(RedirectorTest, NoHandlerFailsBeforeAnythingOpens) {
  Redirector redirector(kBase, nullptr);
  // A null handler makes the std::function empty, so calling it throws std::bad_function_call.
  EXPECT_THROW(redirector.Redirect(L"eula", {}), std::bad_function_call);
  EXPECT_TRUE(winhost::GetShellRequests().empty());
}

}  // namespace
