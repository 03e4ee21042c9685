#pragma once
// Failure injection: a rule makes a host operation fail with a given code. Rules live in the
// host database, so every process on the root obeys them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace winhost {

struct FaultRule {
  std::string operation;               // e.g. "RegSetValueExW", "SHGetFolderPathW"
  std::optional<std::string> target;   // compared without regard to case; none matches any target
  std::int64_t code = 0;               // Win32 code or HRESULT to answer with
  int times = -1;                      // how many times it fires; -1 for ever
  int skip = 0;                        // matching calls let through before it fires
  // Instead of failing, a firing call waits: the calling process stays at that exact point until
  // it is killed (a test ends a program there) or ReleaseHeldCalls lets it go on as if no rule had
  // matched (a test acts while the program waits there). `code` is then unused.
  bool hold = false;
};

void InjectFault(const FaultRule& rule);
void ClearFaults();
// Every call held now, in any process of the root, goes on.
void ReleaseHeldCalls();
// The rules still in force, oldest first, with the firings and skips they have left.
std::vector<FaultRule> ListFaults();

// Called by host operations: the code of the first matching rule, consuming one firing. A held
// call has its firing consumed (so ListFaults shows it was reached) before it blocks.
std::optional<std::int64_t> TakeFault(const std::string& operation, const std::string& target = {});

}  // namespace winhost
