// "fault add|list|clear": failure injection on a root, obeyed by every process that uses it.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "commands.h"
#include "winhost/faults.h"

namespace winhost::tool {
namespace {

// Usage text for every fault subcommand. Expect prints all of it for any shape error, whichever
// subcommand was given.
constexpr const char* kFaultUsage =
    "fault add OPERATION CODE [--target TARGET] [--count N] [--skip N]   (CODE a Win32 code or an HRESULT as 0x...;\n"
    "         it fires N times (default: always) after letting SKIP matching calls through)\n"
    "       fault pause OPERATION [TARGET] [--count N] [--skip N]   (the call waits for \"fault release\";\n"
    "         N calls, default 1)\n"
    "       fault hold OPERATION [TARGET] [--count N] [--skip N]   (the call never returns: the process is\n"
    "         killed there; the rule is gone from the list once a call is held)\n"
    "       fault wait-paused OPERATION [TARGET] [--timeout SECONDS]   (exit 0 once a call waits, 1 if none\n"
    "         within the time, default 60)\n"
    "       fault release OPERATION   (the waiting calls go on)\n"
    "       fault record [OPERATION] [TARGET]   (each call it meets is written down and goes on; every\n"
    "         operation without OPERATION or with *)\n"
    "       fault calls [--forget]   (the calls written down, oldest first: operation, target, access or -,\n"
    "         disposition or -, process id; --forget empties the list)\n"
    "       fault list   (operation, target or *, code or hold or pause or record, firings left or always,\n"
    "         skips left)\n"
    "       fault clear   (every rule; waiting calls go on)";

// A Win32 code, a negative number, or an HRESULT written as 0x8007....; HRESULTs are stored as
// the negative 32-bit value the host's own calls use.
std::int64_t Code(const std::string& text) {
  // A leading minus is parsed as signed; anything else is parsed as unsigned so values up to
  // 0xFFFFFFFF fit. Base 0 accepts decimal, 0x hexadecimal and leading-zero octal.
  const bool negative = !text.empty() && text[0] == '-';
  std::int64_t value = 0;
  try {
    std::size_t used = 0;
    value = negative ? std::stoll(text, &used, 0) : static_cast<std::int64_t>(std::stoull(text, &used, 0));
    // Trailing text, or a value below INT32_MIN or above 0xFFFFFFFF, is turned into the same
    // out_of_range as a parse failure, so one message covers every case. For example, "12x" fails
    // because only two characters were used.
    if (used != text.size() || value < INT32_MIN || value > 0xFFFFFFFFll) used = 0;
    if (used == 0) throw std::out_of_range(text);
  } catch (const std::logic_error&) {
    BadArgument("CODE must be a Win32 code or an HRESULT as 0x..., not \"" + text + "\"");
  }
  // Values above INT32_MAX are reinterpreted as signed 32-bit values, so 0x80000000 becomes
  // -2147483648.
  if (value > 0x7FFFFFFF) value = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
  return value;
}

std::string CodeText(std::int64_t code) {
  // Negative codes print as eight hex digits, the form Code accepts: -2147483648 shows as
  // 0x80000000 and -5 as 0xFFFFFFFB.
  if (code >= 0) return std::to_string(code);
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(static_cast<std::uint32_t>(code)));
  return text;
}

int Add(const Arguments& words) {
  // words[0] is "add", followed by OPERATION and CODE, then name/value pairs, so the word count
  // must be odd.
  Expect(words.size() >= 3 && words.size() % 2 == 1, kFaultUsage);
  FaultRule rule{.operation = words[1], .code = Code(words[2])};
  for (std::size_t i = 3; i < words.size(); i += 2) {
    if (words[i] == "--target") {
      rule.target = words[i + 1];
    } else if (words[i] == "--count") {
      // --count must be at least 1. Without it, times keeps FaultRule's default.
      rule.times = static_cast<int>(ParseNumber(words[i + 1], "--count", INT32_MAX, 1));
    } else if (words[i] == "--skip") {
      rule.skip = static_cast<int>(ParseNumber(words[i + 1], "--skip", INT32_MAX));
    } else {
      // An unknown option name is a usage error; a repeated option keeps its last value.
      Expect(false, kFaultUsage);
    }
  }
  InjectFault(rule);
  return kExitDone;
}

// The words after OPERATION: an optional TARGET, then "--name value" options.
struct Options {
  std::optional<std::string> target;
  std::vector<std::pair<std::string, std::string>> named;
};

Options ParseOptions(const Arguments& words, std::size_t first) {
  Options options;
  std::size_t i = first;
  // The first word after OPERATION is taken as a target only when it does not start with "--", so
  // a target can never begin with "--".
  if (i < words.size() && words[i].rfind("--", 0) != 0) options.target = words[i++];
  for (; i < words.size(); i += 2) {
    // Each remaining word must be a "--" name followed by a value; a name left without a value is
    // a usage error.
    Expect(i + 1 < words.size() && words[i].rfind("--", 0) == 0, kFaultUsage);
    options.named.emplace_back(words[i], words[i + 1]);
  }
  return options;
}

// "pause", or "hold": the call then never returns (a test kills the process at that exact point).
int Pause(const Arguments& words) {
  Expect(words.size() >= 2, kFaultUsage);
  const Options options = ParseOptions(words, 2);
  const bool hold = words[0] == "hold";
  // Hold and pause exclude each other, and by default one matching call is caught.
  FaultRule rule{.operation = words[1], .target = options.target, .times = 1, .hold = hold, .pause = !hold};
  for (const auto& [name, value] : options.named) {
    if (name == "--count") {
      rule.times = static_cast<int>(ParseNumber(value, "--count", INT32_MAX, 1));
    } else {
      // Any option besides --count and --skip, such as --timeout, is refused here.
      Expect(name == "--skip", kFaultUsage);
      rule.skip = static_cast<int>(ParseNumber(value, "--skip", INT32_MAX));
    }
  }
  InjectFault(rule);
  return kExitDone;
}

int Record(const Arguments& words) {
  // At most OPERATION and TARGET may follow "record"; "record" alone is allowed.
  Expect(words.size() <= 3, kFaultUsage);
  // Without OPERATION, the rule records every operation under "*".
  FaultRule rule{.operation = words.size() > 1 ? words[1] : "*", .record = true};
  if (words.size() > 2) rule.target = words[2];
  InjectFault(rule);
  return kExitDone;
}

std::string Flags(const std::optional<std::uint32_t>& value) {
  if (!value) return "-";
  char text[16];
  // Access and disposition flags print in hexadecimal, or "-" when the recorded call had none.
  std::snprintf(text, sizeof text, "0x%X", *value);
  return text;
}

int Calls(const Arguments& words) {
  // --forget empties the list without printing it.
  Expect(words.size() == 1 || (words.size() == 2 && words[1] == "--forget"), kFaultUsage);
  if (words.size() == 2) {
    ClearRecordedCalls();
    return kExitDone;
  }
  for (const auto& call : RecordedCalls()) {
    std::cout << call.operation << "\t" << call.target << "\t" << Flags(call.detail.access) << "\t"
              << Flags(call.detail.disposition) << "\t" << call.process_id << "\n";
  }
  return kExitDone;
}

int WaitPaused(const Arguments& words) {
  Expect(words.size() >= 2, kFaultUsage);
  const Options options = ParseOptions(words, 2);
  unsigned long long seconds = 60;
  for (const auto& [name, value] : options.named) {
    Expect(name == "--timeout", kFaultUsage);
    // The timeout runs from 0 to 3600 seconds; if --timeout is repeated, the last value counts.
    seconds = ParseNumber(value, "--timeout", 3600);
  }
  // A target after OPERATION limits the wait to calls on that target. Running out of time exits 1.
  if (!WaitForPausedCall(words[1], std::chrono::seconds(seconds), options.target)) {
    return Failed("no call of " + words[1] + " waited within " + std::to_string(seconds) + " s");
  }
  return kExitDone;
}

int Fault(const Arguments& words) {
  Expect(!words.empty(), kFaultUsage);
  if (words[0] == "add") return Add(words);
  if (words[0] == "pause" || words[0] == "hold") return Pause(words);
  if (words[0] == "wait-paused") return WaitPaused(words);
  if (words[0] == "record") return Record(words);
  if (words[0] == "calls") return Calls(words);
  if (words[0] == "release") {
    // "release" must name exactly one operation.
    Expect(words.size() == 2, kFaultUsage);
    ReleasePausedCalls(words[1]);
    return kExitDone;
  }
  // The remaining subcommands take no further words, so "list x", "clear x" or an unknown
  // subcommand with extra words is a usage error.
  Expect(words.size() == 1, kFaultUsage);
  if (words[0] == "clear") {
    ClearFaults();
    return 0;
  }
  Expect(words[0] == "list", kFaultUsage);
  for (const auto& rule : ListFaults()) {
    // The kind column prefers record, then hold, then pause, and otherwise shows the code. A
    // negative firing count prints as "always".
    std::cout << rule.operation << "\t" << rule.target.value_or("*") << "\t" << (rule.record ? "record" : rule.hold ? "hold" : rule.pause ? "pause" : CodeText(rule.code)) << "\t"
              << (rule.times < 0 ? std::string("always") : std::to_string(rule.times)) << "\t" << rule.skip << "\n";
  }
  return 0;
}

// One "fault" command is registered, and it dispatches on its first word.
const CommandGroup fault_commands({{"fault", kFaultUsage, Fault}});

}  // namespace
}  // namespace winhost::tool
