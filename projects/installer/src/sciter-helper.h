#pragma once
// Unpacks the page engine from the program's resources into a folder and loads it.
#include <filesystem>

#include "winhost/types.h"

namespace SciterHelper {

// Creates `temp_dir` as a new private folder, unpacks "sciter.dll" from the resource
// "sciter.zip" there and loads it; installs its function table for the process. Null, with the
// failure logged, when anything fails; "sciter.zip" never stays behind.
winhost::HMODULE InitSciter(const std::filesystem::path& temp_dir);

}  // namespace SciterHelper
