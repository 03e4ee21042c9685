/*
 * Fills the map from one source: the own store file, the text another program's file gave, or
 * nothing. It then adds the defaults, so any failure leaves only the defaults. Only an unreadable
 * folder on the store's path sets store_unread_, and that later blocks SaveParams.
 */
#include "modules_common/filesystem-partner-params-provider.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "filesystem_helper/reparse-points.h"
#include "logging/logging.h"

namespace ModulesCommon {

FilesystemPartnerParamsProvider::FilesystemPartnerParamsProvider(const std::optional<ParamsFileText>& other_file) {
  LOG_DEBUG("other_file={}", other_file.has_value());
  if (!other_file) {
    LoadOwnStore();
  } else if (other_file->text) {
    Parse(*other_file->text);
  } else {
    LOG_DEBUG("partner params file does not exist");
  }
  // This runs after every branch, so a missing, refused or unparsable file still yields the six
  // default rows.
  AddMissingDefaults(params_);
}

void FilesystemPartnerParamsProvider::LoadOwnStore() {
  const auto path = GetParamsFilePath();
  LOG_DEBUG("file_path={}", path.string());
  std::error_code error;  // an error while testing counts as "does not exist"
  // An empty result means no link was found. A set result names either a folder that could not be
  // checked or a link.
  if (const auto above = FilesystemHelper::CheckFoldersAtOrAbove(path); above && above->IsUnreadable()) {
    // Not known to be a link, nor to be the product's: the defaults apply, and the store stays.
    store_unread_ = true;
    LOG_ERROR("partner params can't be read: a folder on the way can't be checked. file_path={}. folder={}. error={}",
              path.string(), above->path.string(), above->read_error);
  } else if (above) {
    // The store reached through a link is not the product's: the defaults apply.
    LOG_ERROR("refused to read partner params through a link. file_path={}. link={}", path.string(),
              above->path.string());
  } else if (std::filesystem::exists(path, error)) {
    // Binary mode passes the bytes to the JSON parser unchanged.
    std::ifstream in(path, std::ios::binary);
    if (in) {
      Parse(std::string(std::istreambuf_iterator<char>(in), {}));
    } else {
      LOG_ERROR("failed to read partner params from file. error={}", "failed to open " + path.string());
    }
  } else {
    LOG_DEBUG("partner params file does not exist");
  }
}

void FilesystemPartnerParamsProvider::SaveParams() {
  // Only LoadOwnStore sets this flag, so a provider built from other_file always writes.
  if (store_unread_) {
    LOG_ERROR("refused to write partner params that could not be read. file_path={}", GetParamsFilePath().string());
    return;
  }
  BasePartnerParamsProvider::SaveParams();
}

void FilesystemPartnerParamsProvider::Parse(const std::string& text) {
  try {
    // This throws for text that is not an object, or for one non-string value, as in
    // {"src":"a","n":1}.
    params_ = nlohmann::json::parse(text).get<PartnerParams>();
  } catch (const std::exception& e) {
    // Leaves the map empty whatever it held, so the constructor ends with just the defaults.
    params_.clear();
    LOG_ERROR("failed to read partner params from file. error={}", e.what());
  }
}

}  // namespace ModulesCommon
