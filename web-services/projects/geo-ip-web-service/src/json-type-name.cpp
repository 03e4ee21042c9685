/*
 * Maps a JSON value's type tag to its enumerator name, keeping signed, unsigned and floating
 * numbers apart so that log lines show the exact kind.
 */
#include "geo-ip-web-service/json-type-name.h"

namespace GeoIpWebService {

std::string_view JsonTypeName(const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null: return "null";
    case Type::object: return "object";
    case Type::array: return "array";
    case Type::string: return "string";
    case Type::boolean: return "boolean";
    case Type::number_integer: return "number_integer";
    case Type::number_unsigned: return "number_unsigned";
    case Type::number_float: return "number_float";
    case Type::binary: return "binary";
    case Type::discarded: return "discarded";
  }
  // Reached only for a tag outside the listed enumerators, which then also reads as discarded.
  return "discarded";
}

}  // namespace GeoIpWebService
