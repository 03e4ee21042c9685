#include "modules_common/filesystem-partner-params-provider.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <stdexcept>
#include <system_error>

#include "filesystem_helper/reparse-points.h"
#include "logging/logging.h"

namespace ModulesCommon {

FilesystemPartnerParamsProvider::FilesystemPartnerParamsProvider(
    const std::optional<std::filesystem::path>& file_path) {
  LOG_DEBUG("file_path={}", file_path ? file_path->string() : std::string());
  LoadParams(file_path);
}

void FilesystemPartnerParamsProvider::LoadParams(const std::optional<std::filesystem::path>& file_path) {
  const auto own_path = GetParamsFilePath();
  const auto& path = file_path ? *file_path : own_path;
  LOG_DEBUG("file_path={}", path.string());
  std::error_code error;  // an error while testing counts as "does not exist"
  const auto link = file_path ? std::nullopt : FilesystemHelper::FindReparsePointAtOrAbove(path);
  if (link) {
    // The store reached through a link is not the product's: the defaults apply.
    LOG_ERROR("refused to read partner params through a link. file_path={}. link={}", path.string(), link->string());
  } else if (std::filesystem::exists(path, error)) {
    try {
      std::ifstream in(path, std::ios::binary);
      if (!in) throw std::runtime_error("failed to open " + path.string());
      // All or nothing: one value that is not a string makes the whole file unusable.
      params_ = nlohmann::json::parse(in).get<PartnerParams>();
    } catch (const std::exception& e) {
      LOG_ERROR("failed to read partner params from file. error={}", e.what());
    }
  } else {
    LOG_DEBUG("partner params file does not exist");
  }
  AddMissingDefaults(params_);
}

}  // namespace ModulesCommon
