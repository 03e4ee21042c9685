#pragma once
// The record of what this installer installed: where, which version, which choices, when.
#include <fmt/format.h>
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace InstallerKernel {

// The dates a record can hold: 1601-01-01T00:00:00 to 9999-12-31T23:59:59 UTC, in seconds since
// 1970. Beyond them clocks overflow; such a date is read as a date of the wrong kind.
inline constexpr std::int64_t kEarliestDate = -11644473600;
inline constexpr std::int64_t kLatestDate = 253402300799;
constexpr bool IsReadableDate(std::int64_t date) { return date >= kEarliestDate && date <= kLatestDate; }

struct AppInfo {
  std::uint32_t revision = 0;
  std::string install_id;
  std::string deploy_platform;  // "prod" for production
  std::string version;          // dotted; also the name of its folder under install_dir
  std::wstring install_dir;
  bool create_desktop_shortcut = false;
  bool launch_app = false;
  std::int64_t install_date = 0;  // seconds since 1970-01-01 00:00 UTC
  std::int64_t update_date = 0;   // seconds since 1970-01-01 00:00 UTC
  // Set by the uninstall before it removes anything: the product is no longer installed, and the
  // record stays, as the plan of what is left to remove, until everything else is gone.
  bool uninstall_started = false;

  bool operator==(const AppInfo&) const = default;
};

// Writes the nine keys, and "uninstall_started" only when it is set (a program that does not know
// the key ignores it). Throws when install_dir is not valid Unicode.
void to_json(nlohmann::json& json, const AppInfo& info);
// Present keys replace fields, absent ones keep them; a value of the wrong kind (a date that is
// not a number or not a readable date, a flag that is not a boolean, ...) throws the JSON
// library's type error.
void from_json(const nlohmann::json& json, AppInfo& info);

// The record's JSON text with an indent of 2, empty when it cannot be printed.
std::string ToLogText(const AppInfo& info);

}  // namespace InstallerKernel

template <>
struct fmt::formatter<InstallerKernel::AppInfo> : fmt::formatter<std::string_view> {
  template <typename FormatContext>
  auto format(const InstallerKernel::AppInfo& info, FormatContext& ctx) const {
    return fmt::formatter<std::string_view>::format(InstallerKernel::ToLogText(info), ctx);
  }
};

template <>
struct fmt::formatter<std::optional<InstallerKernel::AppInfo>> : fmt::formatter<std::string_view> {
  template <typename FormatContext>
  auto format(const std::optional<InstallerKernel::AppInfo>& info, FormatContext& ctx) const {
    return fmt::formatter<std::string_view>::format(info ? InstallerKernel::ToLogText(*info) : "nullopt", ctx);
  }
};
