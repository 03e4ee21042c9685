// winhost: sets up, inspects and "reboots" a simulated Windows host root.
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>

#include "commands.h"
#include "winhost/errors.h"
#include "winhost/host-root.h"
#include "winhost/identity.h"
#include "winhost/profile.h"
#include "winhost/text.h"

namespace {

using winhost::tool::Command;
using winhost::tool::RootUse;

void PrintUsage(std::ostream& out) {
  out << "usage: winhost [--root DIR] [--as USER] COMMAND ...\n"
         "  DIR, the host root, holds the whole simulated machine; without --root, $WINHOST_ROOT names it.\n"
         "  --as USER: the command runs as that profile user's standard (not elevated) process.\n"
         "  Only \"init\" makes a root; every other command needs an existing one.\n"
         "exit codes: 0 done, 1 failed or missing, 2 wrong usage\n"
         "commands:\n";
  for (const auto& command : winhost::tool::AllCommands()) out << "  " << command.usage << "\n";
}

const Command* FindCommand(const std::string& name) {
  for (const auto& command : winhost::tool::AllCommands()) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

// 0 when the command may run on the root it was given; else the exit code, with the reason printed.
int CheckRoot(RootUse use) {
  if (use == RootUse::kNone) return winhost::tool::kExitDone;
  const char* value = std::getenv(winhost::kRootVariable);
  if (!value || !*value) {
    std::cerr << "winhost: no host root is set: give one with --root DIR or set " << winhost::kRootVariable
              << "=DIR (make a new one with: winhost --root DIR init)\n";
    return winhost::tool::kExitWrongUsage;
  }
  if (use == RootUse::kExisting && !winhost::IsHostRoot(value)) {
    std::cerr << "winhost: not a host root: " << std::filesystem::absolute(value).string()
              << " (make one with: winhost --root DIR init)\n";
    return winhost::tool::kExitFailed;
  }
  return winhost::tool::kExitDone;
}

int Run(const Command& command, const winhost::tool::Arguments& words) {
  try {
    return command.run(words);
  } catch (const winhost::tool::UsageError& e) {
    std::cerr << "usage: winhost " << e.what() << "\n";
    return winhost::tool::kExitWrongUsage;
  } catch (const std::invalid_argument& e) {
    std::cerr << "winhost: " << e.what() << "\n";
    return winhost::tool::kExitWrongUsage;
  } catch (const std::exception& e) {
    std::cerr << "winhost: " << e.what() << "\n";
    return winhost::tool::kExitFailed;
  }
}

}  // namespace

namespace winhost::tool {

void Expect(bool condition, const std::string& usage) {
  if (!condition) throw UsageError(usage);
}

void BadArgument(const std::string& reason) { throw std::invalid_argument(reason); }

int Failed(const std::string& message) {
  std::cerr << "winhost: " << message << "\n";
  return kExitFailed;
}

std::string DescribeCode(std::int64_t code) { return FormatMessage(code) + " (" + std::to_string(code) + ")"; }

unsigned long long ParseNumber(const std::string& text, const std::string& what, unsigned long long max,
                               unsigned long long min) {
  std::size_t used = 0;
  unsigned long long value = 0;
  bool fits = !text.empty() && text[0] != '-' && text[0] != '+' && !std::isspace(static_cast<unsigned char>(text[0]));
  try {
    if (fits) value = std::stoull(text, &used, 0);
  } catch (const std::logic_error&) {
    fits = false;
  }
  if (!fits || used != text.size() || value < min || value > max) {
    BadArgument(what + " must be a number from " + std::to_string(min) + " to " + std::to_string(max) + ", not \"" +
                text + "\"");
  }
  return value;
}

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
  winhost::tool::Arguments words(argv + 1, argv + argc);
  if (!words.empty() && words[0] == "--root") {
    if (words.size() < 2) {
      PrintUsage(std::cerr);
      return winhost::tool::kExitWrongUsage;
    }
    ::setenv(winhost::kRootVariable, words[1].c_str(), 1);
    words.erase(words.begin(), words.begin() + 2);
  }
  std::optional<std::string> standard_user;
  if (!words.empty() && words[0] == "--as") {
    if (words.size() < 2) {
      PrintUsage(std::cerr);
      return winhost::tool::kExitWrongUsage;
    }
    standard_user = words[1];
    words.erase(words.begin(), words.begin() + 2);
  }
  if (words.empty()) {
    PrintUsage(std::cerr);
    return winhost::tool::kExitWrongUsage;
  }
  if (words[0] == "--help" || words[0] == "help") {
    PrintUsage(std::cout);
    return winhost::tool::kExitDone;
  }
  const Command* command = FindCommand(words[0]);
  if (!command) {
    std::cerr << "winhost: unknown command \"" << words[0] << "\"\n";
    PrintUsage(std::cerr);
    return winhost::tool::kExitWrongUsage;
  }
  if (int refused = CheckRoot(command->root)) return refused;
  if (standard_user) {
    if (command->root != RootUse::kExisting || !winhost::FindUserAccount(winhost::FromUtf8(*standard_user))) {
      std::cerr << "winhost: --as needs a user of the host's profile (winhost user NAME SID), not \"" << *standard_user
                << "\"\n";
      return winhost::tool::kExitWrongUsage;
    }
    winhost::SetStandardUser(winhost::FromUtf8(*standard_user));
  }
  return Run(*command, winhost::tool::Arguments(words.begin() + 1, words.end()));
}
