#pragma once
// The base of every kernel action: an ordered list of steps run on the kernel's worker thread,
// with progress raised around each counted step, and the step operations the actions share.
#include <boost/signals2/connection.hpp>
#include <boost/thread/thread.hpp>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "installer-kernel/action-context.h"
#include "installer-kernel/action.h"
#include "msi_helper/install-process.h"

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
  // Step engine (base-action.cpp): asks the front end to hide its window.
  void HideInstallerWindow();

  // Download (steps/download-step.cpp)
  // Streams the https address `url` into `file_path` (its folder must exist), raising progress
  // as it goes. Throws std::runtime_error "Download url is not https", "Failed to download file"
  // (no 200 answer) or "Incomplete download" (cut short, or the file could not be written); a
  // stop request ends it with the thread library's interruption. The file stays in every case.
  void DownloadFile(const std::string& url, const std::filesystem::path& file_path) const;

  // Archive extraction (steps/extraction-step.cpp)

  // Windows Installer removal process (steps/msi-removal-step.cpp)
 protected:
  // A process that removes products without the installer's own window, its 13 signals answered
  // for a removal: no retry, files in use ignored; installer errors throw std::runtime_error,
  // cancelled or blocked removals the thread library's interruption. The handlers' connections
  // go to `connections`, which must outlive the removal call.
  std::unique_ptr<MsiHelper::InstallProcess> MakeInstallProcess(
      std::vector<boost::signals2::scoped_connection>* connections) const;

 public:

  // Shortcuts (steps/shortcut-steps.cpp)

  // Log-on scheduled task (steps/logon-task-steps.cpp)

  // Registry entries (steps/registry-steps.cpp)

  // Launching, closing and terminating the application (steps/app-process-steps.cpp)

  // Folder removal (steps/folder-removal-steps.cpp)

  // Removal of the MSI-based predecessor (steps/msi-based-gw-removal-steps.cpp): its processes,
  // service, auto-run values, product key, Windows Installer package and data folders. Failures
  // are only logged; a removal that the installer cancelled ends the action as interrupted.
  // `keep_data_folders`: the data could not all be carried over, so its folders stay.
  void UninstallMsiBasedGW(bool keep_data_folders = false);
  void TerminateNotifier();
  void TerminateKolvikProxyProcess();
  void StopAppService();
  void DeleteAppService();
  void RemoveAutoRunDesktop();
  void DeleteMsiBasedAppInstalledRegistryKey();
  void DeleteMsiBasedAppProgramData();
  void DeleteMsiBasedAppUserData();

  // Migration of the MSI-based predecessor's data (steps/msi-based-gw-migration-steps.cpp):
  // settings, drivers and driver backups copied without overwriting, the backup database's
  // paths rewritten. Nothing throws; each returns false when some data could not be carried over.
  bool MigrateMsiBasedGWProgramData();
  bool MigrateMsiBasedGWBackupsDir(const std::filesystem::path& old_common_program_data_dir);
  bool UpdateBackupDatabasePaths(const std::filesystem::path& old_backup_dir,
                                 const std::filesystem::path& new_backup_dir);
  // "ff-configs" and "original-partner-params", which this product no longer uses.
  void CleanupMsiBasedGWRedundantFiles(const std::filesystem::path& new_settings_dir);

  // Older Varn product detection and registry data (steps/varn-detection-steps.cpp)

  // Removal of the Varn products (steps/varn-removal-steps.cpp)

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

 protected:
  const std::wstring& FullProductName() const { return full_product_name_; }
};

}  // namespace InstallerKernel
