/*
 * Builds the default server options from the brand's host list, with each origin stripped of its
 * scheme to a bare host name and the builds origin used as the downloads origin.
 */
#include "maker-services/maker-options.h"

#include "brand/hosts.h"

namespace MakerServices {

std::vector<std::string> MakerHostNames() {
  std::vector<std::string> names;
  for (auto origin : BrandHosts::kAll) {
    if (auto scheme = origin.find("://"); scheme != std::string_view::npos) origin.remove_prefix(scheme + 3);
    names.emplace_back(origin);
  }
  return names;
}

Options MakerOptions() {
  Options options;
  options.hosts = MakerHostNames();
  options.downloads_origin = std::string(BrandHosts::kBuilds);
  return options;
}

}  // namespace MakerServices
