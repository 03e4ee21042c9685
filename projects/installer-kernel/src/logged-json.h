#pragma once
#include <nlohmann/json.hpp>

#include <string>

namespace InstallerKernel {

// Custom data for the log: never throws on text that is not UTF-8.
inline std::string JsonForLog(const nlohmann::json& value) {
  return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace InstallerKernel
