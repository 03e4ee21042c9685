#pragma once
// Subcommands of the host tool. Each takes the words after its name and returns the exit code.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace winhost::tool {

using Arguments = std::vector<std::string>;

struct Command {
  std::string name;
  std::string usage;
  std::function<int(const Arguments&)> run;
};

// Throws std::invalid_argument with the usage when the words do not fit.
void Expect(bool condition, const std::string& usage);

// Every command of the tool, in the order registered.
std::vector<Command>& AllCommands();

// A static CommandGroup in a tool source file adds that file's commands.
struct CommandGroup {
  explicit CommandGroup(std::vector<Command> commands);
};

// Sections of "show": each facility adds one that prints its part of the host.
using ShowSection = std::function<void()>;
std::vector<std::pair<int, ShowSection>>& ShowSections();
struct ShowSectionRegistration {
  ShowSectionRegistration(int order, ShowSection section);
};

// Sections of "show --json": each facility adds its part of the dump under its own name.
using JsonSection = std::function<nlohmann::json()>;
std::vector<std::pair<std::string, JsonSection>>& JsonSections();
struct JsonSectionRegistration {
  JsonSectionRegistration(std::string name, JsonSection section);
};

// The host's own files in the root (its database, mutex marks, test records), no part of the machine.
bool IsHostBookkeeping(const std::filesystem::path& relative);

// "show --json": the whole machine as one JSON document on standard output.
int ShowJson();
}  // namespace winhost::tool
