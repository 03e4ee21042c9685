/*
 * Sends GET, POST and download requests through libcurl and follows redirects itself, one hop at a
 * time, so that each hop is checked and configured afresh. Perform loops over hops. Each hop
 * parses the address and picks a route: the caller's proxy for that scheme, or a CONNECT_TO entry
 * that sends a non-loopback host to the loopback port given by winhost::ResolveRoute. It then
 * builds a new easy handle and runs it through PerformInterruptibly. OnBody, OnHeader and
 * OnProgress share one Transfer per hop, and Perform turns that Transfer into the Response.
 * Default limits are process-wide behind a mutex, and Perform calls Initialize before any
 * transfer.
 */
#include "cpr-helper/http-client.h"

#include <curl/curl.h>

#include <algorithm>
#include <boost/thread/thread.hpp>
#include <cctype>
#include <memory>
#include <mutex>

#include "curl-error.h"
#include "winhost/network.h"

namespace CprHelper {
namespace {

// Perform fails on the sixth redirect answer. A chain of five redirects ending in a normal answer
// still succeeds.
constexpr int kMaxRedirects = 5;
// In-memory answers (GET, POST) are small JSON documents; anything far beyond that is refused
// rather than held whole.
constexpr std::size_t kMaxAnswerBytes = 16 * 1024 * 1024;

// Guards default_limits, which SetDefaultLimits may change while other threads read it through
// GetDefaultLimits.
std::mutex limits_mutex;
Limits default_limits;

bool CaseInsensitiveEqual(std::string_view a, std::string_view b) {
  // The four-iterator form of std::equal returns false when the lengths differ, so a prefix never
  // matches.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

struct Target {
  std::string scheme;
  std::string host;
  long port = 0;

  bool SameOrigin(const Target& other) const {
    return scheme == other.scheme && port == other.port && CaseInsensitiveEqual(host, other.host);
  }
};

// The parts of an address that routing needs; none when it cannot be read.
std::optional<Target> ParseUrl(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
  // The CURLU handle is freed by the unique_ptr on every return path, including these early
  // failures.
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  Target target;
  // Each pair holds a pointer into target, so writing through field fills scheme and host in turn.
  // Each string libcurl hands out is copied before curl_free.
  for (auto [part, field] : {std::pair{CURLUPART_SCHEME, &target.scheme}, std::pair{CURLUPART_HOST, &target.host}}) {
    char* value = nullptr;
    if (curl_url_get(handle.get(), part, &value, 0) != CURLUE_OK) return std::nullopt;
    *field = value;
    curl_free(value);
  }
  char* port = nullptr;
  // CURLU_DEFAULT_PORT fills in the scheme's usual port when the address has none, for example 443
  // for https.
  if (curl_url_get(handle.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) != CURLUE_OK) return std::nullopt;
  target.port = std::strtol(port, nullptr, 10);
  curl_free(port);
  // Lower-cases the scheme so that the "http"/"https" checks in Perform and the equality in
  // SameOrigin do not depend on how the caller wrote it.
  std::transform(target.scheme.begin(), target.scheme.end(), target.scheme.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return target;
}

bool InterruptionPending() {
  // interruption_requested only reads the flag and does not throw, unlike an interruption point. A
  // thread that disabled interruption always gets false here, so its transfer is never cut.
  return boost::this_thread::interruption_enabled() && boost::this_thread::interruption_requested();
}

// What the callbacks of one transfer share.
struct Transfer {
  // The easy handle of the current hop, read by IsRedirect from inside the callbacks.
  CURL* curl = nullptr;
  // Null means the body is gathered into text; otherwise it is streamed to this stream and text
  // stays empty.
  std::ostream* out = nullptr;
  std::string text;
  Header header;
  const ProgressCallback* progress = nullptr;
  bool interrupted = false;
  // Set by OnBody when the in-memory cap would be crossed; Perform then reports FILESIZE_EXCEEDED
  // and drops the partial text.
  bool too_large = false;
  std::int64_t body_bytes = 0;  // of this answer's body, taken into the text or the stream

  bool IsRedirect() const {
    long status = 0;
    // The status of the answer currently being received, so the body and progress callbacks can
    // tell a 3xx answer from the final one.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return status >= 300 && status < 400;
  }
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  size_t bytes = size * count;
  if (transfer.IsRedirect()) return bytes;  // the body of a redirect is nobody's content
  if (!transfer.out) {
    // The check runs before appending, so text never exceeds kMaxAnswerBytes. With 16 MiB minus 10
    // bytes held, a 20-byte chunk is refused. Returning 0 makes libcurl stop with a write error.
    if (transfer.text.size() + bytes > kMaxAnswerBytes) {
      transfer.too_large = true;
      return 0;
    }
    transfer.text.append(data, bytes);
    transfer.body_bytes += static_cast<std::int64_t>(bytes);
    return bytes;
  }
  // A short count makes the transfer fail, so a file that cannot be written never looks complete.
  if (!*transfer.out) return 0;
  transfer.out->write(data, static_cast<std::streamsize>(bytes));
  // The stream is checked both before and after writing, so a stream that was already bad, or one
  // that fails during this write, stops the transfer.
  if (!*transfer.out) return 0;
  transfer.body_bytes += static_cast<std::int64_t>(bytes);
  return bytes;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  // libcurl passes one header line per call, including its CR LF, which the next line strips.
  std::string line(data, size * count);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  if (line.rfind("HTTP/", 0) == 0) {
    // Only the last answer's headers stay in the Response.
    transfer.header.clear();  // a new answer begins (after 100 Continue or a redirect)
  } else if (auto colon = line.find(':'); colon != std::string::npos) {
    auto value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    // Keeps everything after the first colon, with leading blanks removed. A repeated name keeps
    // its last value. The blank line that ends the headers has no colon and is ignored.
    transfer.header[line.substr(0, colon)] = value;
  }
  // Returning any other count would make libcurl abort the transfer.
  return size * count;
}

int OnProgress(void* user, curl_off_t download_total, curl_off_t download_now, curl_off_t upload_total,
               curl_off_t upload_now) {
  auto& transfer = *static_cast<Transfer*>(user);
  // Any nonzero return makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK. interrupted
  // lets Perform report status 0.
  if (InterruptionPending()) {
    transfer.interrupted = true;
    return 1;
  }
  // A redirect's length and body are not the answer's: the caller sees no download for it, or a
  // download would take the redirect's length for the size of the file.
  if (transfer.IsRedirect()) download_total = download_now = 0;
  // The callback is invoked only when one is set. If it returns false, the transfer stops.
  if (*transfer.progress && !(*transfer.progress)(download_total, download_now, upload_total, upload_now)) return 1;
  return 0;
}

// Runs the transfer, looking for a stop request at least every 100 ms: the library itself calls
// the progress callback only about once a second while a server stays silent.
CURLcode PerformInterruptibly(CURL* handle, Transfer& transfer) {
  std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(), curl_multi_cleanup);
  // The easy handle stays owned by Perform; the multi handle only drives it.
  if (!multi || curl_multi_add_handle(multi.get(), handle) != CURLM_OK) return CURLE_FAILED_INIT;
  CURLcode result = CURLE_OK;
  for (int running = 1;;) {
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    if (!running) {
      int left = 0;
      // Once nothing is running, the DONE message for this handle carries the transfer's real
      // result code.
      while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == handle) result = message->data.result;
      }
      break;
    }
    if (InterruptionPending()) {
      transfer.interrupted = true;
      result = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    // Waits up to 100 ms for socket activity, which bounds how late a stop request is noticed.
    curl_multi_poll(multi.get(), nullptr, 0, 100, nullptr);
  }
  // Detaches the easy handle before the multi handle is freed, so Perform can still call
  // curl_easy_getinfo on it and free it through its own owner.
  curl_multi_remove_handle(multi.get(), handle);
  return result;
}

// An error-only Response whose other fields keep their default values.
Response Failure(ErrorCode code, std::string message) {
  Response response;
  response.error = {code, std::move(message)};
  return response;
}

Response Perform(const Request& request, bool post, std::ostream* out) {
  Initialize();

  // The defaults are copied once, so a concurrent SetDefaultLimits does not change this request
  // partway through its redirects.
  const Limits limits = request.limits.value_or(GetDefaultLimits());
  const auto trust = winhost::GetTrustStore();
  Response response;
  std::string url = request.url;
  std::optional<Target> origin;
  // Each hop uses a fresh easy handle, header list and Transfer, so options such as credentials
  // are decided again for every address.
  for (int hop = 0;; ++hop) {
    auto target = ParseUrl(url);
    if (!target) return Failure(ErrorCode::URL_MALFORMAT, "URL using bad/illegal format or missing URL");
    if (target->scheme != "http" && target->scheme != "https") {
      return Failure(ErrorCode::UNSUPPORTED_PROTOCOL, "Protocol \"" + target->scheme + "\" not supported");
    }
    // Only the caller's own first address may be plain http. Every redirect target must be https.
    if (hop > 0 && target->scheme != "https") {
      return Failure(ErrorCode::UNSUPPORTED_PROTOCOL, "redirect to a non-https address refused: " + url);
    }
    // origin is set only on hop 0, so every later hop is compared with the caller's address and
    // not with the previous hop.
    if (!origin) origin = target;
    // Credentials and the body are meant for the address the caller named; a redirect elsewhere
    // (another host, port or scheme) gets neither.
    const bool same_origin = target->SameOrigin(*origin);

    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return Failure(ErrorCode::FAILED_INIT, "Failed initialization");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> connect_to(nullptr, curl_slist_free_all);
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl_slist_free_all);
    CURL* handle = curl.get();

    // Routing: the proxy, when the caller gave one for this scheme, else the host itself.
    std::string proxy;  // empty: no proxy at all, whatever the environment says
    if (auto named = request.proxies.find(target->scheme); named != request.proxies.end() && !named->second.empty()) {
      // A proxy given without a scheme, such as "proxy:3128", is read as an http proxy.
      std::string address = named->second.find("://") == std::string::npos ? "http://" + named->second : named->second;
      auto proxy_target = ParseUrl(address);
      if (!proxy_target) return Failure(ErrorCode::COULDNT_RESOLVE_PROXY, "Could not resolve proxy: " + named->second);
      proxy = address;
      if (!winhost::IsLoopbackName(proxy_target->host)) {
        auto port = winhost::ResolveRoute(proxy_target->host, static_cast<std::uint16_t>(proxy_target->port));
        if (!port) return Failure(ErrorCode::COULDNT_RESOLVE_PROXY, "Could not resolve proxy: " + proxy_target->host);
        // A non-loopback proxy is reached through the loopback port that ResolveRoute gives for
        // it, keeping the proxy's own scheme.
        proxy = proxy_target->scheme + "://127.0.0.1:" + std::to_string(*port);
      }
    } else if (!winhost::IsLoopbackName(target->host)) {
      auto port = winhost::ResolveRoute(target->host, static_cast<std::uint16_t>(target->port));
      if (!port) return Failure(ErrorCode::COULDNT_RESOLVE_HOST, "Could not resolve host: " + target->host);
      auto entry = target->host + ":" + std::to_string(target->port) + ":127.0.0.1:" + std::to_string(*port);
      connect_to.reset(curl_slist_append(nullptr, entry.c_str()));
    }

    for (const auto& [name, value] : request.headers) {
      // The Authorization header is dropped in any letter case when the hop leaves the first
      // origin. Other headers are always sent.
      if (!same_origin && CaseInsensitiveEqual(name, "Authorization")) continue;
      // In libcurl's header list, "Name;" sends a header with an empty value, whereas "Name:"
      // would remove the header.
      auto line = value.empty() ? name + ";" : name + ": " + value;
      // The list is released before the append and taken back from its return value, because
      // curl_slist_append returns the head of the list.
      headers.reset(curl_slist_append(headers.release(), line.c_str()));
    }

    Transfer transfer;
    transfer.curl = handle;
    transfer.out = out;
    transfer.progress = &request.progress;
    // Zeroed so that an empty buffer can be told apart from a message libcurl wrote. It must
    // outlive the transfer, since libcurl writes into it.
    char error_buffer[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
    // Setting the proxy to an empty string turns off any proxy, including those named by
    // environment variables.
    curl_easy_setopt(handle, CURLOPT_PROXY, proxy.c_str());
    if (connect_to) curl_easy_setopt(handle, CURLOPT_CONNECT_TO, connect_to.get());
    if (headers) curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    // Basic credentials follow the same rule as the Authorization header: they are sent only to
    // the first origin.
    if (request.basic_authentication && same_origin) {
      curl_easy_setopt(handle, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
      curl_easy_setopt(handle, CURLOPT_USERNAME, request.basic_authentication->user.c_str());
      curl_easy_setopt(handle, CURLOPT_PASSWORD, request.basic_authentication->password.c_str());
    }
    if (post) {
      // Never a null pointer: that would make the library read the body from standard input.
      const char* body = same_origin ? request.body.c_str() : "";
      const auto body_size = static_cast<curl_off_t>(same_origin ? request.body.size() : 0);
      curl_easy_setopt(handle, CURLOPT_POST, 1L);
      curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body);
      // An explicit size lets a body containing NUL bytes go out whole and makes an empty body a
      // real zero-length POST.
      curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, body_size);
    }
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, request.verify_peer ? 1L : 0L);
    // The host-name check is set regardless of verify_peer, so turning off peer verification still
    // refuses a certificate for another name.
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (trust.extra_ca_file) curl_easy_setopt(handle, CURLOPT_CAINFO, trust.extra_ca_file->c_str());
    // The system CA folder is always used. The extra CA file is added only when the trust store
    // names one.
    curl_easy_setopt(handle, CURLOPT_CAPATH, trust.system_ca_folder.c_str());
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_timeout.count()));
    if (!out) {
      // Only in-memory answers have an overall time limit. Downloads are bounded by the connect
      // timeout and the low-speed rule alone.
      curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.timeout.count()));
      // Refuses an announced length beyond the cap before any byte is taken.
      curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxAnswerBytes));
    }
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, limits.low_speed_limit);
    // Milliseconds are rounded up to whole seconds, with a minimum of 1. For example, 1500 ms
    // gives (1500+999)/1000 = 2, and 0 ms gives 1.
    auto low_speed_seconds = std::max<long>(1, static_cast<long>((limits.low_speed_time.count() + 999) / 1000));
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, low_speed_seconds);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    // Without this, libcurl never calls the transfer-info function, and neither interruption
    // through OnProgress nor the caller's progress would work.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);

    CURLcode code = PerformInterruptibly(handle, transfer);

    long status = 0;
    double elapsed = 0;
    char* effective_url = nullptr;
    char* redirect_url = nullptr;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(handle, CURLINFO_TOTAL_TIME, &elapsed);
    curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective_url);
    curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &redirect_url);
    // Time is summed over all hops, so elapsed covers the whole redirect chain.
    response.elapsed += elapsed;

    // libcurl is not told to follow redirects; REDIRECT_URL gives the Location resolved against
    // the current address, so a relative "/hop2" becomes an absolute URL.
    if (code == CURLE_OK && status >= 300 && status < 400 && redirect_url) {
      // Starting at /hop1 of a six-redirect chain, hops 0 to 4 continue. Hop 5 receives a sixth
      // 3xx, and 5+1 > 5 fails. Starting at /hop2, the fifth 3xx arrives at hop 4, 4+1 = 5 passes,
      // and hop 5 gets the final answer.
      if (hop + 1 > kMaxRedirects) return Failure(ErrorCode::TOO_MANY_REDIRECTS, "Maximum redirects followed");
      url = redirect_url;
      // 301, 302 and 303 turn the request into a GET. 307 and 308 keep POST, with the body limited
      // by the same-origin rule.
      if (status == 301 || status == 302 || status == 303) post = false;
      continue;
    }
    // An interrupted transfer reports status 0 even when a status line had already arrived.
    response.status_code = transfer.interrupted ? 0 : status;
    response.text = std::move(transfer.text);
    response.header = std::move(transfer.header);
    response.url = effective_url ? effective_url : url;
    response.downloaded_bytes = transfer.body_bytes;
    if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED) {
      // Partial text is discarded so that a refused answer is never mistaken for a complete one.
      // This covers both OnBody's cap and libcurl's refusal of an announced length.
      response.text.clear();
      response.error = {ErrorCode::FILESIZE_EXCEEDED, "answer too large"};
    } else if (code != CURLE_OK) {
      response.error.code = FromCurlCode(code);
      // The error buffer carries libcurl's detailed message. The generic text for the code is used
      // only when the buffer stayed empty.
      response.error.message = error_buffer[0] ? error_buffer : curl_easy_strerror(code);
    }
    return response;
  }
}

}  // namespace

void Initialize() {
  static std::once_flag curl_initialized;
  // std::call_once makes the global setup run exactly once, even when the first requests start on
  // several threads at the same time.
  std::call_once(curl_initialized, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
  // Letters are compared after tolower, so "Content-Type" and "content-type" are each not less
  // than the other and act as the same key.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
    return std::tolower(x) < std::tolower(y);
  });
}

Limits GetDefaultLimits() {
  std::lock_guard lock(limits_mutex);
  // The copy is made under the lock, so a caller never sees a half-written Limits.
  return default_limits;
}

void SetDefaultLimits(const Limits& limits) {
  std::lock_guard lock(limits_mutex);
  default_limits = limits;
}

Response Get(const Request& request) { return Perform(request, false, nullptr); }
Response Post(const Request& request) { return Perform(request, true, nullptr); }
// The body goes to out, so response.text stays empty and no overall time limit applies.
Response Download(std::ostream& out, const Request& request) { return Perform(request, false, &out); }

}  // namespace CprHelper
