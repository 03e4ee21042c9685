#pragma once
// The partner parameters of the store file (or of another file in its format), completed with
// the defaults.
#include <filesystem>
#include <optional>

#include "modules_common/base-partner-params-provider.h"

namespace ModulesCommon {

class FilesystemPartnerParamsProvider : public BasePartnerParamsProvider {
 public:
  // Reads `file_path` instead of the own store when given (never both). Throws only when the
  // common data folder cannot be determined.
  explicit FilesystemPartnerParamsProvider(const std::optional<std::filesystem::path>& file_path = std::nullopt);

 private:
  void LoadParams(const std::optional<std::filesystem::path>& file_path);
};

}  // namespace ModulesCommon
