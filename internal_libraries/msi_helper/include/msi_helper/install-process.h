#pragma once
// One Windows Installer operation on an installed product (here only its removal): retried where
// the installer's answer allows it, with the installer's messages turned into signals.
//
// The creator sets the installer's user-interface level to none and registers OnExternalUiRecord
// with the filter kMessageFilter and the process as context; the process's deleter undoes both.
#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "msi_helper/product.h"
#include "winhost/msi.h"

namespace MsiHelper {

// Fatal exit, error, warning, info, files in use, out of disk space, action start, action data
// and progress.
constexpr winhost::DWORD kMessageFilter = 0x7B7;

class InstallProcess {
 public:
  using ProcessList = std::vector<std::pair<std::uint32_t, std::wstring>>;

  using NotEnoughDiskSpaceSignal = boost::signals2::signal<void(bool* retry)>;
  using InstallStartedSignal = boost::signals2::signal<void()>;
  using PercentChangedSignal = boost::signals2::signal<void(double percent)>;
  using InstallDoneSignal = boost::signals2::signal<void()>;
  using InstallErrorSignal = boost::signals2::signal<void(unsigned code, const std::wstring& text)>;
  using FilesInUseSignal = boost::signals2::signal<void(const ProcessList& processes, bool* retry, bool* cancel)>;
  using ActionTextChangedSignal = boost::signals2::signal<void(const std::wstring& text)>;
  using AnotherInstallationInProgressSignal = boost::signals2::signal<void(bool* retry)>;
  using InstallInterruptedSignal = boost::signals2::signal<void()>;
  using RepairStartedSignal = boost::signals2::signal<void()>;
  using RepairInterruptedSignal = boost::signals2::signal<void()>;
  using RepairDoneSignal = boost::signals2::signal<void()>;
  using RepairErrorSignal = boost::signals2::signal<void(const std::wstring& text)>;

  InstallProcess() = default;
  InstallProcess(const InstallProcess&) = delete;
  InstallProcess& operator=(const InstallProcess&) = delete;

  boost::signals2::connection AttachOnNotEnoughDiskSpace(const NotEnoughDiskSpaceSignal::slot_type& handler);
  boost::signals2::connection AttachOnInstallStarted(const InstallStartedSignal::slot_type& handler);
  boost::signals2::connection AttachOnPercentChanged(const PercentChangedSignal::slot_type& handler);
  boost::signals2::connection AttachOnInstallDone(const InstallDoneSignal::slot_type& handler);
  boost::signals2::connection AttachOnInstallError(const InstallErrorSignal::slot_type& handler);
  boost::signals2::connection AttachOnFilesInUse(const FilesInUseSignal::slot_type& handler);
  boost::signals2::connection AttachOnActionTextChanged(const ActionTextChangedSignal::slot_type& handler);
  boost::signals2::connection AttachOnAnotherInstallationInProgress(
      const AnotherInstallationInProgressSignal::slot_type& handler);
  boost::signals2::connection AttachOnInstallInterrupted(const InstallInterruptedSignal::slot_type& handler);
  boost::signals2::connection AttachOnRepairStarted(const RepairStartedSignal::slot_type& handler);
  boost::signals2::connection AttachOnRepairInterrupted(const RepairInterruptedSignal::slot_type& handler);
  boost::signals2::connection AttachOnRepairDone(const RepairDoneSignal::slot_type& handler);
  boost::signals2::connection AttachOnRepairError(const RepairErrorSignal::slot_type& handler);

  // Removes the product with the given installer properties; the outcome comes only through the
  // signals (done, interrupted or error).
  void RemoveProduct(const std::shared_ptr<Product>& product, const std::map<std::wstring, std::wstring>& properties) const;

  // The installer's property command line: "KEY=value " per pair, values with a blank quoted.
  static std::wstring BuildCommandLine(const std::map<std::wstring, std::wstring>& properties);

  // Runs `call` and retries it where the result allows; an empty callable throws
  // std::bad_function_call after OnInstallStarted.
  void RunWithRetry(const std::function<unsigned()>& call) const;

  // The external user-interface record handler; `context` is the process. Called by the installer
  // on the thread that runs the operation.
  static int OnExternalUiRecord(void* context, winhost::UINT message_type, winhost::MSIHANDLE record);

  // How many times a result of 2 is retried.
  int retry_limit = 3;
  // Set once a message was answered with cancel because the running thread was asked to stop.
  bool canceled = false;

 private:
  int HandleProgress(winhost::MSIHANDLE record);
  int HandleFilesInUse(winhost::MSIHANDLE record);
  void RaisePercent() const;

  NotEnoughDiskSpaceSignal OnNotEnoughDiskSpace;
  InstallStartedSignal OnInstallStarted;
  PercentChangedSignal OnPercentChanged;
  InstallDoneSignal OnInstallDone;
  InstallErrorSignal OnInstallError;
  FilesInUseSignal OnFilesInUse;
  ActionTextChangedSignal OnActionTextChanged;
  AnotherInstallationInProgressSignal OnAnotherInstallationInProgress;
  InstallInterruptedSignal OnInstallInterrupted;
  RepairStartedSignal OnRepairStarted;
  RepairInterruptedSignal OnRepairInterrupted;
  RepairDoneSignal OnRepairDone;
  RepairErrorSignal OnRepairError;
};

}  // namespace MsiHelper

// Every owner releases the process through this deleter: it clears the record handler and sets the
// installer's user-interface level back to default before freeing the process.
template <>
struct std::default_delete<MsiHelper::InstallProcess> {
  void operator()(MsiHelper::InstallProcess* process) const;
};
