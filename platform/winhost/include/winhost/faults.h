#pragma once
// Failure injection: a rule makes a host operation fail with a given code. Rules live in the
// host database, so every process on the root obeys them.
#include <chrono>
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
  // Instead of failing, a firing call never returns: the calling process stays at that exact
  // point until it is killed (a test ends a program there). `code` is then unused.
  bool hold = false;
  // Instead of failing, a firing call waits until ReleasePausedCalls (or ClearFaults) lets it go
  // on, then does its work as if no rule were there. `code` is then unused.
  bool pause = false;
  // Instead of failing, every call it meets is written to the record of calls (RecordedCalls) and
  // goes on; `code`, `times` and `skip` are unused. Its operation "*" meets every operation.
  bool record = false;
  // The target is a pattern (SQLite's GLOB: "*" any run of characters, "[*]" a star itself), for
  // names a run makes of its own (a time, a process id, a new GUID).
  bool pattern = false;
};

// What a call asks for, beside its operation and target, as the record keeps it: an open's
// desired access and creation disposition, in the operation's own flags.
struct CallDetail {
  std::optional<std::uint32_t> access;
  std::optional<std::uint32_t> disposition;
};

// A call a record rule met, in the order the calls were made on the root.
struct RecordedCall {
  std::string operation;
  std::string target;  // as the call named it
  CallDetail detail;
  int process_id = 0;
};

void InjectFault(const FaultRule& rule);
// Also lets every paused call go on.
void ClearFaults();
// Drops the rules of one operation and lets its paused calls go on.
void ClearFaults(const std::string& operation);
// The rules still in force, oldest first, with the firings and skips they have left.
std::vector<FaultRule> ListFaults();

// The calls record rules met, oldest first; ClearRecordedCalls forgets them (ClearFaults does not).
std::vector<RecordedCall> RecordedCalls();
void ClearRecordedCalls();

// Called by host operations: the code of the first matching rule, consuming one firing. A held
// call has its firing consumed (so ListFaults shows it was reached) before it blocks.
// Blocks until some process waits at a paused call of `operation` (made on the target given, when
// one is), or `limit` has passed: whether one waits.
bool WaitForPausedCall(const std::string& operation, std::chrono::milliseconds limit,
                       const std::optional<std::string>& target = std::nullopt);
// Lets every call of `operation` waiting now go on. A rule still in force pauses later calls again.
void ReleasePausedCalls(const std::string& operation);

std::optional<std::int64_t> TakeFault(const std::string& operation, const std::string& target = {},
                                      const CallDetail& detail = {});

}  // namespace winhost
