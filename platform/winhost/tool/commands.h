#pragma once
// Subcommands of the host tool. Each takes the words after its name and returns the exit code.
#include <functional>
#include <string>
#include <vector>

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
}  // namespace winhost::tool
