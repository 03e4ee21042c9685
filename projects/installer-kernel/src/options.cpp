#include "installer-kernel/options.h"

#include <exception>
#include <filesystem>

#include "brand/names.h"
#include "common_helpers/folders.h"
#include "common_helpers/text.h"
#include "logging/logging.h"
#include "winhost/ansi-text.h"

namespace InstallerKernel {
namespace {

// Lower case in the classic locale: only A to Z change.
std::string ToLowerClassic(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

Options::Options() {
  LOG_DEBUG("");
  InitInstallDir();
}

void Options::InitInstallDir() {
  LOG_DEBUG("");
  // The 32-bit process finds the native Program Files folder only here on 64-bit Windows.
  std::wstring folder;
  try {
    folder = GetEnvironmentVariableValue(L"ProgramW6432");
  } catch (const std::exception& error) {
    LOG_ERROR("failed to init install dir. error={}", error.what());
  }
  if (folder.empty()) {
    constexpr int kProgramFiles = 38;
    try {
      folder = GetSpecialFolderPath(kProgramFiles);
    } catch (const std::exception& error) {
      LOG_ERROR("failed to init install dir. error={}", error.what());
      return;
    }
    LOG_DEBUG("program_files_dir={}", WStringToString(folder));
  }
  install_dir_ = Utf8ToUtf16(
      (std::filesystem::path(Utf16ToUtf8(folder)) / Utf16ToUtf8(GetCompanyName()) / Utf16ToUtf8(GetProductName()))
          .string());
}

std::wstring Options::GetInstallDir() const {
  LOG_DEBUG("");
  std::lock_guard lock(mutex_);
  return install_dir_;
}

void Options::SetInstallDir(const std::wstring& dir) {
  LOG_DEBUG("install_dir={}", WStringToString(dir));
  // Paths are built from UTF-8: the standard library converts wide paths in the C locale only.
  const std::filesystem::path chosen(Utf16ToUtf8(dir));
  const std::string company = Utf16ToUtf8(GetCompanyName());
  const std::string product = Utf16ToUtf8(GetProductName());
  // Throws for a name the ANSI code page cannot hold; the old folder then stays.
  const std::string last = ToLowerClassic(winhost::ToAnsiCodePage(Utf8ToUtf16(chosen.filename().string())));
  std::filesystem::path result;
  if (last == ToLowerClassic(company)) {
    result = chosen / product;
  } else if (last == ToLowerClassic(product)) {
    result = chosen;
  } else {
    result = chosen / company / product;
  }
  std::lock_guard lock(mutex_);
  install_dir_ = Utf8ToUtf16(result.string());
}

bool Options::GetCreateDesktopShortcut() const {
  LOG_DEBUG("");
  std::lock_guard lock(mutex_);
  return create_desktop_shortcut_;
}

void Options::SetCreateDesktopShortcut(bool create) {
  LOG_DEBUG("create={}", create);
  std::lock_guard lock(mutex_);
  create_desktop_shortcut_ = create;
}

bool Options::GetLaunchApp() const {
  LOG_DEBUG("");
  std::lock_guard lock(mutex_);
  return launch_app_;
}

void Options::SetLaunchApp(bool launch) {
  LOG_DEBUG("launch={}", launch);
  std::lock_guard lock(mutex_);
  launch_app_ = launch;
}

}  // namespace InstallerKernel
