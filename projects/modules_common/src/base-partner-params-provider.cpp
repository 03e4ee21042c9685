/*
 * Holds the partner map behind one mutex and writes it as a JSON object into the store file below
 * the program data folder. Readers get copies, SetParams replaces the whole map, and SaveParams
 * keeps the lock during the write so the file matches one map. Subclasses fill params_ and then
 * call AddMissingDefaults.
 */
#include "modules_common/base-partner-params-provider.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <stdexcept>

#include "brand/folders.h"
#include "common_helpers/file-replace.h"
#include "filesystem_helper/reparse-points.h"
#include "logging/logging.h"

namespace ModulesCommon {

BasePartnerParamsProvider::BasePartnerParamsProvider() { LOG_DEBUG(""); }

PartnerParams BasePartnerParamsProvider::GetParams() {
  LOG_DEBUG("");
  std::lock_guard lock(mutex_);
  return params_;
}

void BasePartnerParamsProvider::SetParams(const PartnerParams& params) {
  LOG_DEBUG("");
  // The addresses are compared before locking: passing the provider's own map would copy it onto
  // itself.
  if (&params == &params_) return;
  std::lock_guard lock(mutex_);
  params_ = params;
}

void BasePartnerParamsProvider::SaveParams() {
  LOG_DEBUG("");
  std::lock_guard lock(mutex_);
  // This runs outside the try, so a data folder that cannot be found reaches the caller.
  const auto path = GetParamsFilePath();
  try {
    if (!FilesystemHelper::MakeFolderWithoutLinks(path.parent_path(), GetProgramDataDir())) {
      throw std::runtime_error("settings folder refused");
    }
    // A std::map becomes a JSON object with keys in byte order, e.g. {"cmp":"x","src":"EMPTLM"}.
    const std::string text = nlohmann::json(params_).dump();
    LOG_DEBUG("params={}", text);
    // Whole or not at all: a failed write must never leave the store empty, or the next run
    // would lose the partner.
    ReplaceFileContent(path, text);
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
  // emplace never overwrites, so {"src":""} keeps its empty value and gains the other five rows.
  for (auto& [key, value] : GetDefaultParams()) params.emplace(key, value);
}

}  // namespace ModulesCommon
