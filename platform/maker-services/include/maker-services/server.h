#pragma once
// The stand-in of the maker's web services: one HTTPS server on a free loopback port that answers
// for every maker host name (the host's routing table sends them here). It records every request,
// answers each route with a default or a configured answer, and plays faults per route.
//
// Routes (the keys used by SetAnswer and SetFault):
//   "/api/v1/event"            POST analytics events, Basic authorization checked, events stored
//   "/myip"                    GET geo-IP answer
//   "/api/tracking"            GET partner tracking (any path below it)
//   "/api/feature/GW"          POST feature flags (application configuration)
//   "/api/update/GW"           POST update information
//   "/desktop/install_complete" POST tag-manager notification
//   "/redirect/custom/qmk-gearwise" GET redirect page
//   "installer.exe", "application.zip"  GET downloads, under any "/<version>/<platform>/"; by
//                              default the programs and the application archive of the build
// A key that begins with "/" matches that path and every path below it; any other key matches
// the last element of the path.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace MakerServices {

struct RecordedRequest {
  std::string method;
  std::string path;
  std::string query;  // raw, without "?"
  std::multimap<std::string, std::string> headers;
  std::string body;

  // The first value of a header (names compare without regard to case), or "".
  std::string Header(const std::string& name) const;
};

struct Answer {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::map<std::string, std::string> headers;
  std::filesystem::path body_file;  // when set, the body is this file, read as it is sent
  std::string host;                 // only requests to this host name; empty: every host
};

// What a route does wrong. Applied to the next `times` requests of the route (-1: all).
struct Fault {
  std::optional<int> status;                        // answer with this status instead
  std::chrono::milliseconds delay{0};               // wait before answering (a silent server)
  std::optional<std::size_t> cut_after;             // close the connection after this many body bytes
  std::optional<std::size_t> bytes_per_second;      // send the body slowly
  std::optional<std::size_t> announced_length;      // Content-Length that differs from the body
  bool chunked = false;                             // send the body without a length
  struct Stall {
    std::size_t after = 0;                          // body bytes sent before the silence
    std::chrono::milliseconds duration{0};          // silence, then the connection is closed
  };
  std::optional<Stall> stall;
  int times = -1;
  std::string host;                                 // only requests to this host name; empty: every host
};

struct Options {
  std::vector<std::string> hosts;       // host names the certificate holds
  std::filesystem::path state_dir;      // certificates; empty: those the build's servers share
  std::string downloads_origin;         // origin of the update answer's download addresses
  std::vector<std::string> analytics_authorizations;  // accepted "Authorization" values
};

class Server {
 public:
  explicit Server(Options options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  std::uint16_t port() const { return port_; }
  const std::filesystem::path& ca_file() const { return ca_file_; }
  const std::vector<std::string>& hosts() const { return options_.hosts; }

  // Routes every host name to this server in the current host root and trusts the test CA.
  void RegisterWithHost() const;
  // Routes every host name here without trusting the CA: clients meet an untrusted certificate.
  void RouteWithoutTrust() const;
  // Routes one host name, in the current host root, to a loopback port that refuses every
  // connection: requests to it get no answer at all.
  void MakeUnreachable(const std::string& host);

  void SetAnswer(const std::string& route, Answer answer);
  void SetFault(const std::string& route, Fault fault);
  void ClearFaults();
  // Ends every delay and stall under way now: a delayed request is answered at once. A test holds a
  // request with a long delay for as long as it needs the program waiting, then lets it go.
  void EndDelays();
  void SetFile(const std::string& name, std::string content);  // "installer.exe", "application.zip"
  // Serves the file at `path` as `name`, read from disk at every request (large files). Throws
  // std::runtime_error when it is no readable file.
  void ServeFile(const std::string& name, const std::filesystem::path& path);
  // The address of a download as the update answer names it: "<downloads origin>/<version>/
  // <win32 for "x86", x64 for "x64">/<name>".
  std::string DownloadUrl(const std::string& name, const std::string& version, const std::string& platform) const;
  // The length a download of `name` is served with; 0 when nothing is served under that name.
  std::uint64_t FileSize(const std::string& name) const;
  // The file a download of `name` is read from; empty when it is served from memory or not at all.
  std::filesystem::path ServedFile(const std::string& name) const;
  void SetUpdateVersion(const std::string& version);

  // Requests in arrival order, all of them or those of one route.
  std::vector<RecordedRequest> Requests() const;
  std::vector<RecordedRequest> Requests(const std::string& route) const;
  // Every analytics event accepted (answered 200), in arrival order.
  std::vector<nlohmann::json> AnalyticsEvents() const;
  // Waits until the route has seen at least count requests; false on time-out.
  bool WaitForRequests(const std::string& route, std::size_t count, std::chrono::milliseconds timeout) const;

  struct Impl;

 private:
  Options options_;
  std::filesystem::path ca_file_;
  std::uint16_t port_ = 0;
  std::unique_ptr<Impl> impl_;
  std::thread thread_;
  int refusing_socket_ = -1;  // bound, never listening
  std::uint16_t refusing_port_ = 0;
};

}  // namespace MakerServices
