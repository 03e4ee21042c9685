#pragma once
// Paths in log lines and messages.
#include <filesystem>
#include <string>

#include "common_helpers/text.h"

namespace FilesystemHelper {

inline std::string Utf8(const std::filesystem::path& path) { return WStringToString(PathToWString(path)); }

}  // namespace FilesystemHelper
