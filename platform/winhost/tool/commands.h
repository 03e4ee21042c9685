#pragma once
// Subcommands of the host tool. Each takes the words after its name and returns the exit code.
//
// Every command answers the same way: exit 0 when done; 1 when the thing asked for failed or is
// missing, with "winhost: " and what went wrong (and the Windows code where there is one) on
// standard error; 2 for wrong usage: "usage: winhost ..." for words that do not fit the command's
// shape (UsageError), "winhost: " and the reason for an argument of the right shape with a wrong
// value (std::invalid_argument).
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "winhost/types.h"

namespace winhost::tool {

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitWrongUsage = 2;

using Arguments = std::vector<std::string>;

// What a command needs of the host root.
enum class RootUse {
  kExisting,  // a root that `init` made; anything else is refused, naming the folder
  kNew,       // `init`: a root folder must be named; it need not exist
  kNone,      // works without a root (the probe program)
};

struct Command {
  std::string name;
  std::string usage;
  std::function<int(const Arguments&)> run;
  RootUse root = RootUse::kExisting;
};

// The words do not fit the command's shape; what() is the usage.
class UsageError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// Throws UsageError with the usage when the words do not fit.
void Expect(bool condition, const std::string& usage);

// An argument with a wrong value: throws std::invalid_argument with the reason.
[[noreturn]] void BadArgument(const std::string& reason);

// Prints "winhost: <message>" to standard error; returns kExitFailed.
int Failed(const std::string& message);

// The Windows text of a code and the code: "Access is denied. (5)".
std::string DescribeCode(std::int64_t code);

// A whole decimal (or 0x hexadecimal) number from `min` to `max`; otherwise BadArgument naming
// `what` ("REG_DWORD data must be a number from 0 to 4294967295, not \"x\"").
unsigned long long ParseNumber(const std::string& text, const std::string& what,
                               unsigned long long max = 0xFFFFFFFFull, unsigned long long min = 0);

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

// Another entry beside `entry` whose name differs from its only in letter case: the host's names
// are case-sensitive, Windows takes both for one name. Nothing when there is none.
std::optional<std::string> CaseTwinOf(const std::filesystem::path& entry);

// "show --json": the whole machine as one JSON document on standard output.
int ShowJson();
}  // namespace winhost::tool
