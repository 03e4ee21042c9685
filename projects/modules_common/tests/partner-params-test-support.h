#pragma once
// Shared by the partner-parameter tests: the host, the store file and the default rows.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "brand/folders.h"
#include "logging/testing/log-capture.h"
#include "modules_common/base-partner-params-provider.h"
#include "winhost/testing/scoped-host-root.h"

namespace ModulesCommon::testing {

// A fresh host with the product's data folder, as the program's start leaves it: the store is
// saved only while that folder stands.
class ScopedDataHost : public winhost::testing::ScopedHostRoot {
 public:
  ScopedDataHost() { std::filesystem::create_directories(GetProgramDataDir()); }
};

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

// A provider that refuses changes: setting `change` and saving both log "forbidden", the store
// file is left as it is and the parameters stay `expected`.
inline void ExpectChangesAndSavesRefused(IPartnerParamsProvider& provider, const PartnerParams& change,
                                         const PartnerParams& expected) {
  Logging::testing::LogCapture log;
  provider.SetParams(change);
  WriteFile(StorePath(), "{}");
  provider.SaveParams();
  EXPECT_EQ(provider.GetParams(), expected);
  EXPECT_EQ(ReadFile(StorePath()), "{}");
  int refused = 0;
  for (const auto& line : log.Lines()) refused += line == "error: forbidden";
  EXPECT_EQ(refused, 2);
}

}  // namespace ModulesCommon::testing
