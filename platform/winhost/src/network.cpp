/*
 * Keeps routes in the shared host database, each mapping a lower-cased host name and a port to a
 * loopback port, and keeps extra trusted CA certificates in one PEM file under the host root.
 * AddRoute inserts or updates a route, RemoveRoutes deletes every port of a host, ListRoutes reads
 * the routes back and ResolveRoute picks the best match for one connection. IsLoopbackName needs
 * no table. TrustCaFile and GetTrustStore meet only at the file path that ExtraCaPath gives.
 */
#include "winhost/network.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "schema.h"
#include "winhost/database.h"
#include "winhost/faults.h"
#include "winhost/host-root.h"

namespace winhost {
namespace {

constexpr const char* kNetworkSchema = R"sql(
    CREATE TABLE IF NOT EXISTS routes(host TEXT NOT NULL, port INTEGER NOT NULL, loopback_port INTEGER NOT NULL,
                                      PRIMARY KEY(host, port));
  )sql";

// Port 0 in the table stands for "any port".
Database& NetworkDatabase() {
  auto& db = HostDatabase();
  // The schema is ensured on every use, so no call order among the functions below is needed.
  db.EnsureSchema("network", kNetworkSchema);
  return db;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::filesystem::path ExtraCaPath() { return HostRoot() / "network" / "trusted-ca.pem"; }

}  // namespace

void AddRoute(const std::string& host, std::optional<std::uint16_t> port, std::uint16_t loopback_port) {
  if (host.empty()) throw std::invalid_argument("empty host name");
  NetworkDatabase()
      .Prepare("INSERT INTO routes(host, port, loopback_port) VALUES(?, ?, ?) "
               "ON CONFLICT(host, port) DO UPDATE SET loopback_port = excluded.loopback_port")
      .Bind(1, Lower(host))
      .Bind(2, static_cast<std::int64_t>(port.value_or(0)))
      .Bind(3, static_cast<std::int64_t>(loopback_port))
      .Run();
}

void RemoveRoutes(const std::string& host) {
  NetworkDatabase().Prepare("DELETE FROM routes WHERE host = ?").Bind(1, Lower(host)).Run();
}

std::vector<Route> ListRoutes() {
  std::vector<Route> routes;
  auto st = NetworkDatabase().Prepare("SELECT host, port, loopback_port FROM routes ORDER BY host, port");
  while (st.Step()) {
    Route route{st.Text(0), std::nullopt, static_cast<std::uint16_t>(st.Int(2))};
    if (st.Int(1) != 0) route.port = static_cast<std::uint16_t>(st.Int(1));
    routes.push_back(route);
  }
  return routes;
}

std::optional<std::uint16_t> ResolveRoute(const std::string& host, std::uint16_t port) {
  auto name = Lower(host);
  // An injected fault makes the host look unrouted.
  if (TakeFault("ResolveRoute", name)) return std::nullopt;
  auto st = NetworkDatabase().Prepare(
      "SELECT loopback_port FROM routes WHERE host = ? AND (port = ? OR port = 0) ORDER BY port DESC LIMIT 1");
  st.Bind(1, name).Bind(2, static_cast<std::int64_t>(port));
  if (!st.Step()) return std::nullopt;
  return static_cast<std::uint16_t>(st.Int(0));
}

bool IsLoopbackName(const std::string& host) {
  auto name = Lower(host);
  if (name == "localhost") return true;
  // Strips the brackets of a form like "[::1]"; the size check leaves "[]" alone.
  if (name.size() > 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  in_addr v4{};
  if (::inet_pton(AF_INET, name.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, name.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

void TrustCaFile(const std::filesystem::path& pem_file) {
  std::ifstream in(pem_file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + pem_file.string());
  std::stringstream text;
  text << in.rdbuf();
  auto pem = text.str();
  if (pem.find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
    throw std::runtime_error("no certificate in " + pem_file.string());
  }
  // The next appended certificate then starts on its own line.
  if (pem.back() != '\n') pem += '\n';
  auto target = ExtraCaPath();
  std::filesystem::create_directories(target.parent_path());
  // Appends, so repeated calls add up and duplicates are kept.
  std::ofstream out(target, std::ios::binary | std::ios::app);
  out << pem;
  if (!out.flush()) throw std::runtime_error("cannot write " + target.string());
}

TrustStore GetTrustStore() {
  TrustStore store;
  store.system_ca_folder = "/etc/ssl/certs";
  auto extra = ExtraCaPath();
  std::error_code error;
  // An error while checking is treated the same as an absent file.
  if (std::filesystem::is_regular_file(extra, error)) store.extra_ca_file = extra;
  return store;
}

}  // namespace winhost
