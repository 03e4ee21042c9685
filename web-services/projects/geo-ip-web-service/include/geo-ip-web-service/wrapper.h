#pragma once
// Client of the maker's geo-IP service: where the machine's public address lies.
#include <nlohmann/json.hpp>

#include <string>

namespace GeoIpWebService {

struct GeoIpInfo {
  std::string City;
  std::string Country;
  std::string Continent;
  std::string IP;
  std::string ISO;
  std::string Timezone;
  std::string Postal;
};

// Fills each field from the member of its name. A missing member (or a document that is not an
// object) throws; a member that is not a string leaves its field empty.
void from_json(const nlohmann::json& document, GeoIpInfo& info);

class Wrapper {
 public:
  Wrapper(std::string url, bool verify_peer, std::string user_agent);

  // One GET of the service address. Throws std::runtime_error "failed to get geo ip info" for
  // any status but 200 (0 when no answer came) and "failed to parse geo ip response" for an
  // unusable answer.
  GeoIpInfo GetGeoIpInfo() const;

 private:
  std::string url_;
  bool verify_peer_;
  std::string user_agent_;
};

}  // namespace GeoIpWebService
