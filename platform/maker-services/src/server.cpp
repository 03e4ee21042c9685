/*
 * A loopback HTTPS server that answers a fixed set of web-service routes for tests and a
 * command-line tool. Each request goes through Impl::Handle, which records it, takes a matching
 * fault, picks a configured answer or a built-in default, and has Send write it either plainly or
 * distorted by the fault. One mutex guards all shared state: requests, events, answers, faults,
 * files and the update version. One condition variable wakes waiters on new requests and events,
 * on EndDelays and on stopping. The constructor binds a port and listens on its own thread, and
 * the destructor sets stopping before stopping the library server so that held delays end.
 */
#include "maker-services/server.h"

#include <httplib.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "body-source.h"
#include "maker-services/test-ca.h"
#include "winhost/network.h"

namespace MakerServices {
namespace {

const char* const kRoutes[] = {
    "/api/v1/event",  "/myip", "/api/tracking", "/api/feature/GW", "/api/update/GW", "/desktop/install_complete",
    "/redirect/custom/qmk-gearwise",
};

// A key starting with '/' matches that exact path or any path below it, so "/api/tracking" matches
// "/api/tracking/gw" but not "/api/trackingx". Any other key is compared only with the last path
// segment, so "application.zip" matches "/1/x64/application.zip". An empty key matches nothing.
bool Matches(const std::string& key, const std::string& path) {
  if (key.empty()) return false;
  if (key.front() == '/') return path == key || path.rfind(key + "/", 0) == 0;
  auto slash = path.rfind('/');
  return path.substr(slash == std::string::npos ? 0 : slash + 1) == key;
}

std::string Lower(std::string text) {
  // Each char goes through unsigned char so that tolower never gets a negative value for bytes
  // above 127.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The Host header's name without a port, lower case.
std::string HostName(const std::string& host_header) { return Lower(host_header.substr(0, host_header.find(':'))); }

// An empty wanted host accepts every host. Otherwise it is lowered and compared with a host that
// HostName has already lowered.
bool ForHost(const std::string& wanted, const std::string& host) { return wanted.empty() || Lower(wanted) == host; }

}  // namespace

// The name comparison ignores case and the first match wins. A missing header returns an empty
// string, so it looks the same as a header sent empty.
std::string RecordedRequest::Header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (Lower(key) == Lower(name)) return value;
  }
  return {};
}

struct Server::Impl {
  Impl(const Certificates& certificates, const Options& options)
      : server(certificates.server_cert.string().c_str(), certificates.server_key.string().c_str()),
        options(options) {}

  httplib::SSLServer server;
  Options options;
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  // Set only by the destructor under the mutex. Once it is set, every Sleep returns false.
  bool stopping = false;
  // Sleep takes a snapshot of this counter and wakes when it changes. So one EndDelays ends every
  // delay waiting at that moment, but no delay begun later.
  std::uint64_t delays_ended = 0;  // counts EndDelays calls
  std::vector<RecordedRequest> requests;
  std::vector<nlohmann::json> events;
  // Handle scans all entries and the last match wins, so a later SetAnswer for the same route
  // overrides an earlier one.
  std::vector<std::pair<std::string, Answer>> answers;
  // TakeFault uses the first usable match. Used-up entries (times == 0) stay in the list but are
  // skipped.
  std::vector<std::pair<std::string, Fault>> faults;
  struct ServedFile {
    std::string content;
    std::filesystem::path path;  // when set, served from disk instead of content
  };
  // Keyed by the file name that the last segment of the request path must match.
  std::map<std::string, ServedFile> files;
  std::string update_version = "11.0.20575.1481";

  void Handle(const httplib::Request& req, httplib::Response& res);
  std::optional<Fault> TakeFault(const std::string& path, const std::string& host);
  Answer DefaultAnswer(const RecordedRequest& request);
  std::string DownloadsOrigin() const;
  Answer Analytics(const RecordedRequest& request);
  bool Sleep(std::chrono::milliseconds duration);
  void Send(const Answer& answer, const Fault& fault, httplib::Response& res);
};

// False when the server stops meanwhile; EndDelays ends it early.
bool Server::Impl::Sleep(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex);
  const auto ended = delays_ended;
  // The predicate lets the wait end early only on stopping or on a new EndDelays, and it absorbs
  // spurious wakeups. When the full duration runs out, the result is still true unless the server
  // is stopping.
  changed.wait_for(lock, duration, [&] { return stopping || delays_ended != ended; });
  return !stopping;
}

std::optional<Fault> Server::Impl::TakeFault(const std::string& path, const std::string& host) {
  std::lock_guard lock(mutex);
  for (auto& [route, fault] : faults) {
    // times == 0 means the fault is used up. A positive count goes down by one per use, so times 1
    // applies once and then is skipped. A negative count is never decremented, so it applies every
    // time.
    if (fault.times == 0 || !Matches(route, path) || !ForHost(fault.host, host)) continue;
    if (fault.times > 0) --fault.times;
    return fault;
  }
  return std::nullopt;
}

void Server::Impl::Handle(const httplib::Request& req, httplib::Response& res) {
  // req.path carries no query string, so the query is cut from the raw target after '?'.
  RecordedRequest request{req.method, req.path, {}, {req.headers.begin(), req.headers.end()}, req.body};
  if (auto question = req.target.find('?'); question != std::string::npos) request.query = req.target.substr(question + 1);
  {
    std::lock_guard lock(mutex);
    // The request is recorded before any fault delay, so WaitForRequests can see a request that is
    // still being held.
    requests.push_back(request);
  }
  changed.notify_all();

  const auto host = HostName(request.Header("Host"));
  // A default-constructed Fault stands for "no fault" and leads to a plain answer.
  auto fault = TakeFault(request.path, host).value_or(Fault{});
  // A delay cut short by stopping answers 503 with no body. A delay ended by its timeout or by
  // EndDelays goes on to a normal answer.
  if (fault.delay.count() > 0 && !Sleep(fault.delay)) {
    res.status = 503;
    return;
  }
  Answer answer;
  // A fault status replaces the whole answer with an otherwise default Answer, and configured
  // answers and defaults are never looked at. Send still applies the fault's body distortions.
  if (fault.status) {
    answer.status = *fault.status;
  } else {
    std::optional<Answer> configured;
    {
      std::lock_guard lock(mutex);
      for (const auto& [route, value] : answers) {
        if (Matches(route, request.path) && ForHost(value.host, host)) configured = value;
      }
    }
    // DefaultAnswer is called outside the lock because it locks the non-recursive mutex itself for
    // updates and files, and calling it while holding the lock would deadlock.
    answer = configured ? *configured : DefaultAnswer(request);
  }
  Send(answer, fault, res);
}

void Server::Impl::Send(const Answer& answer, const Fault& fault, httplib::Response& res) {
  res.status = answer.status;
  for (const auto& [name, value] : answer.headers) res.set_header(name, value);
  // Status and delay have already been handled, so plain means that the fault changes nothing
  // about how the body is written.
  bool plain = !fault.cut_after && !fault.bytes_per_second && !fault.announced_length && !fault.chunked && !fault.stall;
  if (plain && answer.body_file.empty()) {
    res.set_content(answer.body, answer.content_type.c_str());
    return;
  }
  // The body source is held in a shared_ptr so that every copy of the provider lambdas keeps it,
  // and any open file, alive for as long as the library uses them.
  auto body = std::make_shared<BodySource>(answer);
  if (plain) {
    res.set_content_provider(body->size(), answer.content_type, [body](size_t offset, size_t length, httplib::DataSink& sink) {
      // Each call sends at most kPiece bytes. The library calls again from the advanced offset for
      // the rest, so a large file is never read whole.
      return body->Send(sink, offset, std::min(length, BodySource::kPiece));
    });
    return;
  }
  // Writes the body as the fault says; false once it stopped short of `limit` bytes.
  auto write = [this, body, fault](httplib::DataSink& sink, std::size_t limit) {
    // end is the smallest of the limit, the body size, the cut point and the stall point. For a
    // 100000-byte body with cut_after 10000 and the full length announced, end is 10000, which is
    // not the limit, so the response fails.
    std::size_t end = std::min({limit, body->size(), fault.cut_after.value_or(body->size()),
                                fault.stall ? fault.stall->after : body->size()});
    // A rate is met by sending a tenth of it every 100 ms, so 1000 bytes/s gives 100-byte pieces.
    // The piece is at least 1 byte, so rates below 10 still make progress.
    std::size_t piece = fault.bytes_per_second ? std::max<std::size_t>(1, *fault.bytes_per_second / 10) : BodySource::kPiece;
    for (std::size_t at = 0; at < end; at += piece) {
      if (!body->Send(sink, at, std::min(piece, end - at))) return false;
      if (fault.bytes_per_second && !Sleep(std::chrono::milliseconds(100))) return false;
    }
    // After a stall the connection is always dropped, however the wait ended.
    if (fault.stall) {
      Sleep(fault.stall->duration);
      return false;
    }
    // Writing succeeds only when exactly limit bytes went out. So a cut point, a stall, or an
    // announced length larger than the body makes the response fail.
    return end == limit;
  };
  if (fault.chunked) {
    // Chunked mode announces no length. done() sends the closing chunk only after the whole body
    // is written, and returning false before that leaves the client with an unterminated stream.
    res.set_chunked_content_provider(answer.content_type, [write, size = body->size()](size_t, httplib::DataSink& sink) {
      if (!write(sink, size)) return false;
      sink.done();
      return true;
    });
    return;
  }
  // The announced length may differ from the body. A smaller length makes the client get exactly
  // that many bytes (50000 of 100000 in the tests), while a larger one makes write fall short and
  // fail.
  std::size_t length = fault.announced_length.value_or(body->size());
  res.set_content_provider(length, answer.content_type, [write, length](size_t offset, size_t, httplib::DataSink& sink) {
    // write sends everything in the first call, so any call at a later offset is refused.
    return offset == 0 && write(sink, length);
  });
}

std::string Server::Impl::DownloadsOrigin() const {
  if (!options.downloads_origin.empty()) return options.downloads_origin;
  return options.hosts.empty() ? "https://127.0.0.1" : "https://" + options.hosts.front();
}

Answer Server::Impl::DefaultAnswer(const RecordedRequest& request) {
  const auto& path = request.path;
  if (path == "/api/v1/event" && request.method == "POST") return Analytics(request);
  if (path == "/myip") {
    return {200, nlohmann::json{{"City", "Berlin"}, {"Country", "Germany"}, {"Continent", "Europe"},
                                {"IP", "203.0.113.7"}, {"ISO", "DE"}, {"Timezone", "Europe/Berlin"},
                                {"Postal", "10115"}}
                     .dump()};
  }
  // Matches here also covers subpaths such as "/api/tracking/gw", which all get 204 with no body.
  if (Matches("/api/tracking", path)) return {204, ""};
  if (path == "/api/feature/GW") {
    nlohmann::json configuration = {{"startScan", true}, {"scheduledScanEnabled", true}};
    // The configuration is serialised to a string and then embedded in the outer JSON, so clients
    // must parse twice, as the update test below does.
    return {200, nlohmann::json::array({{{"code", "APPCFG"}, {"configuration", configuration.dump()}}}).dump()};
  }
  if (path == "/api/update/GW") {
    // The lock is needed because SetUpdateVersion can change the version at any time. The "{}"
    // placeholders in the URLs are sent literally.
    std::lock_guard lock(mutex);
    const std::string origin = DownloadsOrigin();
    nlohmann::json configuration = {
        {"revision", 1},
        {"version", update_version},
        {"force", false},
        {"components",
         {{{"id", "installer"}, {"url", origin + "/{}/win32/installer.exe"}, {"platform", "x86"}},
          {{"id", "application"}, {"url", origin + "/{}/win32/application.zip"}, {"platform", "x86"}},
          {{"id", "application"}, {"url", origin + "/{}/x64/application.zip"}, {"platform", "x64"}}}}};
    return {200, nlohmann::json{{"configuration", configuration.dump()}}.dump()};
  }
  if (path == "/desktop/install_complete") return {200, "{}"};
  if (path == "/redirect/custom/qmk-gearwise") {
    return {200, "<!DOCTYPE html><html><body>Quenmark redirect page</body></html>", "text/html"};
  }
  // The lookup uses the last path segment, so any version or platform folder works. A name with no
  // registered file breaks out of the loop to the 404.
  for (const char* name : {"installer.exe", "application.zip"}) {
    if (!Matches(name, path)) continue;
    std::lock_guard lock(mutex);
    auto file = files.find(name);
    if (file == files.end()) break;
    return {200, file->second.content, "application/octet-stream", {}, file->second.path};
  }
  return {404, "not found", "text/plain"};
}

Answer Server::Impl::Analytics(const RecordedRequest& request) {
  auto authorization = request.Header("Authorization");
  const auto& accepted = options.analytics_authorizations;
  // An Authorization header that is missing or not in the accepted list answers 401 before the
  // body is parsed. The request itself has already been recorded by Handle.
  if (authorization.empty() || std::find(accepted.begin(), accepted.end(), authorization) == accepted.end()) {
    return {401, R"({"error":"unauthorized"})"};
  }
  // Parsing without exceptions turns invalid JSON into a discarded value, which is not an array,
  // so it gets the same 400 as a non-array body.
  auto body = nlohmann::json::parse(request.body, nullptr, false);
  if (!body.is_array()) return {400, R"({"error":"a JSON array of events is expected"})"};
  {
    std::lock_guard lock(mutex);
    // Each array element is stored as its own event, in order, so one POST of two events adds two
    // entries.
    for (auto& event : body) events.push_back(std::move(event));
  }
  changed.notify_all();
  return {200, "{}"};
}

Server::Server(Options options) : options_(std::move(options)) {
  // With no authorizations given, the two built-in credentials are accepted.
  if (options_.analytics_authorizations.empty()) {
    options_.analytics_authorizations = {std::string("Basic ") + MAKER_SERVICES_ANALYTICS_CREDENTIAL,
                                         std::string("Basic ") + MAKER_SERVICES_ANALYTICS_STAGE_CREDENTIAL};
  }
  // Without a state folder, certificates come from a shared cache keyed by the host names. With
  // one, they are made or reused inside that folder.
  auto certificates = options_.state_dir.empty() ? SharedCertificates(MAKER_SERVICES_CERTIFICATES_DIR, options_.hosts)
                                                 : MakeCertificates(options_.state_dir, options_.hosts);
  ca_file_ = certificates.ca_file;
  impl_ = std::make_unique<Impl>(certificates, options_);
  if (!impl_->server.is_valid()) throw std::runtime_error("cannot load the server certificate");
  // What the build made for download; tests and the tool may serve other files instead.
  for (auto [name, path] : {std::pair{"application.zip", MAKER_SERVICES_APPLICATION_ARCHIVE},
                            std::pair{"installer.exe", MAKER_SERVICES_SETUP_PROGRAM}}) {
    if (std::filesystem::is_regular_file(path)) ServeFile(name, path);
  }
  // Each connection closes after one request.
  impl_->server.set_keep_alive_max_count(1);
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { impl_->Handle(req, res); };
  // Every GET and POST path goes to Handle. Other methods are not registered.
  impl_->server.Get(".*", handler);
  impl_->server.Post(".*", handler);
  // Binds a free port on loopback only. A result of zero or less means binding failed.
  int port = impl_->server.bind_to_any_port("127.0.0.1");
  if (port <= 0) throw std::runtime_error("cannot bind a loopback port");
  port_ = static_cast<std::uint16_t>(port);
  // The constructor waits up to about 5 seconds (5000 waits of 1 ms) for the listener to run, and
  // then returns either way.
  thread_ = std::thread([this] { impl_->server.listen_after_bind(); });
  // The library's stop reaches only a server already listening: one dropped at once would wait in
  // accept for ever.
  for (int waited = 0; waited < 5000 && !impl_->server.is_running(); ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// stopping is set and announced first, so handlers held in Sleep return at once and the library
// stop and the join can finish.
Server::~Server() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->changed.notify_all();
  impl_->server.stop();
  if (thread_.joinable()) thread_.join();
  if (refusing_socket_ >= 0) ::close(refusing_socket_);
}

void Server::RegisterWithHost() const {
  // Each configured host is routed to this server's port, and then the test CA file is trusted.
  for (const auto& host : options_.hosts) winhost::AddRoute(host, std::nullopt, port_);
  winhost::TrustCaFile(ca_file_);
}

// One refusing socket serves every host made unreachable. It is created on the first call and
// closed by the destructor.
void Server::MakeUnreachable(const std::string& host) {
  if (refusing_socket_ < 0) {
    // A bound socket that never listens answers every connection attempt with a reset.
    refusing_socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding to port 0 lets the system pick a port, and getsockname reads back which one.
    socklen_t size = sizeof address;
    if (refusing_socket_ < 0 || ::bind(refusing_socket_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::getsockname(refusing_socket_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      throw std::runtime_error("cannot bind a refusing loopback port");
    }
    refusing_port_ = ntohs(address.sin_port);
  }
  winhost::AddRoute(host, std::nullopt, refusing_port_);
}

// Entries are appended, and Handle uses the last match, so the newest answer for a route wins.
void Server::SetAnswer(const std::string& route, Answer answer) {
  std::lock_guard lock(impl_->mutex);
  impl_->answers.emplace_back(route, std::move(answer));
}

// Entries are appended, and TakeFault uses the first usable match, so a new fault for a route
// applies only after earlier ones are used up or cleared.
void Server::SetFault(const std::string& route, Fault fault) {
  std::lock_guard lock(impl_->mutex);
  impl_->faults.emplace_back(route, fault);
}

void Server::ClearFaults() {
  std::lock_guard lock(impl_->mutex);
  impl_->faults.clear();
}

void Server::EndDelays() {
  {
    std::lock_guard lock(impl_->mutex);
    // Only delays already waiting notice the change, because each Sleep compares against its own
    // snapshot.
    ++impl_->delays_ended;
  }
  impl_->changed.notify_all();
}

void Server::RouteWithoutTrust() const {
  // Routes the hosts like RegisterWithHost but without trusting the CA, so clients that rely on
  // the host's trust store cannot verify the certificate.
  for (const auto& host : options_.hosts) winhost::AddRoute(host, std::nullopt, port_);
}

void Server::SetFile(const std::string& name, std::string content) {
  std::lock_guard lock(impl_->mutex);
  // Replaces any disk path registered under the name.
  impl_->files[name] = {std::move(content), {}};
}

void Server::ServeFile(const std::string& name, const std::filesystem::path& path) {
  // The file is checked before the lock and before any change, so a failed call keeps the earlier
  // entry.
  if (!std::filesystem::is_regular_file(path)) throw std::runtime_error("cannot read " + path.string());
  std::lock_guard lock(impl_->mutex);
  impl_->files[name] = {{}, path};
}

std::string Server::DownloadUrl(const std::string& name, const std::string& version, const std::string& platform) const {
  std::lock_guard lock(impl_->mutex);
  return impl_->DownloadsOrigin() + "/" + version + "/" + (platform == "x64" ? "x64" : "win32") + "/" + name;
}

std::uint64_t Server::FileSize(const std::string& name) const {
  std::lock_guard lock(impl_->mutex);
  auto file = impl_->files.find(name);
  if (file == impl_->files.end()) return 0;
  if (file->second.path.empty()) return file->second.content.size();
  std::error_code error;
  auto size = std::filesystem::file_size(file->second.path, error);
  // Unknown names and unreadable files both give 0, the same as an empty file.
  return error ? 0 : size;
}

std::filesystem::path Server::ServedFile(const std::string& name) const {
  std::lock_guard lock(impl_->mutex);
  auto file = impl_->files.find(name);
  // Gives an empty path both for unknown names and for files held in memory.
  return file == impl_->files.end() ? std::filesystem::path() : file->second.path;
}

void Server::SetUpdateVersion(const std::string& version) {
  std::lock_guard lock(impl_->mutex);
  impl_->update_version = version;
}

std::vector<RecordedRequest> Server::Requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

std::vector<RecordedRequest> Server::Requests(const std::string& route) const {
  std::lock_guard lock(impl_->mutex);
  std::vector<RecordedRequest> matching;
  for (const auto& request : impl_->requests) {
    // Uses the same matching rules as faults and answers.
    if (Matches(route, request.path)) matching.push_back(request);
  }
  return matching;
}

std::vector<nlohmann::json> Server::AnalyticsEvents() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->events;
}

// Counts every matching request recorded since the server started, not only those after the call.
// It returns false when the timeout passes first. Handle's notify wakes the wait after each
// request.
bool Server::WaitForRequests(const std::string& route, std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] {
    return static_cast<std::size_t>(std::count_if(impl_->requests.begin(), impl_->requests.end(), [&](const auto& r) {
             return Matches(route, r.path);
           })) >= count;
  });
}

}  // namespace MakerServices
