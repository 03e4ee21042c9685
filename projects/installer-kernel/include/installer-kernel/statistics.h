#pragma once
// The installer's statistics: clicks, action outcomes and step outcomes become analytics events,
// each labelled with the last action outcome, the partner parameters and the language.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "installer-kernel/action.h"
#include "installer-kernel/cmd.h"
#include "installer-kernel/statistics-interface.h"

namespace Analytics {
struct IKernel;
}

namespace InstallerKernel {

enum class EventType : std::int32_t { ClickButton = 0, ExecuteAction = 1, ExecuteStep = 2 };

inline constexpr std::array<std::string_view, 3> kEventTypeNames = {"ClickButton", "ExecuteAction", "ExecuteStep"};

// The name events carry as "EventInfo"/"Type"; empty for a value outside the table.
constexpr std::string_view GetEventTypeName(EventType type) {
  const auto index = static_cast<std::int32_t>(type);
  return index >= 0 && index < static_cast<std::int32_t>(kEventTypeNames.size()) ? kEventTypeNames[index]
                                                                                 : std::string_view{};
}

struct StatisticsParams {
  std::string deploy_platform;  // "prod" for production
  std::string install_id;
  std::shared_ptr<ModulesCommon::IPartnerParamsProvider> partner_params_provider;  // never null
  std::weak_ptr<ICmd> cmd;
};

class Statistics final : public IStatistics {
 public:
  // Starts the analytics library and its threads. Throws std::runtime_error for a null provider
  // and whatever the analytics library throws at its creation.
  explicit Statistics(const StatisticsParams& params);
  // Releasing the analytics library sends or stores what is still queued.
  ~Statistics() override;
  Statistics(const Statistics&) = delete;
  Statistics& operator=(const Statistics&) = delete;

  void TrackClickButton(const nlohmann::json& custom_data) override;
  void TrackExecuteAction(Action action, Status status, const nlohmann::json& custom_data) override;
  void TrackExecuteActionStep(Step step, Status status, const nlohmann::json& custom_data) override;
  void SetLanguage(const std::string& language) override;
  std::shared_ptr<ModulesCommon::IPartnerParamsProvider> GetPartnerParamsProvider() override;
  void SetPartnerParamsProvider(std::shared_ptr<ModulesCommon::IPartnerParamsProvider> provider) override;

  // Erases every double quote, nothing else.
  static void RemoveQuotes(std::string& text);

 private:
  void InitAnalytics();
  // Both run with tracking_mutex held.
  void Track(EventType event_type, const nlohmann::json& custom_data);
  nlohmann::json GetCommonEventObject(EventType event_type, const nlohmann::json& custom_data);
  // Made by the first event of the process and kept.
  std::string GetSessionId();
  std::string GetCmdLine();
  std::string GetLanguage();

  std::string deploy_platform;
  std::string install_id;
  std::shared_ptr<ModulesCommon::IPartnerParamsProvider> partner_params_provider;
  std::weak_ptr<ICmd> cmd;
  std::shared_ptr<Analytics::IKernel> analytics_kernel;
  bool initialized = false;
  // Taken before language_mutex, the provider's own mutex and the analytics queue's, never after.
  std::mutex tracking_mutex;
  Action tracked_action = Action::Init;
  Status tracked_status = Status::Started;
  std::mutex language_mutex;
  std::string language;
};

}  // namespace InstallerKernel

template <>
struct fmt::formatter<InstallerKernel::EventType> : fmt::formatter<std::string_view> {
  template <typename FormatContext>
  auto format(InstallerKernel::EventType type, FormatContext& ctx) const {
    return fmt::formatter<std::string_view>::format(InstallerKernel::GetEventTypeName(type), ctx);
  }
};
