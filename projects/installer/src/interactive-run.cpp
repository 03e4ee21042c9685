#include "interactive-run.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "brand/folders.h"
#include "brand/names.h"
#include "common_helpers/folders.h"
#include "common_helpers/scope-guard.h"
#include "common_helpers/text.h"
#include "installer-kernel/delete-after-reboot.h"
#include "localization/localizer.h"
#include "logging/logging.h"
#include "main-window.h"
#include "sciter-helper.h"
#include "sciter-logger.h"
#include "sciter/api.h"
#include "sciter/value.h"
#include "winhost/errors.h"
#include "winhost/files.h"
#include "winhost/libraries.h"
#include "window-icon.h"

namespace {

void InitLocalization() {
  LOG_DEBUG("");
  Localization::InitParams params;
  params.app_name = WStringToString(GetProductName());
  params.read_localization_files_from_resources = true;
  params.zipped_resource_name = L"localization";
  params.zipped_resource_type_id = 10;
  params.language_serialization_file_path = GetAppDataSettingsDir() / "language";
  params.use_system_language = true;
  LOG_DEBUG("language_serialization_file_path={}", WStringToString(PathToWString(params.language_serialization_file_path)));
  Localization::Localizer::Instance().Init(params);
}

void SetWindowIcon(MainWindow& window) {
  LOG_DEBUG("");
  SendSetIcon(window.get_hwnd(), LoadProgramIcon());
}

// Removes the folder with everything in it as Windows would (a file in use stays); false when
// anything stayed. Never throws.
bool RemoveFolderTree(const std::filesystem::path& folder) {
  std::error_code error;
  std::vector<std::filesystem::path> files;
  std::vector<std::filesystem::path> folders;
  for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    (it->is_directory(error) ? folders : files).push_back(it->path());
  }
  if (error) return false;
  bool removed = true;
  for (const auto& file : files) removed = winhost::DeleteFileW(PathToWString(file)) && removed;
  // Deepest first, the folder itself last.
  for (auto it = folders.rbegin(); it != folders.rend(); ++it)
    removed = winhost::RemoveDirectoryW(PathToWString(*it)) && removed;
  return winhost::RemoveDirectoryW(PathToWString(folder)) && removed;
}

void RemoveEngineFolder(const std::filesystem::path& temp_dir) {
  std::error_code error;
  if (temp_dir.empty() || !std::filesystem::exists(temp_dir, error)) return;
  if (!RemoveFolderTree(temp_dir)) {
    InstallerKernel::DeleteAfterReboot(temp_dir / "sciter.dll");
    InstallerKernel::DeleteAfterReboot(temp_dir);
  }
}

void SetEngineOptions() {
  const auto* engine = sciter::api();
  engine->SciterSetOption(nullptr, SCITER_SET_SCRIPT_RUNTIME_FEATURES,
                          ALLOW_FILE_IO | ALLOW_SOCKET_IO | ALLOW_EVAL | ALLOW_SYSINFO);
  engine->SciterSetOption(nullptr, SCITER_SET_PX_AS_DIP, 1);
  engine->SciterSetOption(nullptr, SCITER_SET_GFX_LAYER, GFX_LAYER_WARP);
}

}  // namespace

int StartWithUi() {
  LOG_DEBUG("");
  // The log sink is declared before the guards: the engine may report until it is shut down
  // and unloaded, so the sink must outlive both.
  std::optional<SciterLogger> logger;
  InitLocalization();

  const std::filesystem::path temp_dir = GetUniqueTempPath();
  LOG_DEBUG("temp_dir={}", WStringToString(PathToWString(temp_dir)));
  ScopeGuard remove_folder([&temp_dir] { RemoveEngineFolder(temp_dir); });

  const winhost::HMODULE module = SciterHelper::InitSciter(temp_dir);
  if (!module) return 1;
  ScopeGuard unload_module([module] {
    sciter::set_api(nullptr);
    if (!winhost::FreeLibrary(module)) LOG_ERROR("failed to free sciter module");
  });

  // Before the engine starts: why it cannot start (no display) is the log's only word on it.
  logger.emplace();
  sciter::api()->SciterExec(SCITER_APP_INIT, 0, 0);
  ScopeGuard shut_down_engine([] { sciter::api()->SciterExec(SCITER_APP_SHUTDOWN, 0, 0); });
  SetEngineOptions();

  auto* window = new MainWindow();
  window->add_ref();
  SetWindowIcon(*window);
  const std::u16string title = sciter::to_utf16(fmt::format(L"{} ", GetFullProductName()));
  sciter::api()->SciterSetWindowTitle(window->get_hwnd(), title.c_str());
  window->release();  // the engine's own reference keeps the window

  const int result = sciter::api()->SciterExec(SCITER_APP_RUN, 0, 0);
  LOG_DEBUG("result={}", result);
  return result;
}
