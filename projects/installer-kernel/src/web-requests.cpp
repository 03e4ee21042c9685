/*
 * Wraps the HTTP side of the update lookup. Post adds the user agent, the peer-verification
 * setting and the proxies for the address. IsAnswered accepts only status 200 with no transfer
 * error, and DescribeResponseFailure turns any other response into one log line. In dev mode only
 * the sandbox host is offered; otherwise every configured host is offered, in order.
 */
#include "installer-kernel/web-requests.h"

#include <fmt/format.h>

#include "brand/dev-mode.h"
#include "brand/hosts.h"
#include "brand/names.h"
#include "brand/verify-peer.h"
#include "common_helpers/text.h"
#include "proxy_helper/get-proxies.h"

namespace InstallerKernel {

CprHelper::Response Post(const std::string& url, const CprHelper::Header& headers, const std::string& body) {
  CprHelper::Request request;
  request.url = url;
  request.headers = headers;
  // This is set after the caller's headers are copied, so it replaces any User-Agent the caller
  // passed.
  request.headers["User-Agent"] = GetUserAgent();
  request.body = body;
  request.verify_peer = IsVerifyPeer();
  request.proxies = GetProxies(url);
  return CprHelper::Post(request);
}

bool IsAnswered(const CprHelper::Response& response) { return response.status_code == 200 && !response.error; }

std::vector<std::string> GetFeatureFlagsBaseUrls() {
  if (IsDevMode()) return {std::string(BrandHosts::kFeatureFlagsSandbox)};
  return {BrandHosts::kFeatureFlags.begin(), BrandHosts::kFeatureFlags.end()};
}

std::string DescribeResponseFailure(const CprHelper::Response& response) {
  // The response text is cut before logging, so a large error page does not flood the log.
  return fmt::format("status code={}. text={}. error={}. message={}", response.status_code, CutText(response.text),
                     CprHelper::ErrorCodeName(response.error.code), response.error.message);
}

}  // namespace InstallerKernel
