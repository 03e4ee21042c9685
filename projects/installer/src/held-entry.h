#pragma once
// What keeps a stopped securing from moving or removing an entry: a folder cannot be renamed while
// any program holds something below it open, so the person is told of the file itself.
#include <filesystem>
#include <optional>

// The entry at or below `entry` that another program holds open, the deepest (a file before the
// folder holding it); nothing when none is found.
std::optional<std::filesystem::path> FindDeepestHeldEntry(const std::filesystem::path& entry);
