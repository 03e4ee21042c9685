#include "modules_common/base-partner-params-provider.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <stdexcept>
#include <system_error>

#include "brand/folders.h"
#include "common_helpers/text.h"
#include "common_helpers/uuid.h"
#include "logging/logging.h"
#include "winhost/errors.h"
#include "winhost/file-io.h"

namespace ModulesCommon {
namespace {

// Writes the text into a new file beside `path` and puts it in place in one step: a failed
// write must never leave the store empty, or the next run would lose the partner.
void ReplaceFile(const std::filesystem::path& path, const std::string& text) {
  const auto temp = path.parent_path() / (path.filename().string() + "." + Utf16ToUtf8(GenerateUuid()) + ".tmp");
  try {
    {
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      if (!out) throw std::runtime_error("failed to create " + temp.string());
      out.write(text.data(), static_cast<std::streamsize>(text.size()));
      out.flush();
      if (!out) throw std::runtime_error("failed to write " + temp.string());
    }
    if (!winhost::ReplaceFileW(PathToWString(path), PathToWString(temp))) {
      throw std::system_error(winhost::MakeErrorCode(winhost::GetLastError()), "failed to replace " + path.string());
    }
  } catch (...) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    throw;
  }
}

}  // namespace

BasePartnerParamsProvider::BasePartnerParamsProvider() { LOG_DEBUG(""); }

PartnerParams BasePartnerParamsProvider::GetParams() {
  LOG_DEBUG("");
  std::lock_guard lock(mutex_);
  return params_;
}

void BasePartnerParamsProvider::SetParams(const PartnerParams& params) {
  LOG_DEBUG("");
  if (&params == &params_) return;
  std::lock_guard lock(mutex_);
  params_ = params;
}

void BasePartnerParamsProvider::SaveParams() {
  LOG_DEBUG("");
  std::lock_guard lock(mutex_);
  const auto path = GetParamsFilePath();
  std::error_code ignored;  // a missing folder shows when the file is written
  if (!std::filesystem::exists(path.parent_path(), ignored)) std::filesystem::create_directories(path.parent_path(), ignored);
  try {
    const std::string text = nlohmann::json(params_).dump();
    LOG_DEBUG("params={}", text);
    ReplaceFile(path, text);
    LOG_DEBUG("params saved");
  } catch (const std::exception& e) {
    LOG_ERROR("failed to save params. error={}", e.what());
  }
}

std::filesystem::path BasePartnerParamsProvider::GetParamsFilePath() {
  return GetProgramDataDir() / "settings" / "current-partner-params";
}

PartnerParams BasePartnerParamsProvider::GetDefaultParams() {
  LOG_DEBUG("");
  return {
      {"cmp", "DEFAULT_REDIRECT_TRACKING"},   {"key1", "DEFAULT_REDIRECT_TRACKING"},
      {"mkey1", "DEFAULT_REDIRECT_TRACKING"}, {"mkey5", "DEFAULT_REDIRECT_TRACKING"},
      {"software", "gearwise"},               {"src", "EMPTLM"},
  };
}

void BasePartnerParamsProvider::AddMissingDefaults(PartnerParams& params) {
  for (auto& [key, value] : GetDefaultParams()) params.emplace(key, value);
}

}  // namespace ModulesCommon
