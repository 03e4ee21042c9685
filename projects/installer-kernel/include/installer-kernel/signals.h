#pragma once
// The kernel's signals: what the current action is doing, raised on the worker thread.
#include <boost/signals2/signal.hpp>

#include <string>

#include "installer-kernel/action.h"
#include "installer-kernel/progress.h"

namespace InstallerKernel {

// What listeners see: they may attach to every signal, progress included, but raise none.
// Owned and destroyed through the concrete class only.
struct ISignals {
  using ActionSignal = boost::signals2::signal<void(Action)>;
  using ProgressSignal = boost::signals2::signal<void(Action, const Progress&)>;
  using FailedSignal = boost::signals2::signal<void(Action, const std::string&)>;
  using HideWindowSignal = boost::signals2::signal<void()>;

  virtual boost::signals2::connection AttachOnActionStarted(const ActionSignal::slot_type& slot) = 0;
  virtual boost::signals2::connection AttachOnProgressChanged(const ProgressSignal::slot_type& slot) = 0;
  virtual boost::signals2::connection AttachOnActionInterrupted(const ActionSignal::slot_type& slot) = 0;
  virtual boost::signals2::connection AttachOnActionFinished(const ActionSignal::slot_type& slot) = 0;
  virtual boost::signals2::connection AttachOnActionFailed(const FailedSignal::slot_type& slot) = 0;
  virtual boost::signals2::connection AttachOnHideWindow(const HideWindowSignal::slot_type& slot) = 0;

 protected:
  ~ISignals() = default;
};

class Signals final : public ISignals {
 public:
  boost::signals2::connection AttachOnActionStarted(const ActionSignal::slot_type& slot) override;
  boost::signals2::connection AttachOnProgressChanged(const ProgressSignal::slot_type& slot) override;
  boost::signals2::connection AttachOnActionInterrupted(const ActionSignal::slot_type& slot) override;
  boost::signals2::connection AttachOnActionFinished(const ActionSignal::slot_type& slot) override;
  boost::signals2::connection AttachOnActionFailed(const FailedSignal::slot_type& slot) override;
  boost::signals2::connection AttachOnHideWindow(const HideWindowSignal::slot_type& slot) override;

  // Each runs every connected callback in attachment order on the calling thread.
  void FireActionStarted(Action action);
  void FireActionFinished(Action action);
  void FireActionInterrupted(Action action);
  void FireActionFailed(Action action, const std::string& error);
  void FireHideWindow();

  ActionSignal OnActionStarted;
  // Raised directly by the step engine; there is no Fire operation for it.
  ProgressSignal OnProgressChanged;
  ActionSignal OnActionInterrupted;
  ActionSignal OnActionFinished;
  FailedSignal OnActionFailed;
  HideWindowSignal OnHideWindow;
};

}  // namespace InstallerKernel
