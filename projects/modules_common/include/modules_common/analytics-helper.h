#pragma once
// The analytics set-up of one process: the common event fields every event is laid over, the
// "Win-id" of the computer and user names, and the analytics library with the product's settings.
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "analytics/kernel.h"

namespace ModulesCommon::AnalyticsHelper {

struct KernelInfo {
  std::string web_service_url;  // the event endpoint
  std::string auth;             // the whole "Authorization" header value
  std::string deploy_platform;
  std::string install_id;
};

// {"EventVersion": 1, "ProductId": "gw"}.
nlohmann::json GetCommonEventInfoParams();
// The machine, system, build and installation fields. Queries the hardware and the registry;
// may throw.
nlohmann::json GetCommonEventDataParams(const KernelInfo& info);
// "EventInfo" and "Data"; a failure of "Data" is logged and leaves "EventInfo" alone.
nlohmann::json GetCommonEventParams(const KernelInfo& info);
// Hash of the computer and user names, computed by the first call of the process.
std::string GetWinId();
// The running analytics library for this process.
std::shared_ptr<Analytics::IKernel> CreateKernel(const KernelInfo& info);

}  // namespace ModulesCommon::AnalyticsHelper
