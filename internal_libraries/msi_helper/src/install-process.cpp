/*
 * Drives a Windows Installer removal and turns the installer's callback messages into signals.
 * RemoveProduct builds a property command line and hands a configure-to-absent call to
 * RunWithRetry, which raises started and then one of done, interrupted or error, retrying
 * busy-installer and file-not-found results. Once OnExternalUiRecord is registered as the external
 * UI handler with the process as context, it updates the file-wide progress counters while the
 * call runs. It also asks handlers about files in use or disk space, and sets canceled when the
 * calling thread has an interruption request, which RunWithRetry then reads. The deleter unhooks
 * that handler before freeing the process.
 */
#include "msi_helper/install-process.h"

#include <boost/regex.hpp>
#include <boost/thread/thread.hpp>

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <optional>

#include "winhost/errors.h"

namespace MsiHelper {
namespace {

using winhost::MSIHANDLE;
using winhost::UINT;

// Progress of the running operation, shared by every process: only one removal runs at a time,
// and the installer's next reset message starts them anew.
std::int32_t progress_total = 0;
std::int32_t progress_current = 0;
// Ticks added by each action-data message; only an action-info progress record sets it, and every
// action start resets it to 0.
std::int32_t progress_step = 0;

// The installer's counts are 32-bit and may wrap; keep that defined.
std::int32_t WrappingAdd(std::int32_t a, std::int32_t b) {
  // Adding as unsigned wraps modulo 2^32 with no signed overflow, and converting back gives the
  // two's-complement result, so 0x7FFFFFFF plus 1 gives -2147483648.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// Both reboot results count as a finished removal, so RunWithRetry reports them as done.
bool IsSuccess(unsigned result) {
  return result == winhost::ERROR_SUCCESS || result == winhost::ERROR_SUCCESS_REBOOT_INITIATED ||
         result == winhost::ERROR_SUCCESS_REBOOT_REQUIRED;
}

// A string field: measured with an empty buffer first, then read; anything unexpected gives "".
std::wstring ReadString(MSIHANDLE record, UINT field) {
  wchar_t empty[1] = {L'\0'};
  winhost::DWORD count = 0;
  // With a zero-size buffer the installer is expected to answer ERROR_MORE_DATA and put the
  // length, without the terminating null, in count; any other answer gives an empty string.
  if (winhost::MsiRecordGetStringW(record, field, empty, &count) != winhost::ERROR_MORE_DATA) return {};
  std::vector<wchar_t> buffer(count + 1, L'\0');
  // The size passed in must count the terminating null, or the second call would not fit the
  // value.
  count += 1;
  if (winhost::MsiRecordGetStringW(record, field, buffer.data(), &count) != winhost::ERROR_SUCCESS) return {};
  return buffer.data();
}

// A process id that does not fit 32 bits is no process id.
std::optional<std::uint32_t> ParseProcessId(const std::wstring& digits) {
  std::uint64_t value = 0;
  for (wchar_t c : digits) {
    if (c < L'0' || c > L'9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - L'0');
    // Checked after every digit, so value never overflows 64 bits; 99999999999 passes 4294967295
    // at its tenth digit and is rejected.
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// Fields come in pairs; the second of each names a process as "name (Process Id: n)".
InstallProcess::ProcessList ReadProcessList(MSIHANDLE record) {
  static const boost::wregex pattern(L"(.*) \\(Process Id: (\\d+)\\)");
  InstallProcess::ProcessList processes;
  const UINT count = winhost::MsiRecordGetFieldCount(record);
  // MsiRecordGetFieldCount gives -1 for an invalid handle; no processes are read then.
  if (count == 0xFFFFFFFFu) return processes;
  // Fields 2, 4, 6, ... are read; with an odd count the last field has no partner and is never
  // read.
  for (UINT field = 2; field <= count; field += 2) {
    std::wstring text = ReadString(record, field);
    // An empty or null second field drops the pair entirely, without even the fallback name.
    if (text.empty()) continue;
    boost::wsmatch match;
    std::optional<std::uint32_t> id;
    if (boost::regex_match(text, match, pattern)) id = ParseProcessId(match[2].str());
    if (id) {
      processes.emplace_back(*id, match[1].str());
    } else {
      // No match, or an id past 32 bits, keeps the process with id 0 under the pair's first field;
      // "big" followed by "x (Process Id: 99999999999)" gives {0, "big"}.
      processes.emplace_back(0, ReadString(record, field - 1));
    }
  }
  return processes;
}

}  // namespace

// Each Attach method connects a handler to its signal and returns the connection so the caller can
// disconnect it; the handlers run inside RunWithRetry or the installer callbacks.
boost::signals2::connection InstallProcess::AttachOnNotEnoughDiskSpace(const NotEnoughDiskSpaceSignal::slot_type& handler) {
  return OnNotEnoughDiskSpace.connect(handler);
}
boost::signals2::connection InstallProcess::AttachOnInstallStarted(const InstallStartedSignal::slot_type& handler) {
  return OnInstallStarted.connect(handler);
}
boost::signals2::connection InstallProcess::AttachOnPercentChanged(const PercentChangedSignal::slot_type& handler) {
  return OnPercentChanged.connect(handler);
}
boost::signals2::connection InstallProcess::AttachOnInstallDone(const InstallDoneSignal::slot_type& handler) {
  return OnInstallDone.connect(handler);
}
boost::signals2::connection InstallProcess::AttachOnInstallError(const InstallErrorSignal::slot_type& handler) {
  return OnInstallError.connect(handler);
}
boost::signals2::connection InstallProcess::AttachOnFilesInUse(const FilesInUseSignal::slot_type& handler) {
  return OnFilesInUse.connect(handler);
}
boost::signals2::connection InstallProcess::AttachOnActionTextChanged(const ActionTextChangedSignal::slot_type& handler) {
  return OnActionTextChanged.connect(handler);
}
boost::signals2::connection InstallProcess::AttachOnAnotherInstallationInProgress(
    const AnotherInstallationInProgressSignal::slot_type& handler) {
  return OnAnotherInstallationInProgress.connect(handler);
}
boost::signals2::connection InstallProcess::AttachOnInstallInterrupted(const InstallInterruptedSignal::slot_type& handler) {
  return OnInstallInterrupted.connect(handler);
}
boost::signals2::connection InstallProcess::AttachOnRepairStarted(const RepairStartedSignal::slot_type& handler) {
  return OnRepairStarted.connect(handler);
}
boost::signals2::connection InstallProcess::AttachOnRepairInterrupted(const RepairInterruptedSignal::slot_type& handler) {
  return OnRepairInterrupted.connect(handler);
}
boost::signals2::connection InstallProcess::AttachOnRepairDone(const RepairDoneSignal::slot_type& handler) {
  return OnRepairDone.connect(handler);
}
boost::signals2::connection InstallProcess::AttachOnRepairError(const RepairErrorSignal::slot_type& handler) {
  return OnRepairError.connect(handler);
}

void InstallProcess::RemoveProduct(const std::shared_ptr<Product>& product,
                                   const std::map<std::wstring, std::wstring>& properties) const {
  const std::wstring command_line = BuildCommandLine(properties);
  // Without a product the installer answers 87, which ends as an installation error.
  const std::vector<wchar_t> code = product ? product->product_code : std::vector<wchar_t>();
  // The lambda holds references to code and command_line, which outlive it because RunWithRetry
  // only calls it before returning; an empty code is passed as a null product code.
  RunWithRetry([&code, &command_line]() -> unsigned {
    return winhost::MsiConfigureProductExW(code.empty() ? nullptr : code.data(), winhost::INSTALLLEVEL_DEFAULT,
                                           winhost::INSTALLSTATE_ABSENT, command_line.c_str());
  });
}

std::wstring InstallProcess::BuildCommandLine(const std::map<std::wstring, std::wstring>& properties) {
  std::wstring line;
  // std::map iterates in key order, so the line is sorted by name; each property ends with a
  // space, an empty value leaves the bare name, and only a value containing a space is quoted. {Z:
  // a<tab>b, A: C:\My Apps, M: empty} gives A="C:\My Apps" M Z=a<tab>b followed by a space.
  for (const auto& [key, value] : properties) {
    line += key;
    if (!value.empty()) {
      line += L'=';
      line += value.find(L' ') == std::wstring::npos ? value : L'"' + value + L'"';
    }
    line += L' ';
  }
  return line;
}

void InstallProcess::RunWithRetry(const std::function<unsigned()>& call) const {
  // Raised once before the first call, even if the call then throws.
  OnInstallStarted();
  int attempts = 0;
  for (;;) {
    const unsigned result = call();
    // Success is checked before canceled, so a cancel request cannot turn a completed removal into
    // an interruption.
    if (IsSuccess(result)) {
      OnInstallDone();
      return;
    }
    // canceled is set by the message callbacks during the call; once it is set, any failure result
    // ends as an interruption.
    if (result == winhost::ERROR_INSTALL_USEREXIT || canceled) {
      OnInstallInterrupted();
      return;
    }
    if (result == winhost::ERROR_INSTALL_ALREADY_RUNNING) {
      // Handlers may set retry; if none sets it, the call ends as interrupted. These retries are
      // not counted against retry_limit.
      bool retry = false;
      OnAnotherInstallationInProgress(&retry);
      if (retry) continue;
      OnInstallInterrupted();
      return;
    }
    // Only file-not-found is retried silently, at most retry_limit times, so the call runs at most
    // retry_limit + 1 times before the error is raised.
    if (result == winhost::ERROR_FILE_NOT_FOUND && attempts < retry_limit) {
      ++attempts;
      continue;
    }
    // Every other result reaches the error handlers with its code; an exception thrown by a
    // handler leaves RunWithRetry.
    OnInstallError(result, fmt::format(L"MsiInstallProduct error code={}", result));
    return;
  }
}

int InstallProcess::OnExternalUiRecord(void* context, UINT message_type, MSIHANDLE record) {
  auto* process = static_cast<InstallProcess*>(context);
  // The high byte holds the message type; the lower bits carry button and icon flags, which are
  // ignored here.
  switch (message_type & 0xFF000000u) {
    case winhost::INSTALLMESSAGE_ACTIONSTART: {
      progress_step = 0;
      // Field 2 of an action-start record is the description; an empty or missing one raises no
      // text signal, but the percent is still raised.
      std::wstring description = ReadString(record, 2);
      if (!description.empty()) process->OnActionTextChanged(description);
      process->RaisePercent();
      return winhost::IDOK;
    }
    case winhost::INSTALLMESSAGE_ACTIONDATA:
      // Adds the per-data step without raising the percent; the next progress message shows it.
      progress_current = WrappingAdd(progress_current, progress_step);
      // This only checks the request, so no interruption exception is thrown inside the installer
      // callback; answering IDCANCEL asks the installer to stop.
      if (boost::this_thread::interruption_requested()) {
        process->canceled = true;
        return winhost::IDCANCEL;
      }
      return winhost::IDOK;
    case winhost::INSTALLMESSAGE_PROGRESS:
      return process->HandleProgress(record);
    case winhost::INSTALLMESSAGE_OUTOFDISKSPACE: {
      bool retry = false;
      process->OnNotEnoughDiskSpace(&retry);
      return retry ? winhost::IDRETRY : winhost::IDCANCEL;
    }
    case winhost::INSTALLMESSAGE_FILESINUSE:
      return process->HandleFilesInUse(record);
    default:
      return 0;  // not handled: the installer goes on as it would without a handler
  }
}

int InstallProcess::HandleProgress(MSIHANDLE record) {
  // MSI_NULL_INTEGER marks an empty kind field: counters and percent stay as they are, but the
  // stop request is still checked.
  const int kind = winhost::MsiRecordGetInteger(record, 1);
  if (kind != winhost::MSI_NULL_INTEGER) {
    switch (kind) {
      case 0:  // reset
        // A reset restarts the shared counters; total 1000 with current 0 shows 0 percent.
        progress_total = winhost::MsiRecordGetInteger(record, 2);
        progress_current = 0;
        break;
      case 1:  // action info: ticks per action-data message
        // Field 3 set to 0 leaves the step as it is.
        if (winhost::MsiRecordGetInteger(record, 3) != 0) progress_step = winhost::MsiRecordGetInteger(record, 2);
        break;
      case 2:  // report
        // A report of 250 after a reset to 1000 shows 25 percent.
        progress_current = WrappingAdd(progress_current, winhost::MsiRecordGetInteger(record, 2));
        break;
      // Other kinds change nothing but still raise the current percent.
      default:
        break;
    }
    RaisePercent();
  }
  if (boost::this_thread::interruption_requested()) {
    canceled = true;
    return winhost::IDCANCEL;
  }
  return 0;
}

int InstallProcess::HandleFilesInUse(MSIHANDLE record) {
  const ProcessList processes = ReadProcessList(record);
  // No process could be read, so the installer is told to cancel and no signal is raised.
  if (processes.empty()) return winhost::IDCANCEL;
  // retry starts true: handlers that leave the flags alone get IDRETRY, retry wins over cancel,
  // and a cleared retry with no cancel answers IDIGNORE.
  bool retry = true;
  bool cancel = false;
  OnFilesInUse(processes, &retry, &cancel);
  if (retry) return winhost::IDRETRY;
  return cancel ? winhost::IDCANCEL : winhost::IDIGNORE;
}

void InstallProcess::RaisePercent() const {
  double percent = 0;
  // A total of 0 or less, or a current count past the total, shows 0 rather than a value over 100;
  // 1100 of 1000 gives 0.
  if (progress_total > 0 && progress_current <= progress_total) {
    percent = static_cast<double>(progress_current) / static_cast<double>(progress_total) * 100.0;
  }
  OnPercentChanged(percent);
}

}  // namespace MsiHelper

// Used by every std::unique_ptr<InstallProcess>. The external handler is cleared and the default
// UI level restored before the object is freed, so the installer keeps no pointer to it; a null
// pointer does nothing.
void std::default_delete<MsiHelper::InstallProcess>::operator()(MsiHelper::InstallProcess* process) const {
  if (!process) return;
  winhost::MsiSetExternalUIRecord(nullptr, MsiHelper::kMessageFilter, process, nullptr);
  winhost::MsiSetInternalUI(winhost::INSTALLUILEVEL_DEFAULT, nullptr);
  delete process;
}
