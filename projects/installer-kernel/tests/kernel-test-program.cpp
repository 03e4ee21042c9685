// Starts as the program entry does: builds the kernel, leaves when another instance runs, hands
// over to a temporary copy when started from the install folder, else runs Init. What it does
// goes to the log file named by KERNEL_TEST_LOG, one "<pid> <level>: <message>" line a record.
//   KERNEL_TEST_RAN   file made once Init has run
//   KERNEL_TEST_HOLD  when set, a run keeps going (and keeps its mark) until this file exists;
//                     a process that handed over waits for KERNEL_TEST_RAN in the same way, so
//                     its copy starts while it is still alive
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "common_helpers/text.h"
#include "installer-kernel/actions-factory.h"
#include "installer-kernel/kernel-holder.h"
#include "logging/logging.h"
#include "process_helper/single-instance-guard.h"
#include "winhost/environment.h"

namespace {

std::filesystem::path FromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::filesystem::path(value) : std::filesystem::path();
}

void WaitForFile(const std::filesystem::path& path) {
  if (path.empty()) return;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

class MarkingInitAction final : public InstallerKernel::IAction {
 public:
  void Execute() override {
    LOG_INFO("init ran");
    std::ofstream(FromEnvironment("KERNEL_TEST_RAN")) << "ran";
  }
};

void SetUpLog() {
  const auto path = FromEnvironment("KERNEL_TEST_LOG");
  if (path.empty()) return;
  auto logger = spdlog::basic_logger_mt("kernel-test-program", path.string());
  logger->set_pattern("%P %l: %v");
  logger->set_level(spdlog::level::debug);
  logger->flush_on(spdlog::level::trace);
  spdlog::set_default_logger(logger);
}

}  // namespace

int main(int argc, char** argv) {
  winhost::InitCommandLine(argc, argv);
  SetUpLog();
  ActionsFactory::testing::ScopedMaker init(InstallerKernel::Action::Init, [](const InstallerKernel::ActionContext&) {
    return std::make_shared<MarkingInitAction>();
  });
  try {
    auto kernel = KernelHolder::Instance();
    if (kernel->GetSingleInstanceGuard()->already_exists) {
      LOG_INFO("installer already launched");
      return 0;
    }
    if (kernel->IsAppLaunchedFromInstallDir()) {
      kernel->RelaunchAppFromTempDir();
      if (!FromEnvironment("KERNEL_TEST_HOLD").empty()) WaitForFile(FromEnvironment("KERNEL_TEST_RAN"));
      return 0;
    }
    LOG_INFO("running. params={}", WStringToString(kernel->GetCmd()->GetParams()));
    kernel->Start(InstallerKernel::Action::Init);
    kernel->Join();
    WaitForFile(FromEnvironment("KERNEL_TEST_HOLD"));
    return 0;
  } catch (const std::exception& e) {
    LOG_ERROR("failed to start installer. error={}", e.what());
    return 1;
  }
}
