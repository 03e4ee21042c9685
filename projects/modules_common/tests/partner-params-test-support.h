#pragma once
// Shared by the partner-parameter tests: the store file and the default rows.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "modules_common/base-partner-params-provider.h"

namespace ModulesCommon::testing {

inline std::filesystem::path StorePath() { return BasePartnerParamsProvider::GetParamsFilePath(); }

inline void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The defaults with the given rows laid over them.
inline PartnerParams DefaultsWith(const PartnerParams& rows) {
  PartnerParams params = BasePartnerParamsProvider::GetDefaultParams();
  for (const auto& [key, value] : rows) params[key] = value;
  return params;
}

}  // namespace ModulesCommon::testing
