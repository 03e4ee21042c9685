#pragma once
// Development mode: the marker "dev-mode" in the product's common folder selects the staging
// variants of the maker's services. Looked at once per process.
#include <filesystem>
#include <system_error>

#include "brand/folders.h"
#include "logging/logging.h"

inline bool IsDevMode() {
  // A throw leaves nothing kept, so the next call looks again.
  static const bool dev_mode = [] {
    std::error_code error;  // an error while testing counts as "does not exist"
    const bool exists = std::filesystem::exists(GetProgramDataDir() / "dev-mode", error);
    LOG_DEBUG("dev_mode={}", exists);
    return exists;
  }();
  return dev_mode;
}
