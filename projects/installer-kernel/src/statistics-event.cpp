// The event object of the statistics and the values it makes once per process.
#include <fmt/chrono.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>
#include <optional>

#include "common_helpers/text.h"
#include "common_helpers/uuid.h"
#include "installer-kernel/app-info-holder.h"
#include "installer-kernel/statistics.h"
#include "logging/logging.h"
#include "logged-json.h"
#include "modules_common/analytics-helper.h"
#include "modules_common/base-partner-params-provider.h"

namespace InstallerKernel {

namespace {

// UTC "YYYY-MM-DD HH:MM:SS.fffffff": seven fractional digits, the Windows clock's 100 ns.
std::string FormatTimestamp(std::chrono::system_clock::time_point now) {
  using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;
  const auto seconds = std::chrono::floor<std::chrono::seconds>(now);
  const auto ticks = std::chrono::duration_cast<Ticks>(now - seconds).count();
  return fmt::format("{:%F %T}.{:07}", fmt::gmtime(std::chrono::system_clock::to_time_t(seconds)), ticks);
}

}  // namespace

void Statistics::RemoveQuotes(std::string& text) { std::erase(text, '"'); }

std::string Statistics::GetLanguage() {
  std::lock_guard lock(language_mutex);
  return language;
}

// The two texts below are made by the first event of the process and kept; a computation that
// throws is tried again at the next event. A concurrent first event waits for the one computing.
std::string Statistics::GetSessionId() {
  static std::mutex mutex;
  static std::optional<std::string> session_id;
  std::lock_guard lock(mutex);
  if (session_id) return *session_id;
  LOG_DEBUG("");
  try {
    session_id = WStringToString(GenerateUuid());
    LOG_DEBUG("session_id={}", *session_id);
  } catch (const std::exception& error) {
    // The error text stands as the id for the rest of the process.
    LOG_ERROR("failed to generate session id. error={}", error.what());
    session_id = error.what();
  }
  return *session_id;
}

std::string Statistics::GetCmdLine() {
  static std::mutex mutex;
  static std::optional<std::string> cmd_line;
  std::lock_guard lock(mutex);
  if (cmd_line) return *cmd_line;
  LOG_DEBUG("");
  // The kernel owns the command line for the whole run; without it the text stays empty.
  std::string text;
  if (const auto locked = cmd.lock()) text = WStringToString(locked->GetParams());
  RemoveQuotes(text);
  LOG_DEBUG("cmd_line={}", text);
  cmd_line = std::move(text);
  return *cmd_line;
}

nlohmann::json Statistics::GetCommonEventObject(EventType event_type, const nlohmann::json& custom_data) {
  LOG_DEBUG("event_type={}. custom_data={}", event_type, JsonForLog(custom_data));
  nlohmann::json result;
  result["EventInfo"] = {{"Type", std::string(GetEventTypeName(event_type))}};

  const auto timestamp = FormatTimestamp(std::chrono::system_clock::now());
  const auto age = AppInfoHolder().GetDaysSinceInstall();
  const auto session_id = GetSessionId();
  const auto cmd_line = GetCmdLine();
  const auto win_id = ModulesCommon::AnalyticsHelper::GetWinId();

  nlohmann::json data;
  data["Action"] = std::string(ActionName(tracked_action));
  data["ActionStatus"] = std::string(StatusName(tracked_status));
  data["Timestamp"] = timestamp;
  data["Tracking"] = nlohmann::json::object();
  for (const auto& [key, value] : partner_params_provider->GetParams()) data["Tracking"][key] = value;
  data["SessionID"] = session_id;
  data["CmdLine"] = cmd_line;
  data["Trigger"] = "User";
  data["Win-id"] = win_id;
  data["Language"] = GetLanguage();
  data["Age"] = age;

  // An empty value (null, {} or []) changes nothing; a value that is not an object replaces the
  // whole "Data".
  if (!custom_data.empty()) data.merge_patch(custom_data);
  result["Data"] = std::move(data);

  LOG_DEBUG("event_info={}", JsonForLog(result));
  return result;
}

}  // namespace InstallerKernel
