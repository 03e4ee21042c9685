#pragma once
// Symbolic links and junctions (reparse points) in folders a standard user can write to: code
// running elevated must neither delete nor write through one.
#include <filesystem>
#include <optional>

namespace FilesystemHelper {

// True when the entry at `path` itself is a link or junction (whatever it leads to, if anything).
bool IsReparsePoint(const std::filesystem::path& path);

// The first folder on the way to `path` (below its volume root, `path` itself not counted) that
// is a link or junction, or cannot be checked; nothing when every existing one is a plain folder.
// A folder that does not exist ends the search: nothing below it can be a link either.
std::optional<std::filesystem::path> FindReparsePointAbove(const std::filesystem::path& path);

}  // namespace FilesystemHelper
