// Links a standard user can plant in folders the elevated setup program later deletes or copies into.
#include <stdexcept>

#include "common_helpers/text.h"
#include "scenarios/machine-builders.h"
#include "seed-helpers.h"
#include "winhost/links.h"

namespace Scenarios {
namespace fs = std::filesystem;

PlantedLink PlantJunction(const fs::path& link, const fs::path& target) {
  Seed::File(target / "kept.txt", "not the setup program's\n");
  fs::remove_all(link);
  fs::create_directories(link.parent_path());
  if (!winhost::CreateJunctionW(PathToWString(link), PathToWString(target))) {
    throw std::runtime_error("cannot plant a junction at " + link.string());
  }
  return {link, target};
}

}  // namespace Scenarios
