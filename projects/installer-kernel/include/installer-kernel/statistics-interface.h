#pragma once
// What the kernel, the actions, the steps and the pages report through: the statistics'
// interface and the outcomes it tracks.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "installer-kernel/action.h"

namespace ModulesCommon {
class IPartnerParamsProvider;
}

namespace InstallerKernel {

// Outcome of an action or of a tracked step.
enum class Status : std::int32_t { Started = 0, Succeeded = 1, Interrupted = 2, Failed = 3 };

// The tracked steps inside an action.
enum class Step : std::int32_t { DownloadFile = 0, ExtractArchive = 1, GTMPostInstallCall = 2, GetAppConfigFromWeb = 3 };

inline constexpr std::array<std::string_view, 4> kStatusNames = {"Started", "Succeeded", "Interrupted", "Failed"};
inline constexpr std::array<std::string_view, 4> kStepNames = {"DownloadFile", "ExtractArchive",
                                                               "GTMPostInstallCall", "GetAppConfigFromWeb"};

// The name events and logs carry; empty for a value outside the table.
constexpr std::string_view StatusName(Status status) {
  const auto index = static_cast<std::int32_t>(status);
  return index >= 0 && index < static_cast<std::int32_t>(kStatusNames.size()) ? kStatusNames[index]
                                                                              : std::string_view{};
}
constexpr std::string_view StepName(Step step) {
  const auto index = static_cast<std::int32_t>(step);
  return index >= 0 && index < static_cast<std::int32_t>(kStepNames.size()) ? kStepNames[index] : std::string_view{};
}

// Called from the worker and the user-interface threads alike; no operation throws because an
// event could not be sent.
struct IStatistics {
  virtual ~IStatistics() = default;
  virtual void TrackClickButton(const nlohmann::json& custom_data) = 0;
  virtual void TrackExecuteAction(Action action, Status status, const nlohmann::json& custom_data) = 0;
  virtual void TrackExecuteActionStep(Step step, Status status, const nlohmann::json& custom_data) = 0;
  virtual void SetLanguage(const std::string& language) = 0;
  virtual std::shared_ptr<ModulesCommon::IPartnerParamsProvider> GetPartnerParamsProvider() = 0;
  virtual void SetPartnerParamsProvider(std::shared_ptr<ModulesCommon::IPartnerParamsProvider> provider) = 0;
};

}  // namespace InstallerKernel

template <>
struct fmt::formatter<InstallerKernel::Status> : fmt::formatter<std::string_view> {
  template <typename FormatContext>
  auto format(InstallerKernel::Status status, FormatContext& ctx) const {
    return fmt::formatter<std::string_view>::format(InstallerKernel::StatusName(status), ctx);
  }
};

template <>
struct fmt::formatter<InstallerKernel::Step> : fmt::formatter<std::string_view> {
  template <typename FormatContext>
  auto format(InstallerKernel::Step step, FormatContext& ctx) const {
    return fmt::formatter<std::string_view>::format(InstallerKernel::StepName(step), ctx);
  }
};
