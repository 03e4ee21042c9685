#pragma once
// Test support: whole-file reads and writes, and the arguments the host tool's probe recorded.
#include <filesystem>
#include <string>
#include <vector>

namespace winhost::testing {

// The file's bytes; empty when it cannot be read.
std::string ReadTextFile(const std::filesystem::path& path);
// Writes the bytes, creating missing parent folders.
void WriteTextFile(const std::filesystem::path& path, const std::string& text);

// The arguments that `winhost probe args FILE` wrote (NUL-separated). With `wait`, waits up to
// five seconds for the file of a program started without waiting for it.
std::vector<std::string> ReadProbeArguments(const std::filesystem::path& file, bool wait = false);

}  // namespace winhost::testing
