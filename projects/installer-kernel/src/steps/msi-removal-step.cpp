// The Windows Installer process that removes the MSI-based predecessor, with the answers the
// removal gives to the installer's questions.
#include <boost/thread/exceptions.hpp>

#include <fmt/format.h>

#include <stdexcept>

#include "common_helpers/text.h"
#include "installer-kernel/base-action.h"
#include "logging/logging.h"
#include "winhost/msi.h"

namespace InstallerKernel {

std::unique_ptr<MsiHelper::InstallProcess> BaseAction::MakeInstallProcess(
    std::vector<boost::signals2::scoped_connection>* connections) const {
  LOG_DEBUG("");
  // The deleter restores the installer's own user interface, also when a connection below fails.
  auto process = std::make_unique<MsiHelper::InstallProcess>();
  process->retry_limit = 3;
  winhost::MsiSetInternalUI(winhost::INSTALLUILEVEL_NONE, nullptr);
  winhost::MsiSetExternalUIRecord(&MsiHelper::InstallProcess::OnExternalUiRecord, MsiHelper::kMessageFilter,
                                  process.get(), nullptr);

  const auto keep = [connections](const boost::signals2::connection& connection) {
    connections->emplace_back(connection);
  };
  keep(process->AttachOnNotEnoughDiskSpace([](bool* retry) {
    LOG_ERROR("msi component not enough disc space");
    *retry = false;
  }));
  // The removal is one uncounted step: its progress is not the action's.
  keep(process->AttachOnPercentChanged([](double) {}));
  keep(process->AttachOnInstallStarted([] { LOG_DEBUG("msi component install started"); }));
  keep(process->AttachOnInstallDone([] { LOG_DEBUG("msi component install done"); }));
  keep(process->AttachOnInstallInterrupted([] {
    LOG_DEBUG("msi component install interrupted");
    throw boost::thread_interrupted();
  }));
  keep(process->AttachOnInstallError([](unsigned code, const std::wstring& description) {
    throw std::runtime_error(fmt::format("msi component install error. error_code={}. error_description={}", code,
                                         WStringToString(description)));
  }));
  // Locked files do not stop the removal: the installer replaces them at the next restart.
  keep(process->AttachOnFilesInUse(
      [](const MsiHelper::InstallProcess::ProcessList& processes, bool* retry, bool* cancel) {
        LOG_INFO("files in use");
        for (const auto& [pid, path] : processes) LOG_DEBUG("file in use. pid={}. path={}", pid, WStringToString(path));
        *retry = false;
        *cancel = false;
      }));
  keep(process->AttachOnActionTextChanged([](const std::wstring&) {}));
  keep(process->AttachOnAnotherInstallationInProgress([](bool* retry) {
    LOG_ERROR("another installation is in progress");
    *retry = false;
  }));
  keep(process->AttachOnRepairStarted([] { LOG_DEBUG("msi component repair started"); }));
  keep(process->AttachOnRepairInterrupted([] {
    LOG_DEBUG("msi component repair interrupted");
    throw boost::thread_interrupted();
  }));
  keep(process->AttachOnRepairDone([] { LOG_DEBUG("msi component repair done"); }));
  keep(process->AttachOnRepairError([](const std::wstring& text) {
    throw std::runtime_error(fmt::format("msi component repair error. error={}", WStringToString(text)));
  }));
  return process;
}

}  // namespace InstallerKernel
