#pragma once
// The base of every kernel action: an ordered list of steps run on the kernel's worker thread,
// with progress raised around each counted step, and the step operations the actions share.
#include <boost/signals2/connection.hpp>
#include <boost/thread/thread.hpp>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common_helpers/machine-read.h"
#include "installer-kernel/action-context.h"
#include "installer-kernel/action.h"
#include "msi_helper/install-process.h"
#include "task-scheduler/task-scheduler.h"
#include "winhost/types.h"

namespace InstallerKernel {

class BaseAction : public IAction {
 public:
  // Keeps a reference to `context`, which the kernel's worker owns for the whole run.
  explicit BaseAction(const ActionContext& context);
  ~BaseAction() override;
  BaseAction(const BaseAction&) = delete;
  BaseAction& operator=(const BaseAction&) = delete;

  // Every action overrides it; this one logs "forbidden" and throws "Forbidden".
  void Execute() override;

  // Appends a copy of `step`; refused (critical log, nothing added) while the steps run.
  void RegisterStep(const std::function<void()>& step, bool skip_progress);

  // The fraction (0 to 1, unclamped) of the whole action for `current_step_progress` percent of
  // the counted step in progress.
  double CalcProgress(double current_step_progress) const;

  // ---- Steps shared by the actions. Each group lives in a source file of its own. ----

  // Step engine (base-action.cpp): from here on interruption points no longer stop the action.
  void DisableInterruption();
  // Step engine (base-action.cpp): interruption points stop the action again (an action that
  // goes on after a part that must run to its end).
  void EnableInterruption();
  // Step engine (base-action.cpp): asks the front end to hide its window.
  void HideInstallerWindow();

  // Download (steps/download-step.cpp)
  // Streams the https address `url` into `file_path` (its folder must exist), raising progress
  // as it goes. Throws std::runtime_error "Download url is not https", "Failed to download file"
  // (no 200 answer) or "Incomplete download" (cut short, or the file could not be written); a
  // stop request ends it with the thread library's interruption. The file stays in every case.
  void DownloadFile(const std::string& url, const std::filesystem::path& file_path) const;

  // Archive extraction (steps/extraction-step.cpp)
  // Unpacks the application's zip file `archive_path` into the version folder `dir_path`; an
  // archive without the application's program fails before anything is written. Every failure is
  // reported to the statistics and thrown on (the files written before it stay); a stop request
  // ends it with the thread library's interruption. Returns the files it wrote.
  std::vector<std::filesystem::path> ExtractArchive(const std::filesystem::path& archive_path,
                                                    const std::filesystem::path& dir_path) const;

  // Windows Installer removal process (steps/msi-removal-step.cpp)
 protected:
  // A process that removes products without the installer's own window, its 13 signals answered
  // for a removal: no retry, files in use ignored; installer errors throw std::runtime_error,
  // cancelled or blocked removals the thread library's interruption. The handlers' connections
  // go to `connections`, which must outlive the removal call.
  std::unique_ptr<MsiHelper::InstallProcess> MakeInstallProcess(
      std::vector<boost::signals2::scoped_connection>* connections) const;

 public:

  // Shortcuts (steps/shortcut-steps.cpp): none of them fails the action. Those that make or
  // replace a link answer whether it now stands as asked (the update relies on it before it
  // removes the version the old links name).
  // Desktop and Start-menu links to the application in the version folder; the Start-menu
  // folder also gets the uninstall link.
  bool CreateDesktopShortcut(const std::filesystem::path& app_version_install_dir);
  bool CreateStartMenuDir(const std::filesystem::path& app_version_install_dir);
  // "Gearwise.lnk" in the install folder (the version folder's parent), written anew; the update
  // rewrites it only while it exists.
  void CreateInstallDirAppShortcut(const std::filesystem::path& version_install_dir);
  // True also when there is none to rewrite.
  bool UpdateInstallDirAppShortcut(const std::filesystem::path& version_install_dir);
  void DeleteInstallDirAppShortcut(const std::filesystem::path& install_dir);
  // True when no desktop link is left.
  bool RemoveDesktopShortcut();
  // The two links, then the company folder when nothing else is left in it. True when none of
  // them stands; what stands is named in the lasting log.
  bool RemoveStartMenuDir();

  // Log-on scheduled task (steps/logon-task-steps.cpp): the task named after the full product
  // name starts the application minimized at every log-on; failures are only logged, and the
  // result says whether the task was registered. The removal is true when no task stands; what it
  // leaves it names where the line outlives the uninstall.
  bool CreateAppStartupScheduledTask(const std::filesystem::path& app_version_install_dir);
  bool RemoveAppStartupScheduledTask();
  // Absent when the task does not exist; unreadable when it cannot be looked up.
  MachineRead<TaskSchedulerWrapper::TaskInfo> GetTaskInfo();

  // Registry entries (steps/registry-steps.cpp)
  // The uninstall entry (64-bit view); a registry failure throws "Failed to create registry entries".
  void CreateRegistryEntries(const std::filesystem::path& app_version_install_dir, const std::string& app_version);
  // True when no entry stands; what it leaves it names where the line outlives the uninstall.
  bool RemoveRegistryEntries();
  // Size of the regular files below the folder in KiB, rounded down; 0 for a missing folder.
  std::uint64_t CalculateInstallDirectorySize(const std::filesystem::path& app_version_install_dir);
  // HKCU product key with "installed" = 1.
  void CreateApplicationInstalledRegistryKey();
  void DeleteApplicationInstalledRegistryKey();
  // The "quenmark-gearwise" URI scheme opening the application; failures are only logged, and the
  // result says whether every value was written.
  bool CreateNotificationsUriSchemeRegistryEntries(const std::filesystem::path& app_version_install_dir);
  // True when no scheme key stands; what it leaves it names as the removals above do.
  bool RemoveNotificationsUriSchemeRegistryEntries();

  // Launching, closing and terminating the application (steps/app-process-steps.cpp)
  // Starts the program with the setup program's rights, without waiting; failures are only logged.
  void LaunchApp(const std::filesystem::path& app_file_path, const std::wstring& cmd);
  // Posts WM_CLOSE to the window named in the application's "desktop" settings file, up to 10
  // times 100 ms apart until the handle is cleared, then TerminateDesktop. Interruptible. The
  // application counts as closed by this run only when a "Gearwise.exe" ran as its window took
  // the message (read before posting it) and none runs after, or when one was ended here: a
  // handle the application left behind closes nothing.
  void CloseDesktop();
  // Terminates every "Gearwise.exe" (exact name) with exit code 1, then lets a second pass. True
  // when it ended one.
  bool TerminateDesktop();
  // Starts the recorded version's application again when this run closed it and has not started
  // it since: called however the run ends, so that a run that fails (or does nothing but fail
  // again) never leaves the person without the application he had open. It starts as the person
  // through the desktop's shell, not elevated, with the command line the launch would give it
  // (`run_switch` first); with no desktop shell answering (an unattended run) nothing starts.
  // The shell is waited for at most SpawnAsUser::kShellAnswerLimit; the warning names its answer.
  void StartClosedDesktopAgain(const std::wstring& run_switch);

  // Folder removal (steps/folder-removal-steps.cpp): failures are logged with their path.
  // Deletes the tree; what is in use is scheduled for deletion at the next restart, files first,
  // then folders deepest first, then the folder (or, with kKept, stays). Refuses what
  // IsDirRemovalAllowed refuses. True when nothing of the folder stands but what the restart
  // deletes; false when something stays (refused, unreadable, kept, or not scheduled), so a
  // caller keeps whatever plan names the folder.
  enum class LeftInUse { kDeletedAtRestart, kKept };
  bool RemoveDir(const std::filesystem::path& dir_path, LeftInUse left_in_use = LeftInUse::kDeletedAtRestart);
  // The same, telling why something stays: refused for good (a folder of the machine, a link on
  // the way, an entry another user owns or could aim at), each logged with its reason, which no
  // later run would change; or left (unreadable, in use, a failed call), which a later run may
  // finish. A plan drops the first and keeps the second.
  enum class DirRemoval { kGone, kRefusedForGood, kLeft };
  DirRemoval RemoveDirJudged(const std::filesystem::path& dir_path,
                             LeftInUse left_in_use = LeftInUse::kDeletedAtRestart);
  // The product's per-user and common data folders, and the company folder when left empty. True
  // when nothing of the product's folder stands but what the restart deletes; a folder left is
  // named where the line outlives the uninstall.
  bool RemoveAppDataDir();
  bool RemoveCommonAppDataDir();
  // False for an empty, relative or root path, and for a path that is or holds a folder of the
  // machine (special folders, Program Files, the user profile, Windows, the temporary folder).
  static bool IsDirRemovalAllowed(const std::filesystem::path& dir_path);

  // Removal of the MSI-based predecessor (steps/msi-based-gw-removal-steps.cpp): its processes,
  // service, auto-run values, product key, Windows Installer package and data folders. Failures
  // are logged with their path; a removal that the installer cancelled ends the action as
  // interrupted. `keep_data_folders`: the data could not all be carried over, so its folders stay.
  // True when nothing of it stands but what is kept on purpose (those folders, a chosen backup
  // folder): a false keeps the removal on its plan. True too when it is not installed.
  bool UninstallMsiBasedGW(bool keep_data_folders = false);
  // What a removal of the predecessor whose package is gone may have left: its service, auto-run
  // values, product key and (unless kept) data folders. True when none of them stands.
  bool RemoveMsiBasedGwLeftovers(bool keep_data_folders);
  // Ends everything the predecessor runs (its notifier, desktop application and proxy, and its
  // service): called before its data is read, so that nothing it writes comes after the look.
  void EndMsiBasedGW();
  void TerminateNotifier();
  void TerminateKolvikProxyProcess();
  void StopAppService();
  // Each true when what it removes is gone (or was never there).
  bool DeleteAppService();
  bool RemoveAutoRunDesktop();
  bool DeleteMsiBasedAppInstalledRegistryKey();
  bool DeleteMsiBasedAppProgramData();
  bool DeleteMsiBasedAppUserData();

  // Migration of the MSI-based predecessor's data (steps/msi-based-gw-migration-steps.cpp):
  // settings, drivers and driver backups copied without overwriting, the backup database's
  // paths rewritten. Nothing throws; each returns false when some data could not be carried over.
  // The first copy also records the user's own backup folder in "backup"; a later run's carry-over
  // of what the predecessor wrote since leaves "backup" as the person keeps it.
  enum class MigrationPass { kFirstCopy, kCarryOver };
  bool MigrateMsiBasedGWProgramData(MigrationPass pass = MigrationPass::kFirstCopy);
  bool MigrateMsiBasedGWBackupsDir(const std::filesystem::path& old_common_program_data_dir,
                                   MigrationPass pass = MigrationPass::kFirstCopy);
  bool UpdateBackupDatabasePaths(const std::filesystem::path& old_backup_dir,
                                 const std::filesystem::path& new_backup_dir);
  // The predecessor's backup rows this product's database lacks added to it, each with its folder
  // in this product; recorded as carried only when `backups_carried` (a row waits for its folder).
  bool MergeMsiBasedGwBackupRows(bool backups_carried);
  // "ff-configs" and "original-partner-params", which this product no longer uses; false when they
  // are left for a later run (a folder on the way could not be checked, a removal failed).
  bool CleanupMsiBasedGWRedundantFiles(const std::filesystem::path& new_settings_dir);

  // Older Varn product detection and registry data (steps/varn-detection-steps.cpp)
  // "machine_id" and the values of the older edition's per-user key ("product") and Uninstall
  // key ("uninstall"), each member left out when its key is missing. Registry read failures throw.
  nlohmann::json GetVarnRegistryData();

 private:
  // Every REG_SZ, REG_DWORD and REG_BINARY value of the key into (*object)[member].
  void MigrateRegistryKey(winhost::HKEY root, const std::wstring& sub_key, winhost::DWORD access,
                          const std::string& member, nlohmann::json* object) const;

 public:

  // Removal of the Varn products (steps/varn-removal-steps.cpp): processes, registry keys,
  // folders, tasks, Start-menu entries and desktop links; each sub-step logs its own failures.
  // A folder left keeps the product's keys. RemoveVarnGw: true when none of its folders and keys
  // stands.
  bool RemoveVarnGw();
  void RemoveVarnSwp();
  void KillVarnGwProcesses();
  // True when none of the keys is left.
  bool DeleteVarnGwRegistryKeys();
  // True when none stands but what is refused for good.
  bool DeleteVarnGwDirectories();
  void DeleteVarnGwStartMenuDir();
  void DeleteVarnGwDesktopShortcut();
  void KillVarnSwpProcesses();
  // `keep_uninstall_key`: its Uninstall key stays, with the folders its location may name.
  void DeleteVarnSwpRegistryKeys(bool keep_uninstall_key = false);
  // False, with every folder kept (logged), when its install location could not be read; false
  // too when a folder stays that a later run may remove.
  bool DeleteVarnSwpDirectories();
  void DeleteVarnSwpStartMenuShortcuts();
  void DeleteVarnSwpDesktopShortcut();
  // The older Sweepora's install location: absent when its Uninstall key is missing, unreadable
  // when the key or the value cannot be read; a value that is not there throws.
  MachineRead<std::filesystem::path> GetVarnSwpInstallationDir();

 private:
  void DeleteVarnGwScheduledTasks() const;
  void DeleteVarnSwpScheduledTasks() const;

 protected:
  struct RegisteredStep {
    std::function<void()> step;
    bool skip_progress = false;
  };

  // Runs the registered steps in order; the list and the executing flag are cleared however it
  // ends, and a step's exception leaves unchanged.
  void ExecSteps();

  // Raises the kernel's progress signal with `position` for this run's action.
  void RaiseProgress(double position) const;

  const ActionContext& context_;

 private:
  std::vector<RegisteredStep> steps_;
  std::size_t counted_steps_total_ = 0;
  std::size_t current_counted_step_ = 0;
  std::atomic<bool> executing_{false};
  std::wstring full_product_name_;
  std::unique_ptr<boost::this_thread::disable_interruption> interruption_guard_;
  bool desktop_closed_ = false;    // this run asked the running application to close, or ended it
  bool desktop_launched_ = false;  // and started it since

 protected:
  const std::wstring& FullProductName() const { return full_product_name_; }
};

}  // namespace InstallerKernel
