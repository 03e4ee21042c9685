/*
 * Fetches the machine's geo-IP record with one GET and turns its JSON answer into a GeoIpInfo.
 * GetGeoIpInfo builds the request from the fields fixed at construction and rejects any non-200
 * status or transfer error. It then parses the body and hands it to from_json. Either failure is
 * logged and rethrown as a runtime_error with a fixed message.
 */
#include "geo-ip-web-service/wrapper.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include "common_helpers/text.h"
#include "cpr-helper/http-client.h"
#include "geo-ip-web-service/json-type-name.h"
#include "logging/logging.h"
#include "proxy_helper/get-proxies.h"

namespace GeoIpWebService {

void from_json(const nlohmann::json& document, GeoIpInfo& info) {
  // Pairing each name with the field it fills lets one loop handle all seven; at() throws on a
  // missing name or a non-object document.
  const std::pair<const char*, std::string*> fields[] = {
      {"City", &info.City}, {"Country", &info.Country},   {"Continent", &info.Continent}, {"IP", &info.IP},
      {"ISO", &info.ISO},   {"Timezone", &info.Timezone}, {"Postal", &info.Postal},
  };
  for (const auto& [name, field] : fields) {
    const auto& value = document.at(name);
    if (value.is_string()) {
      *field = value.get<std::string>();
    } else {
      // The field keeps its prior value, empty in a fresh record; a null Postal, for example, logs
      // type=null.
      LOG_DEBUG("failed to get {}. type={}", name, JsonTypeName(value));
    }
  }
}

Wrapper::Wrapper(std::string url, bool verify_peer, std::string user_agent)
    : url_(std::move(url)), verify_peer_(verify_peer), user_agent_(std::move(user_agent)) {
  LOG_DEBUG("ctor. url={}. verify_peer={}. user_agent={}", url_, verify_peer_, user_agent_);
}

GeoIpInfo Wrapper::GetGeoIpInfo() const {
  LOG_DEBUG("get geo ip info");
  CprHelper::Request request;
  request.url = url_;
  request.headers = {{"User-Agent", user_agent_}};
  // Proxies are looked up for this URL on every call.
  request.proxies = GetProxies(url_);
  request.verify_peer = verify_peer_;
  const auto response = CprHelper::Get(request);
  // A transfer cut after the status is a failure too: the body may be short or not all there.
  if (response.status_code != 200 || response.error) {
    if (response.error) {
      LOG_ERROR("failed to get geo ip info. status_code={}. error={}", response.status_code, response.error.message);
    } else {
      LOG_ERROR("failed to get geo ip info. status_code={}", response.status_code);
    }
    throw std::runtime_error("failed to get geo ip info");
  }
  try {
    GeoIpInfo info;
    // A parse error, a non-object document and a missing member all throw inside this try and end
    // as the same message.
    from_json(nlohmann::json::parse(response.text), info);
    return info;
  } catch (const std::exception& e) {
    // A parse error quotes the token it stopped in: an unterminated string is the rest of the answer.
    LOG_ERROR("failed to parse geo ip response. error={}", CutText(e.what()));
    throw std::runtime_error("failed to parse geo ip response");
  }
}

}  // namespace GeoIpWebService
