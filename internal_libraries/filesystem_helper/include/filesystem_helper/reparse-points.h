#pragma once
// Symbolic links and junctions (reparse points) in folders a standard user can write to: code
// running elevated must neither delete nor write through one.
#include <filesystem>
#include <optional>

namespace FilesystemHelper {

// True when the entry at `path` itself is a link or junction (whatever it leads to, if anything).
bool IsReparsePoint(const std::filesystem::path& path);

// A folder on the way to a path that the caller cannot trust: what it looks for (a link, a
// folder another user may change), or one that could not be read (`read_error`), which is
// neither and is told apart.
struct FolderOnTheWay {
  std::filesystem::path path;
  unsigned long read_error = 0;
  bool IsUnreadable() const { return read_error != 0; }
};

// The first folder on the way to `path` (below its volume root, `path` itself not counted) that
// is a link or junction, or cannot be checked; nothing when every existing one is a plain folder.
// A folder that does not exist ends the search: nothing below it can be a link either.
std::optional<FolderOnTheWay> CheckFoldersAbove(const std::filesystem::path& path);
// The same, `path` itself counted.
std::optional<FolderOnTheWay> CheckFoldersAtOrAbove(const std::filesystem::path& path);
// CheckFoldersAbove's folder, for code that refuses either answer alike.
std::optional<std::filesystem::path> FindReparsePointAbove(const std::filesystem::path& path);

// As FindReparsePointAbove, `path` itself counted (one whose attributes could not be read
// included): for a folder that is scanned or written into, or a file that is read.
std::optional<std::filesystem::path> FindReparsePointAtOrAbove(const std::filesystem::path& path);

// Removes the entry itself, as `attributes` (from GetFileAttributesW) describe it: an empty folder
// or a link to a folder with RemoveDirectoryW, anything else with DeleteFileW; a link goes as the
// link. False with the last error set when it stays.
bool RemoveEntryItself(const std::filesystem::path& path, unsigned long attributes);

// Makes `folder` a real folder reached without links, for code that writes there elevated:
// missing folders below `base` are made; a link or junction met below `base` is removed as
// the link (never followed) and a real folder made in its place, each logged. Refused (logged,
// false) when a link lies at or above `base`, when `base` is not an existing folder (it is never
// made here), when `folder` does not lie below `base`, or when a folder cannot be made.
bool MakeFolderWithoutLinks(const std::filesystem::path& folder, const std::filesystem::path& base);

}  // namespace FilesystemHelper
