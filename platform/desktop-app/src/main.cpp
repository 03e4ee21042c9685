// The stand-in desktop application: opens its main window, keeps the window's handle in its
// "desktop" settings file while the window is open (the setup program reads it to ask the
// application to close) and closes on WM_CLOSE as its options say.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop-app-options.h"
#include "winhost/faults.h"
#include "winhost/folders.h"
#include "winhost/host-root.h"
#include "winhost/program-image.h"
#include "winhost/text.h"
#include "winhost/windows-and-messages.h"

namespace {
namespace fs = std::filesystem;

// The application's settings folder: common application data \ company \ product \ settings.
fs::path DesktopSettingsFile() {
  std::wstring common_app_data;
  if (winhost::SHGetFolderPathW(nullptr, winhost::CSIDL_COMMON_APPDATA, nullptr, 0, common_app_data) != 0) return {};
  return winhost::ToPath(common_app_data) / "Quenmark" / "Gearwise" / "settings" / "desktop";
}

// Written as the application's settings store writes it: JSON indented by 2, CR LF line ends,
// through a new file renamed over the old one so that a reader never sees half of it.
void WriteWindowHandle(const fs::path& file, std::int64_t handle) {
  if (file.empty()) return;
  std::string text;
  for (char c : nlohmann::json{{"window-handle", handle}}.dump(2)) {
    if (c == '\n') text += '\r';
    text += c;
  }
  std::error_code error;
  fs::create_directories(file.parent_path(), error);
  const fs::path temporary = file.string() + ".new";
  std::ofstream(temporary, std::ios::binary) << text;
  fs::rename(temporary, file, error);
}

// As the host lists this process (it may run from a program image).
std::string OwnFileName() {
  std::error_code error;
  return winhost::ProgramFileName(fs::read_symlink("/proc/self/exe", error)).string();
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = desktop_app::ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!options) {
    std::cerr << "usage: Gearwise.exe [--close-after=K | --ignore-close] [--refuse-termination]\n";
    return 2;
  }
  if (options->refuse_termination) {
    winhost::InjectFault({.operation = "TerminateProcess", .target = OwnFileName(), .code = 5, .times = -1});
  }
  winhost::HWND window = winhost::CreateHostWindow(L"Quenmark Gearwise");
  if (!window) return 1;
  winhost::ShowWindow(window, options->minimized ? winhost::SW_HIDE : winhost::SW_SHOW);
  const fs::path settings_file = DesktopSettingsFile();
  WriteWindowHandle(settings_file, winhost::WindowHandleValue(window));

  // The message loop. A stand-in outlives no machine: it ends when its host root is gone.
  int closes = 0;
  while (fs::exists(winhost::HostRoot())) {
    winhost::MSG message;
    if (!winhost::WaitForWindowMessage(&message, window, 1000)) continue;
    if (message.message != winhost::WM_CLOSE || options->close_after == 0) continue;
    if (++closes >= options->close_after) break;
  }
  WriteWindowHandle(settings_file, 0);
  winhost::DestroyWindow(window);
  return 0;
}
