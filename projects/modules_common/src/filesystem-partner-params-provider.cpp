#include "modules_common/filesystem-partner-params-provider.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <stdexcept>
#include <system_error>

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
  if (std::filesystem::exists(path, error)) {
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
