/*
 * Unpacks and loads the page engine. The packed engine is read from the program's resources,
 * written as a zip into a newly created private folder and unpacked there, and then the library is
 * loaded from that folder. Its entry function's table becomes the process's engine API. Every
 * failure is thrown inside and ends in one catch that logs it and returns null.
 */
#include "sciter-helper.h"

#include <fstream>
#include <stdexcept>
#include <system_error>

#include "common_helpers/folders.h"
#include "common_helpers/scope-guard.h"
#include "common_helpers/text.h"
#include "logging/logging.h"
#include "page-engine/engine-api.h"
#include "resource_helper/resource.h"
#include "resource_helper/zip.h"
#include "sciter/api.h"
#include "winhost/errors.h"
#include "winhost/libraries.h"
#include "winhost/system-info.h"

namespace SciterHelper {

winhost::HMODULE InitSciter(const std::filesystem::path& temp_dir) {
  LOG_DEBUG("temp_dir={}", WStringToString(PathToWString(temp_dir)));
  try {
    // Read before the folder is made, so a missing resource leaves no folder behind.
    const auto resource = ResourceHelper::ReadResource(L"sciter.zip", std::uint16_t{10});
    // The engine is loaded from here: a folder that existed already could hold anyone's files.
    if (!CreatePrivateFolder(temp_dir)) throw std::runtime_error("failed to create temp dir");
    const auto zip_path = temp_dir / "sciter.zip";
    {
      std::ofstream file(zip_path, std::ios::binary | std::ios::trunc);
      if (!file.is_open()) {
        LOG_ERROR("failed to create file");
        throw std::runtime_error("Failed to create file");
      }
      file.write(reinterpret_cast<const char*>(resource.data()), static_cast<std::streamsize>(resource.size()));
      if (!file) {
        LOG_ERROR("failed to write data to file");
        throw std::runtime_error("Failed to write data to file");
      }
    }
    // Removes the zip on every later exit, whether by throw or by return.
    ScopeGuard remove_zip([zip_path] {
      std::error_code ignored;
      std::filesystem::remove(zip_path, ignored);
    });
    ArchiveHelper::Zip::UnpackArchive(zip_path, temp_dir);

    winhost::HMODULE module = winhost::LoadLibraryW(PathToWString(temp_dir / "sciter.dll").c_str());
    if (!module) {
      LOG_ERROR("failed to load sciter dll. error={}", winhost::GetLastError());
      throw std::runtime_error("Failed to load sciter dll");
    }
    auto entry = reinterpret_cast<SciterApiEntry>(winhost::GetProcAddress(module, "SciterAPI"));
    if (!entry) {
      LOG_ERROR("no SciterAPI proc");
      // Unloaded here, since a null return gives the caller no module to free.
      winhost::FreeLibrary(module);
      throw std::runtime_error("No SciterAPI proc");
    }
    sciter::set_api(entry());
    return module;
  } catch (const std::exception& e) {
    LOG_ERROR("failed to init sciter. error={}", e.what());
    return nullptr;
  }
}

}  // namespace SciterHelper
