/*
 * Tests the host's routing of network names to local ports. A route has a host and an optional
 * port, and lookups ignore case. The tests also check which names count as loopback. Finally, the
 * host tool adds routes and collects trusted CA certificates into one extra file.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "winhost/faults.h"
#include "winhost/network.h"
#include "winhost/testing/scoped-host-root.h"

namespace winhost {
namespace {

TEST(Network, RoutesResolveByHostAndPortWithoutRegardToCase) {
  testing::ScopedHostRoot root;
  // A route without a port matches any port on that host, while the 8443 route takes precedence
  // for that port.
  AddRoute("Events.Example", std::nullopt, 4001);
  AddRoute("events.example", 8443, 4002);
  EXPECT_EQ(ResolveRoute("EVENTS.example", 443), 4001);
  EXPECT_EQ(ResolveRoute("events.example", 8443), 4002);
  EXPECT_EQ(ResolveRoute("other.example", 443), std::nullopt);
  // The host's case differs from the first route's, yet it replaces that route, so route keys
  // ignore case.
  AddRoute("events.example", std::nullopt, 4003);  // replaces, does not add
  EXPECT_EQ(ListRoutes().size(), 2u);
  EXPECT_EQ(ResolveRoute("events.example", 443), 4003);

  // A one-time fault makes a single lookup miss; the next lookup finds the route again.
  InjectFault({"ResolveRoute", std::string("events.example"), 0, 1});
  EXPECT_EQ(ResolveRoute("events.example", 443), std::nullopt);
  EXPECT_EQ(ResolveRoute("events.example", 443), 4003);
}

TEST(Network, LoopbackNames) {
  for (const char* name : {"localhost", "127.0.0.1", "127.1.2.3", "[::1]", "::1"}) {
    EXPECT_TRUE(IsLoopbackName(name)) << name;
  }
  for (const char* name : {"10.0.0.1", "128.0.0.1", "example.com", "[::2]", ""}) {
    EXPECT_FALSE(IsLoopbackName(name)) << name;
  }
}

TEST(Network, ToolAddsRoutesAndTrustedCas) {
  testing::ScopedHostRoot root;
  std::string tool = std::string(WINHOST_TOOL) + " --root '" + root.path().string() + "' ";
  EXPECT_EQ(testing::RunCommand(tool + "route add api.example:8443 4100").status, 0);
  EXPECT_EQ(testing::RunCommand(tool + "route add geo.example 4101").status, 0);
  // A non-numeric port is refused with status 2 and adds nothing, as the listing shows.
  EXPECT_EQ(testing::RunCommand(tool + "route add geo.example notaport 2>/dev/null").status, 2);
  auto list = testing::RunCommand(tool + "route list");
  EXPECT_EQ(list.output, "  api.example:8443 -> 127.0.0.1:4100\n  geo.example -> 127.0.0.1:4101\n");

  EXPECT_FALSE(GetTrustStore().extra_ca_file);
  auto not_pem = root.path() / "not.pem";
  std::ofstream(not_pem) << "hello";
  // A file with no certificate block is refused with status 1, leaving no extra CA file.
  EXPECT_EQ(testing::RunCommand(tool + "trust-ca '" + not_pem.string() + "' 2>/dev/null").status, 1);
  auto pem = root.path() / "ca.pem";
  std::ofstream(pem) << "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----";
  EXPECT_EQ(testing::RunCommand(tool + "trust-ca '" + pem.string() + "'").status, 0);
  // Trusting the same file twice appends it twice, and each copy ends with a newline even though
  // the source had none.
  EXPECT_EQ(testing::RunCommand(tool + "trust-ca '" + pem.string() + "'").status, 0);
  auto store = GetTrustStore();
  ASSERT_TRUE(store.extra_ca_file);
  std::ifstream in(*store.extra_ca_file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n"
                  "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n");
}

}  // namespace
}  // namespace winhost
