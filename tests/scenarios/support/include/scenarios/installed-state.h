#pragma once
// Readers of what a setup run left on the machine, for scenario checks: shell links as an
// independent reader sees them, registry keys of a `winhost show --json` dump, and the programs
// the run started.
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace Scenarios {

// What `lnkinfo` finds in a .lnk file: "Local path", "Working directory", "Command line
// arguments" (absent when the link has none). Empty when it cannot read the file.
std::map<std::string, std::string> ReadShellLink(const std::filesystem::path& link);

// The values of a registry key of the dump ({"name": {"type", "data"}}, the default value as
// "@"), null when the key is missing. `view` is "64-bit view", "32-bit view" or "users"; a `key`
// beginning with "\" matches the end of a key name (per-user keys carry the user's SID).
nlohmann::json RegistryKey(const nlohmann::json& dump, const std::string& view, const std::string& key);

// The arguments (after the program) of every start of the program named `file_name` recorded by
// the current host root, oldest first.
std::vector<std::vector<std::string>> ProgramStarts(const std::string& file_name);

// Waits until no process of the current host root runs from a file named `file_name` (a program
// the run left running, such as the setup program's temporary copy); false on time-out.
bool WaitForProgramsToEnd(const std::string& file_name, std::chrono::milliseconds timeout);

}  // namespace Scenarios
