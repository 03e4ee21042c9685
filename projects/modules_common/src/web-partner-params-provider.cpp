/*
 * Fetches partner parameters from a web endpoint once, in the constructor, keyed by the last write
 * time of the running executable. It then adds the defaults, forces mkey2 to the install id and
 * persists the map through the base class. The timestamp comes from std::filesystem with seven
 * fractional digits or, if that fails, from the Windows file-time calls with three. Query turns
 * the members of a JSON object into text pairs; an HTTP, transport or parse failure gives no map,
 * and the defaults alone are stored. SetParams and SaveParams then only log a refusal.
 */
#include "modules_common/web-partner-params-provider.h"

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <exception>
#include <system_error>

#include "brand/verify-peer.h"
#include "common_helpers/text.h"
#include "cpr-helper/http-client.h"
#include "geo-ip-web-service/json-type-name.h"
#include "logging/logging.h"
#include "process_helper/process.h"
#include "proxy_helper/get-proxies.h"
#include "winhost/errors.h"
#include "winhost/file-io.h"
#include "winhost/files.h"
#include "winhost/handles.h"

namespace ModulesCommon {
namespace {

// File times count 100-nanosecond ticks from 1601-01-01 UTC.
using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;

// Joins the two 32-bit halves into one tick count and adds it to the 1601 epoch. For example, high
// 0 and low 10'000'000 is one second past midnight on the epoch day.
std::chrono::sys_time<Ticks> ToSysTime(const winhost::FILETIME& time) {
  const Ticks ticks(static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                              time.dwLowDateTime));
  constexpr auto kEpoch = std::chrono::sys_days(std::chrono::year(1601) / 1 / 1);
  return kEpoch + ticks;
}

}  // namespace

WebPartnerParamsProvider::WebPartnerParamsProvider(const std::string& base_url, const std::string& install_id) {
  LOG_DEBUG("");
  PartnerParams params;
  if (const auto time = GetCurrentExecutableCreationTime()) {
    // Gives {base_url}/gw?downloadedDate=YYYY-MM-DDThh:mm:ss.fffffffZ. The time text is inserted
    // as it is, with no URL encoding.
    const auto full_url = fmt::format("{}/{}?downloadedDate={}", base_url, "gw", *time);
    LOG_DEBUG("querying web partner params. full_url={}", full_url);
    if (auto answered = Query(full_url)) params = std::move(*answered);
  } else {
    LOG_ERROR("failed to get current executable creation time");
  }
  AddMissingDefaults(params);
  // Overwrites any mkey2 the server sent, which Query only warns about.
  params["mkey2"] = install_id;
  params_ = std::move(params);  // not shared yet
  BasePartnerParamsProvider::SaveParams();
}

std::optional<PartnerParams> WebPartnerParamsProvider::Query(const std::string& full_url) {
  try {
    CprHelper::Request request;
    request.url = full_url;
    request.proxies = GetProxies(full_url);
    request.verify_peer = IsVerifyPeer();
    const auto response = CprHelper::Get(request);
    const std::string text = CutText(response.text);
    LOG_DEBUG("web partner tracking response. status code={}. text={}", response.status_code, text);
    // A transfer cut after the status is a failure: the answer may not be all there.
    if ((response.status_code != 200 && response.status_code != 204) || response.error) {
      LOG_ERROR("failed to query web partner params. status code={}, text={}, error={}, message={}",
                response.status_code, text, CprHelper::ErrorCodeName(response.error.code),
                response.error.message);
      return std::nullopt;
    }
    // 204 is a success with no body, so only the defaults will be stored.
    if (response.status_code == 204) {
      LOG_WARN("no web partner params.");
      return std::nullopt;
    }
    if (response.text.empty()) {
      LOG_WARN("empty web partner params empty response");
      return std::nullopt;
    }
    PartnerParams params;
    // parse throws on malformed text, and the catch below turns that into no map. A non-object top
    // level makes item.key() throw the same way, while a JSON null iterates nothing and gives an
    // empty map.
    const auto document = nlohmann::json::parse(response.text);
    for (const auto& item : document.items()) {
      const auto& name = item.key();
      const auto& value = item.value();
      if (value.is_string()) {
        params[name] = value.get<std::string>();
      } else if (value.is_number_integer()) {
        // The full value: cutting it to 32 bits would turn a large id into another one.
        params[name] = value.dump();
      } else {
        // Booleans, floats, null, arrays and objects are skipped with an error line. The remaining
        // members of the object are still used.
        LOG_ERROR("invalid {} property type {}", name, GeoIpWebService::JsonTypeName(value));
        continue;
      }
      if (name == "mkey2") LOG_WARN("web partner params contain mkey2");
    }
    return params;
  } catch (const std::exception& e) {
    LOG_ERROR("failed to get web partner params. error={}", CutText(e.what()));
    return std::nullopt;
  }
}

std::optional<std::string> WebPartnerParamsProvider::GetCurrentExecutableCreationTime() {
  LOG_DEBUG("");
  const auto path = ProcessHelper::Process::GetCurrentExecutablePath();
  std::error_code error;
  // exists with an error_code does not throw, and a plain missing file leaves the code clear, so
  // the logged message may be empty.
  if (!std::filesystem::exists(path, error)) {
    LOG_ERROR("failed to get current process path. error={}", error.message());
    return std::nullopt;
  }
  // The chrono path is tried first, and the Windows API path only when it gives nothing.
  auto time = GetChronoExecutableCreationISOTime(path);
  if (!time) time = GetWinApiExecutableCreationISOTime(path);
  if (!time) {
    LOG_ERROR("failed to get current process creation time");
    return std::nullopt;
  }
  LOG_DEBUG("creation_time={}", *time);
  return time;
}

std::optional<std::string> WebPartnerParamsProvider::GetChronoExecutableCreationISOTime(
    const std::filesystem::path& path) {
  std::error_code error;
  const auto last_write = std::filesystem::last_write_time(path, error);
  if (error) {
    LOG_ERROR("failed to get current process last write time. error={}", error.message());
    return std::nullopt;
  }
  try {
    const auto time = ToSysTime(winhost::ToFileTime(last_write));
    const auto day = std::chrono::floor<std::chrono::days>(time);
    const std::chrono::year_month_day date(day);
    // hh_mm_ss splits the time since midnight into hours, minutes, seconds and 100-ns ticks. For
    // example, 3661.5 s prints 01:01:01.5000000.
    const std::chrono::hh_mm_ss clock(time - day);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:07}Z", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), clock.hours().count(),
                       clock.minutes().count(), clock.seconds().count(), clock.subseconds().count());
  } catch (const std::exception& e) {
    LOG_ERROR("failed to format current process last write time. error={}", e.what());
    return std::nullopt;
  }
}

std::optional<std::string> WebPartnerParamsProvider::GetWinApiExecutableCreationISOTime(
    const std::filesystem::path& path) {
  const auto wide_path = PathToWString(path);
  const auto file = winhost::CreateFileW(wide_path, winhost::GENERIC_READ, winhost::OPEN_EXISTING);
  if (file == winhost::INVALID_HANDLE_VALUE) {
    LOG_ERROR("error opening file. error code={}", winhost::GetLastError());
    return std::nullopt;
  }
  winhost::FILETIME last_write;
  winhost::SYSTEMTIME utc;
  if (!winhost::GetFileLastWriteTime(wide_path, &last_write)) {
    LOG_ERROR("error getting file time. error code={}", winhost::GetLastError());
    winhost::CloseHandle(file);
    return std::nullopt;
  }
  // The SYSTEMTIME fields hold only milliseconds, so this format has three fractional digits where
  // the chrono path has seven.
  winhost::FileTimeToSystemTime(&last_write, &utc);
  winhost::CloseHandle(file);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", utc.wYear, utc.wMonth, utc.wDay, utc.wHour,
                     utc.wMinute, utc.wSecond, utc.wMilliseconds);
}

// Both overrides keep the map fixed after the constructor has saved it.
void WebPartnerParamsProvider::SetParams(const PartnerParams&) { LOG_ERROR("forbidden"); }

void WebPartnerParamsProvider::SaveParams() { LOG_ERROR("forbidden"); }

}  // namespace ModulesCommon
