// winhost: sets up, inspects and "reboots" a simulated Windows host root.
#include <cstdlib>
#include <iostream>
#include <stdexcept>

#include "commands.h"
#include "winhost/host-root.h"

namespace {

std::vector<winhost::tool::Command> AllCommands() {
  std::vector<winhost::tool::Command> all;
  for (auto group : {winhost::tool::CoreCommands}) {
    for (auto& command : group()) all.push_back(std::move(command));
  }
  return all;
}

int Usage(const std::vector<winhost::tool::Command>& commands) {
  std::cerr << "usage: winhost [--root DIR] COMMAND ...\n(the root defaults to $WINHOST_ROOT)\ncommands:\n";
  for (const auto& command : commands) std::cerr << "  " << command.usage << "\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  auto commands = AllCommands();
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
