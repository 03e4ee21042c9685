#include "installer-kernel/msi-based-gw-helper.h"

#include "brand/msi-based-gw.h"
#include "common_helpers/text.h"
#include "logging/logging.h"
#include "common_helpers/folders.h"
#include "msi_helper/product.h"
#include "settings_helper/storage.h"

namespace InstallerKernel {
namespace {

bool LogAcceptsInfo() {
  const auto logger = spdlog::default_logger();
  return logger && logger->should_log(spdlog::level::info);
}

}  // namespace

std::optional<MsiBasedGWInfo> GetMsiBasedGWInfo() {
  LOG_DEBUG("");
  const auto product = MsiHelper::FindRelatedProduct();
  if (!product) {
    LOG_INFO("msi based GW not installed");
    return std::nullopt;
  }
  if (LogAcceptsInfo()) {
    // These reads serve the log line only.
    const std::wstring install_date = product->GetInfo(L"InstallDate");
    const std::wstring install_location = product->GetInfo(L"InstallLocation");
    const std::wstring version = FormatVersionParts(product->GetVersion());
    LOG_INFO("msi based GW is installed. version={}. install_location={}. install_date={}", WStringToString(version),
             WStringToString(install_location), WStringToString(install_date));
  }
  MsiBasedGWInfo info;
  // Built from UTF-8: the standard library converts wide paths in the C locale only.
  info.install_location = std::filesystem::path(WStringToString(product->GetInfo(L"InstallLocation")));
  info.version = product->GetVersion().ToString();
  return info;
}

std::string ReadMsiBasedGwInstallationId() {
  LOG_DEBUG("");
  try {
    const auto path = GetMsiBasedGwProgramDataDir() / "settings" / "installation-id";
    LOG_DEBUG("installation_id_file_path={}", path.string());
    std::error_code error;
    if (!std::filesystem::exists(path, error)) return {};
    SettingsHelper::StorageOptions options;
    options.save_on_change = true;
    const SettingsHelper::Storage store(path, options);
    const auto id = store.Value("installation-id", std::string());
    LOG_DEBUG("installation_id={}", id);
    return id;
  } catch (const std::exception& error) {
    LOG_ERROR("failed to read msi based gw installation id. error={}", error.what());
    return {};
  }
}

}  // namespace InstallerKernel
