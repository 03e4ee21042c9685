#include "installer-kernel/actions/update-action.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <stdexcept>
#include <system_error>

#include "brand/names.h"
#include "common_helpers/machine-read.h"
#include "common_helpers/scope-guard.h"
#include "common_helpers/text.h"
#include "common_helpers/windows-path.h"
#include "common_helpers/version.h"
#include "installer-kernel/actions/action-temp-dir.h"
#include "installer-kernel/actions/app-launch.h"
#include "installer-kernel/actions/kept-from-restart.h"
#include "installer-kernel/actions/new-app-record.h"
#include "installer-kernel/actions/old-versions.h"
#include "installer-kernel/actions/pending-removal.h"
#include "installer-kernel/actions/unfinished-migration.h"
#include "installer-kernel/actions/update-folders.h"
#include "installer-kernel/actions/version-items.h"
#include "installer-kernel/actions/migrated-user.h"
#include "installer-kernel/app-info-holder.h"
#include "installer-kernel/migration-helper.h"
#include "installer-kernel/msi-based-gw-data-record.h"
#include "installer-kernel/msi-based-gw-helper.h"
#include "installer-kernel/update-info.h"
#include "logging/logging.h"
#include "modules_common/base-partner-params-provider.h"

namespace InstallerKernel {

namespace {

// The application's first argument after this action.
constexpr const wchar_t* kUpdateRunSwitch = L"--update-run";
// The update reads the older Varn edition only for its statistic: a key that cannot be read is
// reported as absent there rather than failing the update (Init has decided on it already).
bool IsVarnGwInstalledForStatistics(const std::shared_ptr<ICmd>& cmd) {
  try {
    return IsMigrationNeeded(cmd);
  } catch (const UnreadableMachineState& error) {
    LOG_WARN("varn gw state unknown. error={}", error.what());
    return false;
  }
}


namespace fs = std::filesystem;

// Notes what the update does once the new record is stored: the predecessor's removal, the old
// folder (never the new one; the predecessor's only when it is its own product folder) and, after
// the predecessor, its company folder when nothing else is left in it.
void NoteOldVersions(const UpdateFolders& folders, bool remove_predecessor, bool predecessor_folder,
                     bool keep_msi_based_data) {
  OldVersions removal;
  removal.remove_msi_based_gw = remove_predecessor;
  removal.keep_msi_based_data = keep_msi_based_data;
  if (predecessor_folder && !IsMsiBasedGwOwnFolder(folders.old_dir)) {
    LOG_WARN("old folder not removed: not the msi based gw folder. path={}", folders.old_dir.string());
  } else if (!IsSameWindowsPath(folders.old_dir, folders.new_version_dir)) {
    removal.folders.push_back(Utf16ToUtf8(PathToWString(folders.old_dir)));
    if (predecessor_folder) {
      removal.empty_folders.push_back(Utf16ToUtf8(PathToWString(folders.old_dir.parent_path())));
    }
  }
  AddOldVersions(removal);
}

// The partner parameter that marks every event of an update run.
constexpr const char* kMkey9 = "mkey9";
constexpr const char* kMkey9UpdateValue = "QM_ML_IA_UPG_TLMGW";

}  // namespace

UpdateAction::UpdateAction(const ActionContext& context) : BaseAction(context) { LOG_DEBUG(""); }

void UpdateAction::Execute() {
  LOG_DEBUG("");
  PatchMkey9();

  const auto update_info = context_.update_info_holder.lock()->GetUpdateInfo();
  const std::string candidate_version = update_info->GetVersion();
  const auto app_info = context_.app_info_holder.lock()->Get();
  // An update killed after its record: this run does only what its note leaves.
  const bool finishing = app_info && IsUpdateUnfinished(app_info->version, candidate_version);
  if (finishing) LOG_INFO("finishing an earlier update. version={}", app_info->version);

  nlohmann::json started = nlohmann::json::object();
  const std::string& reported_version = finishing ? app_info->version : candidate_version;
  if (!reported_version.empty()) started["CandidateVersion"] = reported_version;
  started["VarnGwInstalled"] = IsVarnGwInstalledForStatistics(context_.cmd.lock());
  const auto predecessor = GetMsiBasedGWInfo();
  started["MsiBasedAppInstalled"] = predecessor.has_value();
  started["ActionRetried"] = context_.retried;
  if (!finishing && predecessor && IsVersion10(predecessor->version)) SaveMigratedUserByVersion();
  context_.statistics.lock()->TrackExecuteAction(context_.action, Status::Started, started);

  // Both versions name folders that are written or deleted: refuse anything that could leave them.
  for (const std::string* version : {&candidate_version, app_info ? &app_info->version : nullptr}) {
    if (version && !IsVersionFolderName(*version)) {
      LOG_ERROR("invalid version. version={}", *version);
      throw std::runtime_error("invalid version");
    }
  }

  // The application a step closes is started again however the run ends.
  const ScopeGuard start_closed_again([this] { StartClosedDesktopAgain(kUpdateRunSwitch); });
  if (finishing) {
    RegisterFinishingSteps(*app_info, predecessor);
    ExecSteps();
  } else {
    const fs::path temp_dir = CreateActionTempDir();
    ScopeGuard remove_temp_dir([temp_dir] {
      std::error_code ignored;
      fs::remove_all(temp_dir, ignored);
    });
    RegisterUpdateSteps(*update_info, temp_dir, app_info, predecessor);
    ExecSteps();
  }
  FailIfMsiBasedGwMigrationUnfinished();

  const auto installed = context_.app_info_holder.lock()->Get();
  context_.statistics.lock()->TrackExecuteAction(
      context_.action, Status::Succeeded,
      {{"InstalledAppVersion", installed ? installed->version : std::string()}, {"ActionRetried", context_.retried}});
}

void UpdateAction::RegisterUpdateSteps(const UpdateInfo& update_info, const fs::path& temp_dir,
                                       const std::optional<AppInfo>& app_info,
                                       const std::optional<MsiBasedGWInfo>& predecessor) {
  const std::string candidate_version = update_info.GetVersion();
  const auto component = update_info.FindComponentInfo(ComponentType::Application);
  if (!component) {
    LOG_ERROR("no application component");
    throw std::runtime_error("no application component");
  }
  const fs::path archive_path = temp_dir / component->id;
  RegisterStep([this, url = component->url, archive_path] { DownloadFile(url, archive_path); }, false);

  UpdateFolders folders;
  if (app_info) {
    folders = GetAppUpdateFolders(*app_info, candidate_version);
  } else if (predecessor) {
    folders = GetMsiBasedGwUpdateFolders(predecessor->install_location, candidate_version);
  } else {
    LOG_ERROR("wrong logic");
    throw std::runtime_error("wrong logic");
  }
  const fs::path app_file_path = GetDesktopAppPath(folders.new_version_dir);
  // Whether all of the predecessor's data reached this product's folders; the removal deletes its
  // data folders only then. An earlier run that was killed after its record knows it no more than
  // its note of what to remove says.
  const auto earlier = ReadOldVersions();
  const auto migrated = std::make_shared<bool>(!(earlier && earlier->keep_msi_based_data));
  // A predecessor whose removal an earlier run left pending, or whose data an earlier run could
  // not all carry, had its data copied then: what it wrote since, and what is still missing, is
  // carried over before its data goes. Any other is copied first, a record present or not (an
  // older edition installed again after this product).
  const bool copied_earlier = (earlier && earlier->remove_msi_based_gw) || IsMsiBasedGwMigrationUnfinished();
  const NewVersion new_version{folders.new_version_dir, candidate_version,
                               !app_info || app_info->create_desktop_shortcut, predecessor.has_value()};

  // The links of an earlier run killed before its record may lead into the new version folder,
  // and the application started from them cannot be written over while it runs.
  if (std::error_code ignored; fs::exists(folders.new_version_dir, ignored)) {
    RegisterStep([this] { CloseDesktop(); }, true);
  }
  // The new version first, complete: its folder, then its links, task and entries, each made over
  // the old one's in place, so that every link always points at an existing program.
  const auto extracted = std::make_shared<std::vector<fs::path>>();
  RegisterStep(
      [this, archive_path, dir = folders.new_version_dir, extracted] { *extracted = ExtractArchive(archive_path, dir); },
      false);
  RegisterStep([this] { DisableInterruption(); }, true);
  RegisterStep([this] { CloseDesktop(); }, true);
  if (predecessor && !copied_earlier) {
    RegisterStep(
        [this, migrated] {
          // Ended first: what it writes while it ends is on disk before its data is read.
          EndMsiBasedGW();
          // Recorded right after the copy: what the predecessor writes from then on differs from it.
          // A record that could not be made keeps nothing by itself: the removal's comparison
          // counts every file it does not hold as changed unless this product has it alike.
          const bool copied = MigrateMsiBasedGWProgramData();
          const bool recorded = RecordMsiBasedGwDataOnce();
          *migrated = copied;
          if (!recorded) LOG_WARN("msi based gw data record not made, the removal compares without it");
          // Before anything of the predecessor goes: a later run carries the rest over.
          if (!*migrated) NoteMsiBasedGwMigrationUnfinished();
        },
        true);
  }
  // An item that cannot be made while an old one of it leads into the old folder stops the update
  // before its record, with every item as it was, so that the old folder stays with what names it.
  const bool old_dir_goes = !IsSameWindowsPath(folders.old_dir, folders.new_version_dir);
  RegisterStep(
      [this, new_version, old_dir = old_dir_goes ? std::optional(folders.old_dir) : std::nullopt,
       recorded_version_dir = app_info ? folders.old_dir : fs::path()] {
        MakeNewVersionItems(new_version, recorded_version_dir, old_dir);
      },
      true);
  RegisterStep([this] { SavePartnerParams(); }, true);
  RegisterStep(
      [folders, migrated, remove_predecessor = predecessor.has_value(), remove_parent = predecessor && !app_info] {
        NoteOldVersions(folders, remove_predecessor, remove_parent, !*migrated);
      },
      true);
  RegisterStep([dir = folders.new_version_dir, extracted] { KeepInstallationFromTheRestart(dir, *extracted); }, true);
  // The commit point: from here on a run finds the new version installed.
  if (app_info) {
    RegisterStep([this, candidate_version] { UpdateAppInfo(candidate_version); }, true);
  } else {
    RegisterStep([this, dir = folders.install_dir, candidate_version] { CreateAppInfo(dir, candidate_version); }, true);
  }
  // Then the old version goes, its folder last.
  RegisterPendingRemovalSteps(*this, OldVersionBounds(folders.install_dir, candidate_version, predecessor),
                              {.restore = [this, new_version] { RestoreNewVersionItems(new_version); },
                               .carry_over_predecessor_data = copied_earlier,
                               .skip_progress = true});
  RegisterAppLaunchSteps(app_file_path);
}

void UpdateAction::RegisterFinishingSteps(const AppInfo& app_info, const std::optional<MsiBasedGWInfo>& predecessor) {
  const fs::path install_dir = WStringToPath(app_info.install_dir);
  // A pending predecessor removal is what made the record's product key; it is made again after it.
  const NewVersion new_version{install_dir / app_info.version, app_info.version, app_info.create_desktop_shortcut,
                               true};
  // The predecessor's removal terminates every "Gearwise.exe", ours too, and its data carried over
  // may replace files the application holds: as in the whole update, the application is asked to
  // close first and started again at the end. Otherwise it is left alone.
  const auto note = ReadOldVersions();
  const bool predecessor_pending = (note && note->remove_msi_based_gw) || IsMsiBasedGwMigrationUnfinished();
  RegisterStep([this] { DisableInterruption(); }, true);
  if (predecessor_pending) RegisterStep([this] { CloseDesktop(); }, true);
  RegisterPendingRemovalSteps(*this, OldVersionBounds(install_dir, app_info.version, predecessor),
                              {.restore = [this, new_version] { RestoreNewVersionItems(new_version); },
                               .carry_over_predecessor_data = true,
                               .skip_progress = false,
                               .predecessor_left = [] {
                                 LOG_WARN("earlier update not finished: the older edition's removal failed as "
                                          "before, a later run tries again");
                               }});
  if (predecessor_pending) RegisterAppLaunchSteps(GetDesktopAppPath(new_version.dir));
}

void UpdateAction::RegisterAppLaunchSteps(const fs::path& app_file_path) {
  RegisterStep([this] { HideInstallerWindow(); }, true);
  RegisterStep([this, app_file_path] { LaunchApp(app_file_path); }, true);
}

void UpdateAction::MakeNewVersionItems(const NewVersion& version, const fs::path& recorded_version_dir,
                                       const std::optional<fs::path>& old_dir) {
  LOG_DEBUG("");
  MakeVersionItems(VersionItems(*this, version.desktop_shortcut, version.dir.parent_path(), recorded_version_dir),
                   version.dir, version.version, old_dir);
  if (version.predecessor) CreateApplicationInstalledRegistryKey();
}

void UpdateAction::RestoreNewVersionItems(const NewVersion& version) {
  MakeNewVersionItems(version, version.dir, std::nullopt);
}

void UpdateAction::PatchMkey9() {
  LOG_DEBUG("");
  const auto provider = context_.statistics.lock()->GetPartnerParamsProvider();
  auto params = provider->GetParams();
  params[kMkey9] = kMkey9UpdateValue;
  provider->SetParams(params);
}

void UpdateAction::SavePartnerParams() {
  LOG_DEBUG("");
  context_.statistics.lock()->GetPartnerParamsProvider()->SaveParams();
}

void UpdateAction::UpdateAppInfo(const std::string& version) {
  LOG_DEBUG("new_app_version={}", version);
  const auto holder = context_.app_info_holder.lock();
  AppInfo info = holder->Get().value();
  info.version = version;
  info.update_date = SecondsSince1970();
  holder->Set(info);
}

void UpdateAction::CreateAppInfo(const fs::path& install_dir, const std::string& version) {
  LOG_DEBUG("install_dir={}. app_version={}", install_dir.string(), version);
  context_.app_info_holder.lock()->Set(MakeNewAppRecord(context_, install_dir, version));
}

void UpdateAction::LaunchApp(const fs::path& app_file_path) {
  LOG_DEBUG("app_file_path={}", app_file_path.string());
  const auto command_line = GetAppLaunchCommandLine(*context_.cmd.lock(), kUpdateRunSwitch);
  if (!command_line) return;
  LOG_DEBUG("app_file_path={}. command_line={}", app_file_path.string(), WStringToString(*command_line));
  BaseAction::LaunchApp(app_file_path, *command_line);
}

bool IsVersion10(const std::string& version) { return version.rfind("10.", 0) == 0; }

}  // namespace InstallerKernel
