#pragma once
// Base address of the builds host: an HTTPS origin, no path, no trailing "/".
#include <string>

#include "brand/dev-mode.h"
#include "brand/hosts.h"
#include "logging/logging.h"

struct BuildsDownloadUrl {
  static std::string Get() {
    LOG_DEBUG("");
    return std::string(IsDevMode() ? BrandHosts::kBuildsStaging : BrandHosts::kBuilds);
  }
};
