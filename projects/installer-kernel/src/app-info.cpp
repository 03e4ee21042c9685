/*
 * Converts AppInfo to and from its JSON record with nlohmann::json, and renders it as indented
 * text for the log. The install folder is wide text in memory and UTF-8 in the record; both
 * directions use strict conversions that throw on text with no exact counterpart, so a folder is
 * never stored or read back altered. Dates are range-checked while reading, and reading fills only
 * the fields whose keys are present.
 */
#include "installer-kernel/app-info.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <stdexcept>

#include "winhost/code-pages.h"
#include "winhost/errors.h"

namespace InstallerKernel {
namespace {
using nlohmann::json;

// Strict conversions: the folder must survive the round trip through the file unchanged.
std::string ToUtf8Strict(const std::wstring& text) {
  // An empty input returns early because a zero-length conversion also returns 0, the value the
  // check below treats as failure.
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  // The first call only measures: with no output buffer it returns the byte count needed, or 0
  // when a character such as a lone surrogate can't be converted under WC_ERR_INVALID_CHARS.
  const int length =
      winhost::WideCharToMultiByte(winhost::CP_UTF8, winhost::WC_ERR_INVALID_CHARS, text.data(), size, nullptr, 0,
                                   nullptr, nullptr);
  if (length == 0) throw std::runtime_error("install_dir is not valid unicode");
  std::string out(static_cast<std::size_t>(length), '\0');
  winhost::WideCharToMultiByte(winhost::CP_UTF8, winhost::WC_ERR_INVALID_CHARS, text.data(), size, out.data(),
                               length, nullptr, nullptr);
  return out;
}

std::wstring FromUtf8Strict(const std::string& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = winhost::MultiByteToWideChar(winhost::CP_UTF8, winhost::MB_ERR_INVALID_CHARS, text.data(),
                                                  size, nullptr, 0);
  if (length == 0) throw std::runtime_error("install_dir is not valid utf-8");
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  winhost::MultiByteToWideChar(winhost::CP_UTF8, winhost::MB_ERR_INVALID_CHARS, text.data(), size, out.data(),
                               length);
  return out;
}

// A date is any number, floating point truncated toward zero, within the readable dates; a
// boolean is refused.
std::int64_t DateOf(const json& value) {
  // Strings, nulls and other non-numbers raise error code 302, the code the library's own get()
  // uses for a wrong type.
  if (!value.is_number()) {
    throw json::type_error::create(302, "type must be number, but is " + std::string(value.type_name()), &value);
  }
  bool readable = false;
  if (value.is_number_float()) {
    // Compared as a floating-point number first: converting one out of range is undefined.
    const double date = value.get<double>();
    readable = std::isfinite(date) && date > static_cast<double>(kEarliestDate) - 1 &&
               date < static_cast<double>(kLatestDate) + 1;
  } else if (value.is_number_unsigned()) {
    readable = value.get<std::uint64_t>() <= static_cast<std::uint64_t>(kLatestDate);
  } else {
    readable = IsReadableDate(value.get<std::int64_t>());
  }
  if (!readable) throw json::type_error::create(302, "date out of range: " + value.dump(), &value);
  // Each branch above has proved the value in range, so this conversion cannot overflow; a float
  // is truncated by it.
  return value.get<std::int64_t>();
}

}  // namespace

void to_json(json& out, const AppInfo& info) {
  out = json{
      {"revision", info.revision},
      {"install_id", info.install_id},
      {"deploy_platform", info.deploy_platform},
      {"version", info.version},
      {"install_dir", ToUtf8Strict(info.install_dir)},
      {"create_desktop_shortcut", info.create_desktop_shortcut},
      {"launch_app", info.launch_app},
      {"install_date", info.install_date},
      {"update_date", info.update_date},
  };
  // Written only when set, so the record of a normal install has no such key; from_json then
  // leaves the field as the caller had it.
  if (info.uninstall_started) out["uninstall_started"] = true;
}

void from_json(const json& in, AppInfo& info) {
  // value() raises the library's type error for a non-object, as reading any key would.
  if (!in.is_object()) in.value("revision", json());
  // Absent keys are skipped, so each field keeps the value the AppInfo held before the call; a
  // present key of the wrong type throws from get().
  auto read = [&](const char* key, auto&& apply) {
    if (const auto found = in.find(key); found != in.end()) apply(*found);
  };
  read("revision", [&](const json& v) { info.revision = v.get<std::uint32_t>(); });
  read("install_id", [&](const json& v) { info.install_id = v.get<std::string>(); });
  read("deploy_platform", [&](const json& v) { info.deploy_platform = v.get<std::string>(); });
  read("version", [&](const json& v) { info.version = v.get<std::string>(); });
  read("install_dir", [&](const json& v) { info.install_dir = FromUtf8Strict(v.get<std::string>()); });
  read("create_desktop_shortcut", [&](const json& v) { info.create_desktop_shortcut = v.get<bool>(); });
  read("launch_app", [&](const json& v) { info.launch_app = v.get<bool>(); });
  read("install_date", [&](const json& v) { info.install_date = DateOf(v); });
  read("update_date", [&](const json& v) { info.update_date = DateOf(v); });
  read("uninstall_started", [&](const json& v) { info.uninstall_started = v.get<bool>(); });
}

std::string ToLogText(const AppInfo& info) {
  try {
    // Gives an empty string when the install folder has no UTF-8 form, or when dump meets invalid
    // UTF-8 in another text field and throws.
    return json(info).dump(2);
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace InstallerKernel
