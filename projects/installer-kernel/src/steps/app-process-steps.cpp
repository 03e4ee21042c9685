// Starting the desktop application, asking it to close, and terminating what is left of it.
#include <boost/chrono.hpp>
#include <boost/thread/thread.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "brand/folders.h"
#include "brand/names.h"
#include "common_helpers/text.h"
#include "installer-kernel/actions/app-launch.h"
#include "installer-kernel/app-info-holder.h"
#include "installer-kernel/base-action.h"
#include "logging/logging-setup.h"
#include "logging/logging.h"
#include "process_helper/process.h"
#include "process_helper/spawn-as-user.h"
#include "settings_helper/storage.h"
#include "winhost/errors.h"
#include "winhost/windows-and-messages.h"

namespace InstallerKernel {
namespace fs = std::filesystem;

namespace {

constexpr int kCloseRetries = 10;
constexpr auto kCloseRetryPause = boost::chrono::milliseconds(100);
constexpr auto kAppFilesReleasePause = boost::chrono::seconds(1);

constexpr std::int32_t kShowNormal = 1;  // SW_SHOWNORMAL

// The application keeps its main window's handle here while the window is open.
fs::path DesktopSettingsFile() { return GetProgramDataDir() / "settings" / "desktop"; }

// Whether a "Gearwise.exe" runs; nothing when the process list cannot be read.
std::optional<bool> IsDesktopRunning() {
  try {
    return !ProcessHelper::Process::GetProcesIDsByName(GetDesktopAppExeName()).empty();
  } catch (const std::exception& error) {
    LOG_ERROR("failed to get processes. error={}", error.what());
  }
  return std::nullopt;
}

}  // namespace

void BaseAction::LaunchApp(const fs::path& app_file_path, const std::wstring& cmd) {
  try {
    LOG_DEBUG("app_file_path={}. cmd={}", PathToUtf8(app_file_path), Utf16ToUtf8(cmd));
    ProcessHelper::Process::Create({app_file_path, cmd, 0, 0, -1});
    desktop_launched_ = true;
  } catch (const std::exception& error) {
    LOG_ERROR("failed to launch app. error={}", error.what());
  }
}

void BaseAction::CloseDesktop() {
  LOG_DEBUG("");
  int retries_count = kCloseRetries;
  const fs::path settings_file = DesktopSettingsFile();
  bool asked_while_running = false;
  while (true) {
    // A fresh store each time: the application writes the file from its own process, so a read
    // may catch it half-written; the store then keeps it and reads as empty (closed).
    SettingsHelper::Storage desktop(settings_file, {.save_on_change = true, .read_only = true});
    const auto window_handle = desktop.Value<std::int64_t>("window-handle", 0);
    if (window_handle == 0) {
      LOG_DEBUG("desktop closed. retries_count={}", retries_count);
      break;
    }
    LOG_DEBUG("close desktop. window_handle={}", window_handle);
    // The handle stays in the file when the application ended without closing its window (ended
    // by a run, a crash, a log-off): only a window that takes the message, with the application
    // running, is the person's application open. Read before the message: an application that
    // takes it may be gone the moment after.
    const bool running = asked_while_running || IsDesktopRunning().value_or(false);
    if (winhost::PostMessageW(winhost::WindowHandleFromValue(window_handle), winhost::WM_CLOSE, 0, 0)) {
      asked_while_running = running;
    } else {
      LOG_DEBUG("close message not taken. window_handle={}. error={}", window_handle, winhost::GetLastError());
    }
    boost::this_thread::sleep_for(kCloseRetryPause);
    LOG_DEBUG("desktop close retries_count={}", retries_count);
    if (--retries_count == 0) {
      LOG_DEBUG("retries count limit reached");
      break;
    }
  }
  const bool ended = TerminateDesktop();
  // One that still runs refused its end; a list that cannot be read does not say it went.
  if (ended || (asked_while_running && !IsDesktopRunning().value_or(true))) desktop_closed_ = true;
}

bool BaseAction::TerminateDesktop() {
  LOG_DEBUG("");
  try {
    const auto process_ids = ProcessHelper::Process::GetProcesIDsByName(GetDesktopAppExeName());
    bool ended = false;
    for (const auto process_id : process_ids) ended = ProcessHelper::Process::Terminate(process_id, 1) || ended;
    // Terminated processes release their files a moment later; the next steps replace them.
    if (!process_ids.empty()) boost::this_thread::sleep_for(kAppFilesReleasePause);
    return ended;
  } catch (const std::exception& error) {
    LOG_ERROR("failed to get processes. error={}", error.what());
  }
  return false;
}

void BaseAction::StartClosedDesktopAgain(const std::wstring& run_switch) {
  if (!desktop_closed_ || desktop_launched_) return;
  try {
    const auto record = context_.app_info_holder.lock()->Get();
    if (!record) {
      LOG_WARN("the application this run closed is not started again: nothing is installed");
      return;
    }
    const fs::path program = GetDesktopAppPath(WStringToPath(record->install_dir) / record->version);
    const std::wstring command_line = GetAppCommandLine(*context_.cmd.lock(), run_switch);
    LOG_INFO("starting the application this run closed again, as the desktop user. path={}. command_line={}",
             PathToUtf8(program), Utf16ToUtf8(command_line));
    // The person's application runs as the person: the desktop's shell starts it, never this
    // elevated run, which may not even run on his desktop.
    // Bounded: a shell that never answers must not hold this run, nor the runs after it.
    namespace SpawnAsUser = ProcessHelper::Shell::SpawnAsUser;
    const auto answer = SpawnAsUser::Start(
        {ProcessHelper::Shell::Action::Open, PathToWString(program), command_line, L"", kShowNormal, false, true});
    if (answer.outcome != SpawnAsUser::Answer::Outcome::kStarted) {
      LOG_WARN("the application this run closed is not started again: {}. path={}", SpawnAsUser::Describe(answer),
               PathToUtf8(program));
    }
  } catch (const std::exception& error) {
    LOG_ERROR("failed to start the application this run closed again. error={}", error.what());
  }
}

}  // namespace InstallerKernel
