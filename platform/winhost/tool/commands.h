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

std::vector<Command> CoreCommands();      // init, show, reboot, profile, lock
}  // namespace winhost::tool
