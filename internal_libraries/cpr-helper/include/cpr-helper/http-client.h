#pragma once
// The HTTP client of every web request: GET, POST and downloads into a stream, over libcurl.
//
// Every request goes through the host's network rules: a host name reaches the loopback port that
// the host's routing table names for it (the name itself stays in SNI, Host and the certificate
// check), an unrouted name does not resolve, proxies come only from the caller (never from the
// environment), and TLS verification uses the host's extra trusted CAs; host-name verification is
// always on. Limits guard against stalled servers, and a pending interruption of the calling
// thread (while interruption is enabled there) aborts the transfer with status 0.
//
// Redirects are followed only to https, at most 5 of them; "Authorization", the basic
// authentication and a POST's body go only to the scheme, host and port the caller named.
// A redirect's own length and body are nobody's: the progress callback sees no download total or
// count for it, and `downloaded_bytes` counts only the last answer's body.
// In-memory answers (GET, POST) beyond 16 MiB fail with FILESIZE_EXCEEDED ("answer too large").
// A transfer error after the status (a cut body) leaves the status as it came and sets `error`:
// callers must check both.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "cpr-helper/error.h"

namespace CprHelper {

struct CaseInsensitiveLess {
  bool operator()(const std::string& a, const std::string& b) const;
};
using Header = std::map<std::string, std::string, CaseInsensitiveLess>;

// Scheme of the requested address ("http", "https") to the proxy address for it.
using Proxies = std::map<std::string, std::string>;

struct Limits {
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  // Whole-request limit of GET and POST (0: none). Downloads have none: their size is open.
  std::chrono::milliseconds timeout{std::chrono::seconds(120)};
  // A transfer slower than low_speed_limit bytes per second for low_speed_time is aborted.
  long low_speed_limit = 1024;
  std::chrono::milliseconds low_speed_time{std::chrono::seconds(30)};
};

// Process-wide limits used by requests that set none; tests shorten them.
Limits GetDefaultLimits();
void SetDefaultLimits(const Limits& limits);

struct BasicAuthentication {
  std::string user;
  std::string password;
};

// Called during the transfer; returning false aborts it.
using ProgressCallback = std::function<bool(std::int64_t download_total, std::int64_t download_now,
                                            std::int64_t upload_total, std::int64_t upload_now)>;

struct Request {
  std::string url;
  Header headers;
  std::string body;  // POST only
  std::optional<BasicAuthentication> basic_authentication;
  Proxies proxies;
  bool verify_peer = true;
  std::optional<Limits> limits;  // none: the process-wide defaults
  ProgressCallback progress;
};

struct Response {
  long status_code = 0;  // 0 when no answer came or the transfer was aborted by an interruption
  std::string text;      // the body (empty for downloads)
  Header header;
  std::string url;       // the address that answered last (after redirects)
  double elapsed = 0;    // seconds, all redirects included
  std::int64_t downloaded_bytes = 0;  // of the last answer's body, as taken into text or stream
  Error error;
};

// Sets the HTTP and TLS libraries up for the process (the first request does it otherwise). The
// TLS library tears itself down at exit, in reverse order of set-up: a program whose process-wide
// objects still send requests while they are destroyed calls this before making them.
void Initialize();

Response Get(const Request& request);
Response Post(const Request& request);
// Streams the body into out. A stream that fails stops the transfer with WRITE_ERROR.
Response Download(std::ostream& out, const Request& request);

}  // namespace CprHelper
