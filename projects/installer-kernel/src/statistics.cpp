/*
 * Sends the installer's statistics events to the analytics service. The constructor needs a
 * partner params provider and chooses the service and credential before any event is tracked. Each
 * public Track method takes tracking_mutex and hands the event type and custom data to Track.
 * Track builds the shared event object and passes it to the analytics kernel. A failure there is
 * logged and the event dropped, so tracking never stops the caller's run.
 */
#include "installer-kernel/statistics.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include "analytics/kernel.h"
#include "brand/dev-mode.h"
#include "brand/hosts.h"
#include "logging/logging.h"
#include "logged-json.h"
#include "modules_common/analytics-helper.h"

namespace InstallerKernel {

namespace {

// Build-time settings; never written to the log.
constexpr std::string_view kProductionCredential = GW_ANALYTICS_CREDENTIAL;
constexpr std::string_view kStageCredential = GW_ANALYTICS_STAGE_CREDENTIAL;
constexpr std::string_view kEventPath = "/api/v1/event";

}  // namespace

Statistics::Statistics(const StatisticsParams& params)
    : deploy_platform(params.deploy_platform),
      install_id(params.install_id),
      partner_params_provider(params.partner_params_provider),
      cmd(params.cmd) {
  LOG_DEBUG("");
  if (!partner_params_provider) {
    LOG_ERROR("no partner params provider");
    // The check comes before InitAnalytics, so an object without a provider is never created and
    // no kernel is made.
    throw std::runtime_error("no partner params provider");
  }
  InitAnalytics();
}

Statistics::~Statistics() { LOG_DEBUG(""); }

void Statistics::InitAnalytics() {
  LOG_DEBUG("");
  // Development mode and every platform but exactly "prod" report to the stage service.
  const bool stage = IsDevMode() || deploy_platform != "prod";
  const auto host = stage ? BrandHosts::kAnalyticsStage : BrandHosts::kAnalytics;
  const auto credential = stage ? kStageCredential : kProductionCredential;

  ModulesCommon::AnalyticsHelper::KernelInfo info;
  // The service host with the fixed event path appended gives the address every event is posted
  // to.
  info.web_service_url = std::string(host) + std::string(kEventPath);
  // The credential becomes an HTTP Basic authorization value exactly as built in; it is not
  // encoded here.
  info.auth = "Basic " + std::string(credential);
  info.deploy_platform = deploy_platform;
  info.install_id = install_id;
  analytics_kernel = ModulesCommon::AnalyticsHelper::CreateKernel(info);
  // This is set only after CreateKernel returns. If CreateKernel throws, the constructor throws
  // too.
  initialized = true;
}

void Statistics::TrackClickButton(const nlohmann::json& custom_data) {
  LOG_DEBUG("custom_data={}", JsonForLog(custom_data));
  std::lock_guard lock(tracking_mutex);
  Track(EventType::ClickButton, custom_data);
}

void Statistics::TrackExecuteAction(Action action, Status status, const nlohmann::json& custom_data) {
  LOG_DEBUG("action={}. status={}. custom_data={}", action, status, JsonForLog(custom_data));
  std::lock_guard lock(tracking_mutex);
  // Both values outlive this event: GetCommonEventObject writes them as Action and ActionStatus
  // into every later event, including clicks and steps, until the next call here changes them.
  tracked_action = action;
  tracked_status = status;
  Track(EventType::ExecuteAction, custom_data);
}

void Statistics::TrackExecuteActionStep(Step step, Status status, const nlohmann::json& custom_data) {
  LOG_DEBUG("step={}. status={}. custom_data={}", step, status, JsonForLog(custom_data));
  std::lock_guard lock(tracking_mutex);
  // Custom data that is not an object cannot take the step's members; that event is lost, not
  // the caller's run.
  nlohmann::json data;
  try {
    data = custom_data;
    data["Step"] = std::string(StepName(step));
    data["StepStatus"] = std::string(StatusName(status));
  } catch (const std::exception& error) {
    LOG_ERROR("failed to track. error={}", error.what());
    return;
  }
  // The merge in GetCommonEventObject puts Step and StepStatus beside the fields shared by every
  // event inside Data.
  Track(EventType::ExecuteStep, data);
}

void Statistics::SetLanguage(const std::string& new_language) {
  LOG_DEBUG("language={}", new_language);
  std::lock_guard lock(language_mutex);
  language = new_language;
}

std::shared_ptr<ModulesCommon::IPartnerParamsProvider> Statistics::GetPartnerParamsProvider() {
  LOG_DEBUG("");
  // This is the same mutex Track runs under, so the provider cannot be swapped while an event is
  // being built from it.
  std::lock_guard lock(tracking_mutex);
  return partner_params_provider;
}

void Statistics::SetPartnerParamsProvider(std::shared_ptr<ModulesCommon::IPartnerParamsProvider> provider) {
  LOG_DEBUG("");
  std::lock_guard lock(tracking_mutex);
  partner_params_provider = std::move(provider);
}

void Statistics::Track(EventType event_type, const nlohmann::json& custom_data) {
  LOG_DEBUG("event_type={}. custom_data={}", event_type, JsonForLog(custom_data));
  // This stays false only if the constructor did not finish, which leaves no kernel to call.
  if (!initialized) {
    LOG_ERROR("not initialized");
    return;
  }
  // Track takes no lock itself; every caller in this file already holds tracking_mutex.
  try {
    // Any throw while reading the partner params, building the object or handing it to the kernel
    // is caught below.
    analytics_kernel->Track(GetCommonEventObject(event_type, custom_data));
  } catch (const std::exception& error) {
    LOG_ERROR("failed to track. error={}", error.what());
  }
}

}  // namespace InstallerKernel
