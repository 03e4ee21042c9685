#include "installer-kernel/msi-based-gw-helper.h"

#include "common_helpers/text.h"
#include "logging/logging.h"
#include "msi_helper/product.h"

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

}  // namespace InstallerKernel
