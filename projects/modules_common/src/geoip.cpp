/*
 * Looks up this machine's country code through the geo-IP web service and keeps the first
 * non-empty answer in a function-local static, so later calls return it without a request.
 */
#include "modules_common/geoip.h"

#include <exception>

#include "brand/hosts.h"
#include "brand/names.h"
#include "brand/verify-peer.h"
#include "geo-ip-web-service/wrapper.h"
#include "logging/logging.h"

namespace ModulesCommon {

const std::string& GeoIp::Get() {
  LOG_DEBUG("");
  // Its one caller is the kernel's worker thread.
  static std::string geo_ip;
  // An empty result is not cached, so after a failed lookup the next call asks the service again;
  // a failure returns the empty string.
  if (!geo_ip.empty()) return geo_ip;
  try {
    GeoIpWebService::Wrapper wrapper(std::string(BrandHosts::kGeoIp) + "/myip", IsVerifyPeer(), GetUserAgent());
    geo_ip = wrapper.GetGeoIpInfo().ISO;
    LOG_DEBUG("geo_ip={}", geo_ip);
  } catch (const std::exception& e) {
    LOG_ERROR("failed to get geo ip. error={}", e.what());
  }
  return geo_ip;
}

}  // namespace ModulesCommon
