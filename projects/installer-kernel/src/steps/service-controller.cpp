#include "installer-kernel/service-controller.h"

#include <boost/thread/thread.hpp>

#include <chrono>
#include <filesystem>
#include <vector>

#include "common_helpers/text.h"
#include "brand/msi-based-gw.h"
#include "installer-kernel/msi-based-gw-helper.h"
#include "logging/logging.h"
#include "msi_helper/product.h"
#include "process_helper/process.h"
#include "service_helper/service-state.h"

namespace InstallerKernel::ServiceController {
namespace {

namespace fs = std::filesystem;

constexpr int kMaxWaits = 100;
constexpr wchar_t kControllerFileName[] = L"service-controller.exe";

}  // namespace

void Stop() {
  LOG_DEBUG("");
  bool stop_requested = false;
  for (int waits_left = kMaxWaits; waits_left > 0; --waits_left) {
    const auto activity = ServiceHelper::ReadActivity(kMsiBasedGwServiceName);
    if (activity == ServiceHelper::Activity::kStopped) return;
    if (!stop_requested) stop_requested = StopViaRpc();
    // Unreadable is not stopped: asked all the same, and the deletion after says whether it went.
    // Waiting on a state that may never be read again would only hold the run.
    if (activity == ServiceHelper::Activity::kUnknown) {
      LOG_WARN("service state can't be read, asked to stop without waiting. service={}",
               WStringToString(kMsiBasedGwServiceName));
      return;
    }
    // An interruption point: the predecessor's removal runs after interruption is switched off.
    boost::this_thread::sleep_for(boost::chrono::seconds(1));
  }
  LOG_ERROR("failed to stop service");
}

bool StopViaRpc() {
  LOG_DEBUG("");
  try {
    // The predecessor's own controller only: this product's controller would start its own
    // service, not stop the predecessor's.
    std::vector<fs::path> controllers;
    if (const auto product = MsiHelper::FindRelatedProduct()) {
      // Nothing is started from a location that would make the program be searched for.
      const auto install_location = UsableInstallLocation(product->GetInfo(L"InstallLocation"));
      if (install_location) controllers.push_back(*install_location / kControllerFileName);
    }
    for (const auto& path : controllers) LOG_DEBUG("service_controller_file_path={}", path.string());

    for (const auto& path : controllers) {
      try {
        ProcessHelper::Process::Create({path, L"--stop-service", 1, 0, 0});
      } catch (const std::exception& error) {
        LOG_ERROR("failed to stop servoice. error={}. service_controller_file_path={}", error.what(), path.string());
      }
    }
    return true;
  } catch (const std::exception& error) {
    LOG_ERROR("failed to stop via rpc. error={}", error.what());
    return false;
  }
}

}  // namespace InstallerKernel::ServiceController
