#include "installer-kernel/actions/init-action.h"

#include <boost/thread/exceptions.hpp>
#include <fmt/format.h>

#include <optional>
#include <stdexcept>

#include "brand/hosts.h"
#include "brand/names.h"
#include "common_helpers/scope-guard.h"
#include "common_helpers/text.h"
#include "common_helpers/version.h"
#include "installer-kernel/actions/old-versions.h"
#include "installer-kernel/actions/uninstall-steps.h"
#include "installer-kernel/app-config.h"
#include "installer-kernel/app-info-holder.h"
#include "installer-kernel/migration-helper.h"
#include "installer-kernel/msi-based-gw-helper.h"
#include "installer-kernel/options.h"
#include "installer-kernel/update-info.h"
#include "installer-kernel/web-requests.h"
#include "logging/logging.h"
#include "modules_common/cmd-partner-params-provider.h"
#include "modules_common/varn-partner-params-provider.h"
#include "modules_common/web-partner-params-provider.h"
#include "resource_helper/resource.h"
#include "settings_helper/storage.h"
#include "system_helper/os-version-info.h"

namespace InstallerKernel {
namespace {

// Windows 10 as a workstation; servers and unlisted newer versions have higher ids.
constexpr int kFirstSupportedOsType = 19;
constexpr std::uint16_t kRawDataResourceType = 10;

std::uint64_t VersionNumber(const std::string& text) { return ParseVersionParts(text).ToNumber(); }

bool IsActionWithCandidate(Action action) {
  return action == Action::UpdateInstaller || action == Action::Install || action == Action::Update;
}

// The feature element "APPCFG" of an answer as the record to store; empty without one. Throws
// when the answer or its configuration cannot be read.
std::optional<AppConfig> ReadAppConfigAnswer(const std::string& answer) {
  const auto features = nlohmann::json::parse(answer);
  for (const auto& feature : features) {
    if (!feature.is_object() || !feature.contains("code") || feature.at("code") != "APPCFG") continue;
    const auto configuration = nlohmann::json::parse(feature.at("configuration").get<std::string>());
    if (!configuration.is_object()) throw std::runtime_error("app config is not an object");
    AppConfig config;
    config.start_scan = configuration.value("startScan", false);
    config.scheduled_scan_enabled = configuration.value("scheduledScanEnabled", false);
    return config;
  }
  return std::nullopt;
}

nlohmann::json ResponseFailureData(const CprHelper::Response& response) {
  return {{"ResponseElapsed", response.elapsed},
          {"ResponseStatusCode", response.status_code},
          {"ResponseText", CutText(response.text)},
          {"ResponseErrorCode", static_cast<int>(response.error.code)},
          {"ResponseErrorMessage", response.error.message}};
}

}  // namespace

InitAction::InitAction(const ActionContext& context) : BaseAction(context) { LOG_DEBUG(""); }

void InitAction::Execute() {
  LOG_DEBUG("");
  const auto app_info = LockContextPart(context_.app_info_holder)->Get();
  nlohmann::json custom_data = {{"InstalledAppVersion", app_info ? app_info->version : std::string()},
                                {"ActionRetried", context_.retried}};
  LockContextPart(context_.statistics)->TrackExecuteAction(Action::Init, Status::Started, custom_data);

  bool completed = true;
  std::optional<Action> next_action;
  // Runs on every way out: records the decision of a completed run, and only that.
  ScopeGuard record([&] {
    if (!completed) {
      LOG_DEBUG("skip tracking. Init action not completed");
      return;
    }
    if (!next_action) return;
    try {
      LOG_INFO("next_action={}", *next_action);
      if (IsActionWithCandidate(*next_action)) {
        const auto version = finished_version_.value_or(
            LockContextPart(context_.update_info_holder)->GetUpdateInfo()->GetVersion());
        if (version.empty()) {
          LOG_ERROR("no application component");
        } else {
          custom_data["CandidateVersion"] = version;
        }
      }
      LockContextPart(context_.action_holder)->Set(next_action);
      custom_data["NextAction"] = ActionName(*next_action);
      custom_data["ActionRetried"] = context_.retried;
      LockContextPart(context_.statistics)->TrackExecuteAction(Action::Init, Status::Succeeded, custom_data);
    } catch (const std::exception& e) {
      LOG_ERROR("failed to record next action. error={}", e.what());
    }
  });

  try {
    next_action = Decide();
  } catch (const boost::thread_interrupted&) {
    LOG_DEBUG("Init action interrupted");
    completed = false;
    throw;
  } catch (const std::exception&) {
    LOG_DEBUG("Init action failed");
    completed = false;
    throw;
  }
}

Action InitAction::Decide() {
  const auto cmd = LockContextPart(context_.cmd);
  // A value that cannot be carried as given would be stored changed: nothing runs on it.
  if (const auto refused = cmd->GetRefusedOption()) {
    LOG_ERROR("invalid command line value. option={}", *refused);
    throw std::runtime_error("invalid command line value");
  }
  if (!IsSupportedWindowsVersion()) return Action::UnsupportedOS;

  const bool silent = cmd->IsSilentMode();
  if (silent && cmd->IsRemoveVarnGw()) return Action::RemoveVarnGw;
  if (silent && cmd->IsRemoveVarnSwp()) return Action::RemoveVarnSwp;

  // The record and the predecessor as this process read them: a read that failed decides nothing
  // (the install id was settled without it), the next run reads again.
  if (context_.start_read_failure) {
    LOG_ERROR("installed state unknown. {}", context_.start_read_failure->Describe());
    throw UnreadableMachineState(*context_.start_read_failure);
  }
  const auto holder = LockContextPart(context_.app_info_holder);
  const auto app_info = holder->Get();
  const auto uninstall_started = holder->GetUninstallStarted();
  if (cmd->IsUninstall()) {
    LOG_DEBUG("uninstall passed to cmd");
    if (app_info || uninstall_started) return Action::Uninstall;
    // A record kept undecided may still name the installation: nothing is a leftover then.
    if (!holder->IsUndecided()) {
      // What an earlier removal left of the product is removed as the product is.
      if (ProductLeftoversStand(*this, WStringToPath(LockContextPart(context_.options)->GetInstallDir()))) {
        return Action::Uninstall;
      }
      LOG_ERROR("app not installed");
      RemoveDataLeftovers(*this);
    } else {
      LOG_ERROR("app not installed");
    }
    throw std::runtime_error("app not installed");
  }
  // An uninstall killed after it began: its removal ends before this run asks or writes anything,
  // so the run goes on as on a machine the uninstall left.
  if (uninstall_started) FinishUninstall(holder, *uninstall_started);

  InitUpdateInfo();
  const auto update_info = LockContextPart(context_.update_info_holder)->GetUpdateInfo();
  const auto candidate_version = update_info->GetVersion();
  if (!update_info->FindComponentInfo(ComponentType::Application)) {
    LOG_ERROR("application component not found");
    throw std::runtime_error("application component not found");
  }
  if (app_info && IsUpdateUnfinished(app_info->version, candidate_version)) {
    // An update killed after its record: the update finishes what its note leaves, for the
    // recorded version, whatever is offered now (a newer offer is a whole update, which does it too).
    LOG_DEBUG("old versions left to remove");
    finished_version_ = app_info->version;
    return Action::Update;
  }
  if (app_info && VersionNumber(app_info->version) >= VersionNumber(candidate_version)) {
    LOG_DEBUG("app already up to date");
    return Action::LatestVersion;
  }
  if (!update_info->FindComponentInfo(ComponentType::Installer)) {
    LOG_ERROR("installer component not found");
    throw std::runtime_error("installer component not found");
  }
  if (VersionNumber(candidate_version) > ParseVersionParts(kBuildVersionText).ToNumber()) {
    // A program started by the self-update is what that offer brought: it hands over again only
    // for a higher offer, so services answering offers in turn cannot start programs without end.
    const auto handed_over_for = cmd->GetSelfUpdateOffer();
    if (handed_over_for && VersionNumber(candidate_version) <= VersionNumber(*handed_over_for)) {
      LOG_WARN("setup program already updated for this offer. candidate_version={}. self_update_offer={}",
               candidate_version, *handed_over_for);
    } else {
      // A line that did not parse hides the offer this program may have been started for, and
      // would be handed on whole to a successor that fails the same way.
      if (const auto parse_error = cmd->GetParseError()) {
        LOG_ERROR("refused to hand over to a new setup program: the command line did not parse. error={}",
                  *parse_error);
        throw std::runtime_error("command line did not parse");
      }
      return Action::UpdateInstaller;
    }
  }
  if (silent) GetAppConfigFromWeb();
  if (GetMsiBasedGWInfo()) return Action::Update;
  if (app_info) return Action::Update;

  ChoosePartnerParamsSource();
  return Action::Install;
}

void InitAction::FinishUninstall(const std::shared_ptr<AppInfoHolder>& holder, const AppInfo& record) {
  LOG_INFO("finishing an uninstall. app_info={}", record);
  RegisterUninstallSteps(*this, holder, record, DataFolderRemoval::kKeepRunsOwn, true);
  ExecSteps();
  EnableInterruption();
}

void InitAction::ChoosePartnerParamsSource() {
  const auto cmd = LockContextPart(context_.cmd);
  const bool migration = IsMigrationNeeded(cmd);
  LOG_DEBUG("migration_needed={}", migration);
  std::shared_ptr<ModulesCommon::IPartnerParamsProvider> provider;
  if (migration) {
    provider = std::make_shared<ModulesCommon::VarnPartnerParamsProvider>(GetVarnRegistryData(), context_.install_id);
  } else if (const auto partner_params = cmd->GetPartnerParams()) {
    provider = std::make_shared<ModulesCommon::CmdPartnerParamsProvider>(*partner_params, context_.install_id);
  } else {
    provider = std::make_shared<ModulesCommon::WebPartnerParamsProvider>(
        fmt::format("{}/api/tracking", BrandHosts::kPartnerTracking), context_.install_id);
  }
  LockContextPart(context_.statistics)->SetPartnerParamsProvider(std::move(provider));
}

void InitAction::InitUpdateInfo() {
  LOG_DEBUG("");
  const auto app_info_holder = LockContextPart(context_.app_info_holder);
  UpdateInfoInitParams params;
  params.deploy_platform = context_.deploy_platform;
  params.installer_version = GetInstallerVersion();
  if (app_info_holder->IsAppInstalled()) {
    params.installed_version = app_info_holder->GetInstalledVersion();
    params.days_since_install = app_info_holder->GetDaysSinceInstall();
  }
  if (auto required_version = GetRequiredVersion(); !required_version.empty()) {
    params.required_version = std::move(required_version);
  }
  if (auto update_service_info = GetUpdateServiceInfo(); !update_service_info.empty()) {
    params.update_service_info = std::move(update_service_info);
  }
  LockContextPart(context_.update_info_holder)->Init(params);
}

std::string InitAction::GetRequiredVersion() {
  LOG_DEBUG("");
  try {
    const auto version = ReadVersionFromResources();
    LOG_DEBUG("version_from_resources={}", version);
    if (!version.empty()) return version;
  } catch (const std::exception&) {
    // No resource: the command line may name the version.
  }
  if (const auto version = LockContextPart(context_.cmd)->GetVersion()) {
    LOG_DEBUG("required_version={}", *version);
    return *version;
  }
  return {};
}

std::string InitAction::GetUpdateServiceInfo() {
  LOG_DEBUG("");
  return LockContextPart(context_.cmd)->GetUpdateServiceInfo().value_or("");
}

void InitAction::GetAppConfigFromWeb() {
  LOG_DEBUG("");
  const auto statistics = LockContextPart(context_.statistics);
  try {
    const auto platform = AppInfoHolder().GetDeployPlatform();
    const auto version = GetInstallerVersion();
    for (const auto& base_url : GetFeatureFlagsBaseUrls()) {
      const auto url = fmt::format("{}/api/feature/GW", base_url);
      const auto body =
          nlohmann::json{{"platform", platform}, {"version", version}, {"featureInstaller", true}}.dump();
      LOG_DEBUG("url={}. body={}", url, body);
      statistics->TrackExecuteActionStep(Step::GetAppConfigFromWeb, Status::Started, {{"Body", body}});
      const auto response = Post(url, {{"Content-Type", "application/json"}}, body);
      if (!IsAnswered(response)) {
        LOG_ERROR("failed to get app config from web. {}", DescribeResponseFailure(response));
        statistics->TrackExecuteActionStep(Step::GetAppConfigFromWeb, Status::Failed, ResponseFailureData(response));
        continue;
      }
      LOG_DEBUG("response={}", CutText(response.text));
      std::optional<AppConfig> config;
      try {
        config = ReadAppConfigAnswer(response.text);
      } catch (const std::exception& e) {
        // An answer that cannot be read is a failed request, not a success without a config.
        LOG_ERROR("failed to parse app config. error={}", CutText(e.what()));
        statistics->TrackExecuteActionStep(Step::GetAppConfigFromWeb, Status::Failed, ResponseFailureData(response));
        return;
      }
      if (config) {
        SettingsHelper::Storage storage(GetAppConfigPath(), SettingsHelper::StorageOptions{});
        storage.Set(kAppConfigKey, *config);
      }
      statistics->TrackExecuteActionStep(Step::GetAppConfigFromWeb, Status::Succeeded, nullptr);
      return;
    }
  } catch (const std::exception& e) {
    LOG_ERROR("failed to get app config. error={}", CutText(e.what()));
  }
}

bool IsSupportedWindowsVersion() {
  LOG_DEBUG("");
  const int os_type = SystemHelper::OsVersionInfo().os_type;
  LOG_DEBUG("os_type={}", os_type);
  if (os_type < kFirstSupportedOsType) {
    LOG_WARN("os version is unsupported");
    return false;
  }
  LOG_DEBUG("os version is supported");
  return true;
}

std::string ReadVersionFromResources() {
  LOG_DEBUG("");
  const auto bytes = ResourceHelper::ReadResource(L"VERSION", kRawDataResourceType);
  return std::string(bytes.begin(), bytes.end());
}

std::string GetInstallerVersion() {
  LOG_DEBUG("");
  return ParseVersionParts(kBuildVersionText).ToString();
}

}  // namespace InstallerKernel
