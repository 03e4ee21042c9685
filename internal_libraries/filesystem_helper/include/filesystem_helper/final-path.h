#pragma once
// Where a folder really is, as Windows resolves it through a handle: a folder reached through a
// link or junction lies where it leads, whatever its text says.
#include <filesystem>
#include <optional>

namespace FilesystemHelper {

// The final path of `path` (every link and junction on the way resolved), read through a handle
// on it; for a path not all there, that of the deepest folder on it that is, with the names after
// it. Nothing when nothing on the path can be opened.
std::optional<std::filesystem::path> FinalPath(const std::filesystem::path& path);

// Whether `path` is `folder` or lies in it, by its text (as Windows compares paths) or by where
// both really are.
bool IsSameOrInsideFolder(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace FilesystemHelper
