#pragma once
// Test support: whole-file reads and writes, and the arguments the host tool's probe recorded.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace winhost::testing {

// The file's bytes; empty when it cannot be read.
std::string ReadTextFile(const std::filesystem::path& path);
// The file's bytes from `offset` on; empty when it cannot be read.
std::string ReadFileFrom(const std::filesystem::path& path, std::uintmax_t offset);
// Writes the bytes, creating missing parent folders.
void WriteTextFile(const std::filesystem::path& path, const std::string& text);

// A file of `size` bytes, a hole but for `tail` at its end (large files that take no disk), and
// the last `size` bytes of a file (empty when it cannot be read).
void WriteSparseFile(const std::filesystem::path& path, std::uint64_t size, const std::string& tail);
std::string ReadFileTail(const std::filesystem::path& path, std::size_t size);

// Everything below `folder`, links not followed: relative path -> "folder", "link <target>" or the
// file's bytes. Equal snapshots: nothing was added, removed or changed.
std::map<std::string, std::string> SnapshotTree(const std::filesystem::path& folder);

}  // namespace winhost::testing
