#pragma once
// Settings files written whole and put in place in one step, so that a failure or a kill at any
// moment leaves the old file or the new one, never a part of either.
#include <filesystem>
#include <string>

// Writes `content` into "<name>.<uuid>.tmp" beside `path` and replaces `path` with it. Leftovers
// of earlier writes that were killed before the replacement are removed first. Throws
// std::system_error when the new file cannot be written or put in place (`path` is then as it was).
void ReplaceFileContent(const std::filesystem::path& path, const std::string& content);
