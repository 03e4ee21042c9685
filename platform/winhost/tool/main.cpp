// winhost: sets up, inspects and "reboots" a simulated Windows host root.
#include <cstdlib>
#include <iostream>
#include <stdexcept>

#include "commands.h"
#include "winhost/host-root.h"

namespace {

int Usage(const std::vector<winhost::tool::Command>& commands) {
  std::cerr << "usage: winhost [--root DIR] COMMAND ...\n(the root defaults to $WINHOST_ROOT)\ncommands:\n";
  for (const auto& command : commands) std::cerr << "  " << command.usage << "\n";
  return 2;
}

}  // namespace

namespace winhost::tool {

std::vector<Command>& AllCommands() {
  static std::vector<Command> commands;
  return commands;
}

CommandGroup::CommandGroup(std::vector<Command> commands) {
  for (auto& command : commands) AllCommands().push_back(std::move(command));
}

std::vector<std::pair<int, ShowSection>>& ShowSections() {
  static std::vector<std::pair<int, ShowSection>> sections;
  return sections;
}

ShowSectionRegistration::ShowSectionRegistration(int order, ShowSection section) {
  ShowSections().emplace_back(order, std::move(section));
}

}  // namespace winhost::tool

int main(int argc, char** argv) {
  const auto& commands = winhost::tool::AllCommands();
  winhost::tool::Arguments words(argv + 1, argv + argc);
  if (words.size() >= 2 && words[0] == "--root") {
    ::setenv(winhost::kRootVariable, words[1].c_str(), 1);
    words.erase(words.begin(), words.begin() + 2);
  }
  if (words.empty()) return Usage(commands);
  for (const auto& command : commands) {
    if (command.name != words[0]) continue;
    try {
      return command.run(winhost::tool::Arguments(words.begin() + 1, words.end()));
    } catch (const std::invalid_argument& e) {
      std::cerr << "usage: winhost " << e.what() << "\n";
      return 2;
    } catch (const std::exception& e) {
      std::cerr << "winhost: " << e.what() << "\n";
      return 1;
    }
  }
  return Usage(commands);
}
