#include <iostream>
#include <string>

#include "commands.h"
#include "winhost/network.h"

namespace winhost::tool {
namespace {

constexpr const char* kRouteUsage = "route add HOST[:PORT] LOOPBACK_PORT | route list";

std::uint16_t ParsePort(const std::string& text, const std::string& what) {
  return static_cast<std::uint16_t>(ParseNumber(text, what, 65535, 1));
}

void PrintRoutes() {
  for (const auto& route : ListRoutes()) {
    std::cout << "  " << route.host;
    if (route.port) std::cout << ":" << *route.port;
    std::cout << " -> 127.0.0.1:" << route.loopback_port << "\n";
  }
}

int Route(const Arguments& words) {
  Expect(!words.empty(), kRouteUsage);
  if (words[0] == "list") {
    Expect(words.size() == 1, kRouteUsage);
    PrintRoutes();
    return 0;
  }
  Expect(words[0] == "add" && words.size() == 3, kRouteUsage);
  std::string host = words[1];
  std::optional<std::uint16_t> port;
  if (auto colon = host.rfind(':'); colon != std::string::npos) {
    port = ParsePort(host.substr(colon + 1), "PORT");
    host.resize(colon);
  }
  if (host.empty()) BadArgument("HOST must not be empty");
  AddRoute(host, port, ParsePort(words[2], "LOOPBACK_PORT"));
  return kExitDone;
}

int TrustCa(const Arguments& words) {
  Expect(words.size() == 1, "trust-ca FILE");
  TrustCaFile(words[0]);
  return 0;
}

const CommandGroup network_commands({
    {"route", kRouteUsage, Route},
    {"trust-ca", "trust-ca FILE   (add a CA certificate that the host trusts)", TrustCa},
});

const ShowSectionRegistration network_section(150, [] {
  auto routes = ListRoutes();
  auto store = GetTrustStore();
  if (routes.empty() && !store.extra_ca_file) return;
  std::cout << "== network\n";
  PrintRoutes();
  if (store.extra_ca_file) std::cout << "  extra trusted CAs: " << store.extra_ca_file->string() << "\n";
});

}  // namespace
}  // namespace winhost::tool
