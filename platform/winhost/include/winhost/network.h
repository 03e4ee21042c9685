#pragma once
// Network routing and TLS trust of the host. The maker's host names reach local services through
// the routing table (the name stays as it is for SNI, Host and certificate checks); a name missing
// from the table does not resolve, so nothing ever leaves the machine. Extra CA certificates that
// the host trusts live in one PEM file of the host root.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace winhost {

struct Route {
  std::string host;                 // lower case
  std::optional<std::uint16_t> port;  // none: every port of the host
  std::uint16_t loopback_port = 0;  // where requests to it go (127.0.0.1)
};

// Adds or replaces the route of host (and port). Host names compare without regard to case.
void AddRoute(const std::string& host, std::optional<std::uint16_t> port, std::uint16_t loopback_port);
void RemoveRoutes(const std::string& host);
std::vector<Route> ListRoutes();

// The loopback port that a connection to host:port goes to: the route of that port first, then
// the host's route for any port. None when the name is not routed (it does not resolve).
// Inject: "ResolveRoute" with the host name as target.
std::optional<std::uint16_t> ResolveRoute(const std::string& host, std::uint16_t port);

// True for names that never leave the machine on their own: "localhost" and loopback addresses.
bool IsLoopbackName(const std::string& host);

// Appends the PEM certificates of a file to the host's extra trusted CAs. Throws
// std::runtime_error when the file cannot be read or holds no certificate.
void TrustCaFile(const std::filesystem::path& pem_file);

struct TrustStore {
  std::optional<std::filesystem::path> extra_ca_file;  // set once a CA was trusted
  std::filesystem::path system_ca_folder;               // the system's own trusted CAs
};
TrustStore GetTrustStore();

}  // namespace winhost
