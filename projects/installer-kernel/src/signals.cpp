/*
 * Lets other parts of the installer subscribe to action, progress and window events, and lets the
 * kernel raise them. Each Attach method adds a slot to one boost::signals2 signal and returns the
 * connection, which the subscriber keeps in order to disconnect. Each Fire method calls every
 * attached slot on the caller's thread before it returns.
 */
#include "installer-kernel/signals.h"

#include "logging/logging.h"

namespace InstallerKernel {

boost::signals2::connection Signals::AttachOnActionStarted(const ActionSignal::slot_type& slot) {
  LOG_DEBUG("");
  // at_back places the slot after those already attached, so slots run in the order they were
  // attached.
  return OnActionStarted.connect(slot, boost::signals2::at_back);
}

boost::signals2::connection Signals::AttachOnProgressChanged(const ProgressSignal::slot_type& slot) {
  LOG_DEBUG("");
  return OnProgressChanged.connect(slot, boost::signals2::at_back);
}

boost::signals2::connection Signals::AttachOnActionInterrupted(const ActionSignal::slot_type& slot) {
  LOG_DEBUG("");
  return OnActionInterrupted.connect(slot, boost::signals2::at_back);
}

boost::signals2::connection Signals::AttachOnActionFinished(const ActionSignal::slot_type& slot) {
  LOG_DEBUG("");
  return OnActionFinished.connect(slot, boost::signals2::at_back);
}

boost::signals2::connection Signals::AttachOnActionFailed(const FailedSignal::slot_type& slot) {
  LOG_DEBUG("");
  return OnActionFailed.connect(slot, boost::signals2::at_back);
}

boost::signals2::connection Signals::AttachOnHideWindow(const HideWindowSignal::slot_type& slot) {
  LOG_DEBUG("");
  return OnHideWindow.connect(slot, boost::signals2::at_back);
}

void Signals::FireActionStarted(Action action) {
  LOG_DEBUG("");
  // Any exception a slot throws passes through to the caller of Fire.
  OnActionStarted(action);
}

void Signals::FireActionFinished(Action action) {
  LOG_DEBUG("");
  OnActionFinished(action);
}

void Signals::FireActionInterrupted(Action action) {
  LOG_DEBUG("");
  OnActionInterrupted(action);
}

void Signals::FireActionFailed(Action action, const std::string& error) {
  LOG_DEBUG("");
  OnActionFailed(action, error);
}

void Signals::FireHideWindow() {
  LOG_DEBUG("");
  OnHideWindow();
}

}  // namespace InstallerKernel
