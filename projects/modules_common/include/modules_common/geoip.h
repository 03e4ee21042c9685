#pragma once
// The country code of the machine's public address, asked of the maker's geo-IP service.
#include <string>

namespace ModulesCommon {

class GeoIp {
 public:
  // The "ISO" code, kept for the rest of the process once an answer gave one; empty (and asked
  // again next time) while no request has. Never throws for a failed request.
  static const std::string& Get();
};

}  // namespace ModulesCommon
