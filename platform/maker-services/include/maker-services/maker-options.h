#pragma once
// Options of the stand-in for the product's own maker hosts: every origin the product knows
// answers here, and the update answer names downloads on the build host.
#include <string>
#include <vector>

#include "maker-services/server.h"

namespace MakerServices {

// Host names of every maker origin (without scheme).
std::vector<std::string> MakerHostNames();

Options MakerOptions();

}  // namespace MakerServices
