// The setup program's entry: log set-up, the kernel, the single-instance and install-folder
// checks, then the silent or the interactive run.
#include <exception>
#include <string>

#include "brand/folders.h"
#include "brand/names.h"
#include "common_helpers/text.h"
#include "common_helpers/version.h"
#include "cpr-helper/http-client.h"
#include "data-folder.h"
#include "installer-kernel/kernel-holder.h"
#include "interactive-run.h"
#include "logging/logging-setup.h"
#include "logging/logging.h"
#include "process_helper/single-instance-guard.h"
#include "program-instance.h"
#include "silent-run.h"
#include "winhost/environment.h"
#include "winhost/resources.h"

namespace {

constexpr std::size_t kMaxLogFileSize = 20 * 1024 * 1024;
constexpr std::uint32_t kLogFilesKept = 20;

void InitLogger() {
  LoggerConfig config;
  config.log_dir = GetProgramDataDir() / "logs";
  config.level = LogLevelFromEnvironment();
  config.max_file_size = kMaxLogFileSize;
  config.max_files = kLogFilesKept;
  config.console = false;
  InitializeLogging(config);
}

int wWinMain(winhost::HMODULE instance) {
  try {
    SetProgramInstance(instance);
    // Before the log: its folder must be one no standard user can change.
    const auto removed_entries = SecureDataFolder();
    InitLogger();
    for (const auto& line : removed_entries) LOG_WARN("{}", line);
    LOG_DEBUG("version={}. cmd={}", WStringToString(FormatVersionParts(ParseVersionParts(kBuildVersionText))),
              WStringToString(winhost::GetCommandLineW()));

    auto kernel = KernelHolder::Instance();
    if (kernel->GetSingleInstanceGuard()->already_exists) {
      LOG_INFO("installer already launched");
      return 0;
    }
    if (kernel->IsAppLaunchedFromInstallDir()) {
      kernel->RelaunchAppFromTempDir();
      return 0;
    }
    const bool silent = kernel->GetCmd()->IsSilentMode();
    kernel.reset();
    return silent ? StartWithoutUi() : StartWithUi();
  } catch (const std::exception& e) {
    LOG_ERROR("failed to start installer. error={}", e.what());
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Before the kernel exists: its end flushes the analytics over TLS after main has returned.
  CprHelper::Initialize();
  winhost::InitCommandLine(argc, argv);
  return wWinMain(winhost::GetModuleHandleW(nullptr));
}
