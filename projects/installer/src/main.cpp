// The setup program's entry: log set-up, the kernel, the single-instance and install-folder
// checks, then the silent or the interactive run.
#include <fmt/xchar.h>

#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "brand/folders.h"
#include "brand/names.h"
#include "common_helpers/folders.h"
#include "common_helpers/text.h"
#include "common_helpers/version.h"
#include "cpr-helper/http-client.h"
#include "data-folder.h"
#include "filesystem_helper/folder-security.h"
#include "held-entry.h"
#include "installer-kernel/cmd.h"
#include "installer-kernel/kernel-holder.h"
#include "interactive-run.h"
#include "logging/logging-setup.h"
#include "logging/logging.h"
#include "process_helper/single-instance-guard.h"
#include "program-instance.h"
#include "silent-run.h"
#include "winhost/environment.h"
#include "winhost/errors.h"
#include "winhost/message-boxes.h"
#include "winhost/resources.h"

namespace {

constexpr std::size_t kMaxLogFileSize = 20 * 1024 * 1024;
constexpr std::uint32_t kLogFilesKept = 20;

void InitLogger(const std::filesystem::path& folder) {
  LoggerConfig config;
  config.log_dir = folder;
  config.level = LogLevelFromEnvironment();
  config.max_file_size = kMaxLogFileSize;
  config.max_files = kLogFilesKept;
  config.console = false;
  InitializeLogging(config);
}

// The log lies in the data folder, so a run that could not secure it logs why in a folder made
// new for this account alone in its temporary folder: no other user may create or change anything
// there, and he could not have made it beforehand, its name being new.
// Returns that folder; empty when the log went to the default logger instead.
std::filesystem::path InitStopLogger() {
  try {
    const auto folder = GetUniqueTempPath();
    if (CreatePrivateFolder(folder)) {
      InitLogger(folder);
      return folder;
    }
  } catch (const std::exception&) {
    // No log of its own: the reason goes where the default logger writes.
  }
  return {};
}

// The Windows text of `code`, without its final full stop.
std::wstring CodeInWords(winhost::DWORD code) {
  std::string words = winhost::FormatMessage(code);
  if (!words.empty() && words.back() == '.') words.pop_back();
  return StringToWString(words);
}

// What stopped the securing, in words a person can act on: the entry, why (the Windows code in
// words), the folder being secured and, for an entry a program holds, what to do.
std::wstring StopReason(const FilesystemHelper::SecuringError& error) {
  if (error.error == winhost::ERROR_SUCCESS && !error.link) {
    return fmt::format(L"{} is still there, a standard user's, after its removal while securing the folder {}.",
                       PathToWString(error.entry), PathToWString(error.folder));
  }
  std::wstring why;
  if (error.link) {
    why = L"is a link";
  } else if (error.error == winhost::ERROR_SHARING_VIOLATION) {
    return fmt::format(L"{} is held open by a program (Windows error {}: {}) while securing the folder {}. "
                       L"Close the program that holds it, then run setup again.",
                       PathToWString(error.entry), error.error, CodeInWords(error.error), PathToWString(error.folder));
  } else if (error.error == winhost::ERROR_ACCESS_DENIED) {
    why = L"cannot be changed: access denied";
  } else if (error.error == winhost::ERROR_DIR_NOT_EMPTY) {
    why = L"is a folder that is not empty";
  } else {
    why = L"cannot be changed: " + CodeInWords(error.error);
  }
  return fmt::format(L"{} {} (Windows error {}) while securing the folder {}.", PathToWString(error.entry), why,
                     error.error, PathToWString(error.folder));
}

// The person of an interactive run would see nothing at all otherwise. English, as every other
// failure before the window: the translations come with the window.
void ShowStopMessage(const std::wstring& reason, const std::filesystem::path& log_folder) {
  try {
    if (InstallerKernel::Cmd().IsSilentMode()) return;
    std::wstring text = L"Setup cannot continue: " + reason;
    if (!log_folder.empty()) text += L"\n\nThe log with the details is in this folder:\n" + PathToWString(log_folder);
    if (!winhost::MessageBoxW(nullptr, text, GetFullProductName(), winhost::MB_OK | winhost::MB_ICONERROR)) {
      LOG_ERROR("failed to show the message. error={}", winhost::GetLastError());
    }
  } catch (const std::exception& e) {
    LOG_ERROR("failed to show the message. error={}", e.what());
  }
}

int StopUnsecured(const std::wstring& reason) {
  const auto log_folder = InitStopLogger();
  LOG_ERROR("failed to secure the data folder. error={}", WStringToString(reason));
  ShowStopMessage(reason, log_folder);
  return 1;
}

int wWinMain(winhost::HMODULE instance) {
  try {
    SetProgramInstance(instance);
    // Before the log: its folder must be one no standard user can change.
    std::vector<std::string> removed_entries;
    try {
      removed_entries = SecureDataFolder();
    } catch (FilesystemHelper::SecuringError& e) {
      // A move or removal refused (Windows answers 5 or 32 for a folder with a file open below)
      // names the file a program holds, at or below the entry.
      if (e.error != winhost::ERROR_SUCCESS && !e.link) {
        if (const auto held = FindDeepestHeldEntry(e.entry)) {
          e.entry = *held;
          e.error = winhost::ERROR_SHARING_VIOLATION;
        }
      }
      return StopUnsecured(StopReason(e));
    } catch (const std::exception& e) {
      return StopUnsecured(fmt::format(L"{} could not be secured: {}.", PathToWString(GetProgramDataDir()),
                                       StringToWString(e.what())));
    }
    InitLogger(GetProgramDataDir() / "logs");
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
