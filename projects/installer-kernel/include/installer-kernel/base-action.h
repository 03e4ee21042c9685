#pragma once
// The base of every kernel action: an ordered list of steps run on the kernel's worker thread,
// with progress raised around each counted step, and the step operations the actions share.
#include <boost/thread/thread.hpp>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "installer-kernel/action-context.h"
#include "installer-kernel/action.h"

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
  double CalcProgress(double current_step_progress);

  // ---- Steps shared by the actions. Each group lives in a source file of its own. ----

  // Step engine (base-action.cpp): from here on interruption points no longer stop the action.
  void DisableInterruption();
  // Step engine (base-action.cpp): asks the front end to hide its window.
  void HideInstallerWindow();

  // Download (steps/download-step.cpp)

  // Archive extraction (steps/extraction-step.cpp)

  // Windows Installer removal process (steps/msi-removal-step.cpp)

  // Shortcuts (steps/shortcut-steps.cpp)

  // Log-on scheduled task (steps/logon-task-steps.cpp)

  // Registry entries (steps/registry-steps.cpp)

  // Launching, closing and terminating the application (steps/app-process-steps.cpp)

  // Folder removal (steps/folder-removal-steps.cpp)

  // Removal of the MSI-based predecessor (steps/msi-based-gw-removal-steps.cpp)

  // Migration of the MSI-based predecessor's data (steps/msi-based-gw-migration-steps.cpp)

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
  void RaiseProgress(double position);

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
