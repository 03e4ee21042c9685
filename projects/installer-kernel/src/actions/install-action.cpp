/*
 * Installs one application version into a folder named by that version below the install folder,
 * as a queue of steps that Execute registers and then runs through ExecSteps. Execute checks the
 * version, creates a temp folder that is removed when it returns, and registers steps in their
 * intended order: download, extract, close the running application, optionally remove the older
 * edition, shortcuts, scheduled task, registry entries, old-version note handling, keeping files
 * from the restart, the application record, then either a tag-manager post or a migrated-user
 * marker, and the launch. Steps run after registration, so values one step produces for a later
 * one travel in shared_ptrs that both lambdas capture. Statistics record the start before any
 * checks, and success only after the steps finish.
 */
#include "installer-kernel/actions/install-action.h"

#include <fmt/xchar.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "brand/dev-mode.h"
#include "brand/folders.h"
#include "brand/hosts.h"
#include "brand/names.h"
#include "common_helpers/folders.h"
#include "common_helpers/scope-guard.h"
#include "common_helpers/text.h"
#include "common_helpers/version.h"
#include "installer-kernel/actions/action-temp-dir.h"
#include "installer-kernel/actions/app-launch.h"
#include "installer-kernel/actions/kept-from-restart.h"
#include "installer-kernel/actions/new-app-record.h"
#include "installer-kernel/actions/migrated-user.h"
#include "installer-kernel/actions/old-versions.h"
#include "installer-kernel/app-info-holder.h"
#include "installer-kernel/web-requests.h"
#include "modules_common/base-partner-params-provider.h"
#include "installer-kernel/update-info.h"
#include "installer-kernel/migration-helper.h"
#include "logging/logging.h"

namespace InstallerKernel {

namespace {
// The application's first argument after this action.
constexpr const wchar_t* kFirstRunSwitch = L"--first-run";
}  // namespace

// The URL is the tag-manager host plus a fixed path; outside production, or in dev mode, a preview
// header is added, and callers add their own headers on top.
GtmRequest GetGtmInstallCompleteRequest(bool production) {
  GtmRequest request{fmt::format("{}/desktop/install_complete", BrandHosts::kTagManager), {}};
  if (!production || IsDevMode()) request.headers["x-gtm-server-preview"] = GW_GTM_PREVIEW_TOKEN;
  return request;
}

InstallAction::InstallAction(const ActionContext& context) : BaseAction(context) { LOG_DEBUG(""); }

void InstallAction::Execute() {
  LOG_DEBUG("");
  // One migration check decides two things below: whether the older edition's removal step is
  // registered, and whether the migrated-user marker is written instead of the tag-manager post.
  const auto cmd = context_.cmd.lock();
  const bool migration = IsMigrationNeeded(cmd);
  LOG_DEBUG("migration_needed={}", migration);

  const auto update_info = context_.update_info_holder.lock()->GetUpdateInfo();
  const std::string version = update_info->GetVersion();
  nlohmann::json started = {{"VarnGwInstalled", migration}, {"ActionRetried", context_.retried}};
  if (!version.empty()) started["CandidateVersion"] = version;
  // Started is tracked before the version check, so an attempt with a rejected version still
  // appears, carrying its CandidateVersion when that is non-empty.
  context_.statistics.lock()->TrackExecuteAction(context_.action, Status::Started, started);

  // The version names a folder below the install folder: refuse anything that could leave it.
  if (!IsVersionFolderName(version)) {
    LOG_ERROR("invalid version. version={}", version);
    throw std::runtime_error("invalid version");
  }

  const std::filesystem::path temp_dir = CreateActionTempDir();
  // Cleanup uses the error_code overload of remove_all, so it cannot throw while the stack is
  // unwinding from a failed step.
  ScopeGuard remove_temp_dir([temp_dir] {
    std::error_code ignored;
    std::filesystem::remove_all(temp_dir, ignored);
  });

  const auto component = update_info->FindComponentInfo(ComponentType::Application);
  if (!component) {
    LOG_ERROR("no application component");
    throw std::runtime_error("no application component");
  }
  // The archive is named by the component id inside the temp folder, so it goes away with that
  // folder.
  const std::filesystem::path archive_path = temp_dir / component->id;
  const std::wstring install_dir = context_.options.lock()->GetInstallDir();
  // For example, install folder C:\Apps\X and version 1.2.3 give C:\Apps\X\1.2.3, and the
  // application's path is derived from that folder.
  const std::filesystem::path version_dir = WStringToPath(install_dir) / version;
  const std::filesystem::path app_file_path = GetDesktopAppPath(version_dir);

  RegisterStep([this, url = component->url, archive_path] { DownloadFile(url, archive_path); }, false);
  // A run killed after its links leaves them leading into this folder, where the application may
  // run now: its program cannot be written over while it runs.
  if (std::error_code ignored; std::filesystem::exists(version_dir, ignored)) {
    RegisterStep([this] { CloseDesktop(); }, true);
  }
  // The extract step fills this list and the keep-from-restart step reads it; both lambdas copy
  // the shared_ptr, so they share one vector.
  const auto extracted = std::make_shared<std::vector<std::filesystem::path>>();
  RegisterStep([this, archive_path, version_dir, extracted] { *extracted = ExtractArchive(archive_path, version_dir); },
               false);
  // Registered after download and extraction, so those two come before it and the steps that
  // change the system come after it.
  RegisterStep([this] { DisableInterruption(); }, true);
  // Unlike the conditional close above, this one is always registered, before shortcuts and
  // registry entries are written.
  RegisterStep([this] { CloseDesktop(); }, true);
  // Starts false, so without migration the old-versions step below adds nothing for the older
  // edition.
  const auto varn_left = std::make_shared<bool>(false);
  // A failed removal sets the flag, and the old-versions step later turns it into a note for a
  // later run.
  if (migration) RegisterStep([this, varn_left] { *varn_left = !RemoveVarnGw(); }, true);
  if (context_.options.lock()->GetCreateDesktopShortcut())
    RegisterStep([this, version_dir] { CreateDesktopShortcut(version_dir); }, true);
  RegisterStep([this, version_dir] { CreateStartMenuDir(version_dir); }, true);
  RegisterStep([this, version_dir] { CreateAppStartupScheduledTask(version_dir); }, true);
  // Both registry writes happen in one step, so they succeed or fail together as a single step.
  RegisterStep(
      [this, version_dir, version] {
        CreateRegistryEntries(version_dir, version);
        CreateNotificationsUriSchemeRegistryEntries(version_dir);
      },
      true);
  RegisterStep([this] { CreateApplicationInstalledRegistryKey(); }, true);
  RegisterStep([this, version_dir] { CreateInstallDirAppShortcut(version_dir); }, true);
  // A note of an update that never reached its record names nothing of this installation; what
  // this run left of the older edition is noted for a later run to finish.
  RegisterStep(
      [varn_left] {
        ClearOldVersions();
        if (*varn_left) AddOldVersions({.remove_varn_gw = true});
      },
      true);
  RegisterStep([version_dir, extracted] { KeepInstallationFromTheRestart(version_dir, *extracted); }, true);
  // The commit point: made last, so that a later run finding the record finds everything else.
  RegisterStep([this, install_dir, version] { UpdateAppInfo(WStringToPath(install_dir), version); }, true);
  RegisterStep([this] { HideInstallerWindow(); }, true);
  // A migration run never registers the tag-manager post.
  if (migration)
    SaveMigratedUser();  // written before the first step runs, even if the download fails later
  else
    RegisterStep([this] { DoGTMPostInstallCall(); }, true);
  // Launch is the final step, after the record is committed and the installer window is hidden.
  RegisterStep([this, app_file_path] { LaunchApp(app_file_path); }, true);

  {
    // The application a step closes is started again however the run ends.
    const ScopeGuard start_closed_again([this] { StartClosedDesktopAgain(kFirstRunSwitch); });
    // The inner block ends the guard before success is tracked, so the closed application is
    // restarted both here and when a step throws.
    ExecSteps();
  }

  // Reports the version held in the record now, or an empty string when no record is held.
  const auto app_info = context_.app_info_holder.lock()->Get();
  context_.statistics.lock()->TrackExecuteAction(
      context_.action, Status::Succeeded,
      {{"InstalledAppVersion", app_info ? app_info->version : std::string()}, {"ActionRetried", context_.retried}});
}

// Replaces the held record with a new one, with revision 0 and the current install date.
void InstallAction::UpdateAppInfo(const std::filesystem::path& install_dir, const std::string& version) {
  LOG_DEBUG("install_dir={}. app_version={}", install_dir.string(), version);
  context_.app_info_holder.lock()->Set(MakeNewAppRecord(context_, install_dir, version));
}

void InstallAction::DoGTMPostInstallCall() {
  LOG_DEBUG("");
  // Any std::exception from statistics, the request or the post is logged and swallowed, so a
  // failed post does not stop the launch step that follows.
  try {
    const auto statistics = context_.statistics.lock();
    statistics->TrackExecuteActionStep(Step::GTMPostInstallCall, Status::Started, nullptr);
    const auto app_info = context_.app_info_holder.lock()->Get();
    // Only a record whose deploy_platform is exactly "prod" counts as production; a missing record
    // means the preview header is sent.
    const bool production = app_info && app_info->deploy_platform == "prod";
    GtmRequest request = GetGtmInstallCompleteRequest(production);
    request.headers["Content-Type"] = "application/json";

    nlohmann::json body = nlohmann::json::object();
    // The body is a flat JSON object with one key for each partner parameter.
    for (const auto& [key, value] : statistics->GetPartnerParamsProvider()->GetParams()) body[key] = value;
    const auto response = Post(request.url, request.headers, body.dump());
    const std::string text = CutText(response.text);
    LOG_DEBUG("gmt response. status code={}, text={}", response.status_code, text);
    // Only 200 and 204 count as success; any other status is tracked as Failed together with the
    // response text and error details.
    if (response.status_code == 200 || response.status_code == 204) {
      LOG_DEBUG("gtm post success. status_code={}. text={}", response.status_code, text);
      statistics->TrackExecuteActionStep(Step::GTMPostInstallCall, Status::Succeeded,
                                         {{"ResponseStatusCode", response.status_code}});
      return;
    }
    LOG_ERROR("failed to post gtm partner params. status code={}, text={}, error={}, message={}", response.status_code,
              text, static_cast<int>(response.error.code), response.error.message);
    statistics->TrackExecuteActionStep(Step::GTMPostInstallCall, Status::Failed,
                                       {{"ResponseStatusCode", response.status_code},
                                        {"ResponseText", text},
                                        {"ResponseErrorCode", static_cast<int>(response.error.code)},
                                        {"ResponseErrorMessage", response.error.message}});
  } catch (const std::exception& e) {
    LOG_ERROR("failed to post partner params to gmt. error={}", e.what());
  }
}

void InstallAction::LaunchApp(const std::filesystem::path& app_file_path) {
  LOG_DEBUG("app_file_path={}", app_file_path.string());
  // With no command line, the step returns without launching anything.
  const auto command_line = GetAppLaunchCommandLine(*context_.cmd.lock(), kFirstRunSwitch);
  if (!command_line) return;
  LOG_DEBUG("app_file_path={}. command_line={}", app_file_path.string(), WStringToString(*command_line));
  BaseAction::LaunchApp(PathToWString(app_file_path), *command_line);
}

}  // namespace InstallerKernel
