#pragma once
// How the settings store turns values into JSON and back. A read that cannot convert returns
// false and leaves the output alone.
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

namespace SettingsHelper::detail {

// Wide text and paths are kept as UTF-8 strings.
nlohmann::json ToJson(const std::wstring& value);
nlohmann::json ToJson(const wchar_t* value);
nlohmann::json ToJson(const std::filesystem::path& value);
template <typename T>
nlohmann::json ToJson(const T& value) {
  return nlohmann::json(value);
}

// Integer, unsigned, floating point (truncated toward zero) or boolean; false when out of range.
bool FromJson(const nlohmann::json& json, int& out);
bool FromJson(const nlohmann::json& json, bool& out);
bool FromJson(const nlohmann::json& json, std::string& out);
// Strict: invalid UTF-8 fails.
bool FromJson(const nlohmann::json& json, std::wstring& out);
bool FromJson(const nlohmann::json& json, std::filesystem::path& out);
template <typename T>
bool FromJson(const nlohmann::json& json, T& out) {
  try {
    T value{};
    json.get_to(value);
    out = std::move(value);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace SettingsHelper::detail
