/*
 * Converts settings values between JSON and C++ types. Wide strings and paths are written as UTF-8
 * strings. When reading back, wide text is decoded strictly with MultiByteToWideChar, and the path
 * reader reuses that decoder. Each FromJson checks the JSON type first and writes `out` only on
 * success.
 */
#include "settings_helper/json-conversions.h"

#include <climits>
#include <cmath>

#include "common_helpers/text.h"
#include "winhost/code-pages.h"

namespace SettingsHelper::detail {

nlohmann::json ToJson(const std::wstring& value) { return WStringToString(value); }

nlohmann::json ToJson(const wchar_t* value) { return WStringToString(value); }

nlohmann::json ToJson(const std::filesystem::path& value) { return WStringToString(PathToWString(value)); }

bool FromJson(const nlohmann::json& json, int& out) {
  if (json.is_number_unsigned()) {
    const auto value = json.get<std::uint64_t>();
    // An unsigned value above INT_MAX, such as 3000000000, is refused instead of wrapping.
    if (value > static_cast<std::uint64_t>(INT_MAX)) return false;
    out = static_cast<int>(value);
  } else if (json.is_number_integer()) {
    const auto value = json.get<std::int64_t>();
    if (value < INT_MIN || value > INT_MAX) return false;
    out = static_cast<int>(value);
  } else if (json.is_number_float()) {
    // Truncation toward zero: 2.9 gives 2 and -2.9 gives -2.
    const double value = std::trunc(json.get<double>());
    // The check is written negated so that NaN, which fails every comparison, is refused as well.
    if (!(value >= INT_MIN && value <= INT_MAX)) return false;
    out = static_cast<int>(value);
  } else if (json.is_boolean()) {
    out = json.get<bool>() ? 1 : 0;
  } else {
    return false;
  }
  return true;
}

bool FromJson(const nlohmann::json& json, bool& out) {
  if (!json.is_boolean()) return false;
  out = json.get<bool>();
  return true;
}

bool FromJson(const nlohmann::json& json, std::string& out) {
  if (!json.is_string()) return false;
  out = json.get<std::string>();
  return true;
}

bool FromJson(const nlohmann::json& json, std::wstring& out) {
  if (!json.is_string()) return false;
  const auto& text = json.get_ref<const std::string&>();
  // Handled apart because the conversion returns 0 for a zero-length input, which would otherwise
  // count as a failure below.
  if (text.empty()) {
    out.clear();
    return true;
  }
  // The conversion takes its length as an int.
  if (text.size() > INT_MAX) return false;
  const int length = static_cast<int>(text.size());
  // The first call, with no buffer, returns the number of UTF-16 units needed;
  // MB_ERR_INVALID_CHARS makes invalid UTF-8 return 0.
  const int size =
      winhost::MultiByteToWideChar(winhost::CP_UTF8, winhost::MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (size <= 0) return false;
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  // The second call fills the buffer, and any count other than the measured one is a failure.
  if (winhost::MultiByteToWideChar(winhost::CP_UTF8, winhost::MB_ERR_INVALID_CHARS, text.data(), length, wide.data(),
                                   size) != size) {
    return false;
  }
  out = std::move(wide);
  return true;
}

bool FromJson(const nlohmann::json& json, std::filesystem::path& out) {
  std::wstring text;
  if (!FromJson(json, text)) return false;
  out = WStringToPath(text);
  return true;
}

}  // namespace SettingsHelper::detail
