#pragma once
// The JSON value type by its enumerator name ("number_integer", "number_unsigned", ...), finer
// than the library's own type_name(), which calls every number "number".
#include <nlohmann/json.hpp>

#include <string_view>

namespace GeoIpWebService {

std::string_view JsonTypeName(const nlohmann::json& value);

}  // namespace GeoIpWebService
