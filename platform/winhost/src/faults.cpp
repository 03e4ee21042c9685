/*
 * Fault injection and call recording for tests, shared between processes through the host
 * database. InjectFault, ClearFaults and ListFaults manage rules in the faults table, and hooked
 * operations call TakeFault with their name and target. Within one transaction TakeFault may log
 * the call to recorded_calls, then picks the oldest matching rule. It either counts down that
 * rule's skip, or returns its code and counts down its uses. A rule may also hold the caller
 * forever, or pause it in paused_calls until ReleasePausedCalls or ClearFaults lets it go.
 */
#include "winhost/faults.h"

#include <unistd.h>

#include <thread>

#include "schema.h"
#include "table-changes.h"
#include "winhost/text.h"

namespace winhost {
namespace {

// Folding through the wide form makes stored and looked-up targets compare without regard to case.
std::string Folded(const std::string& text) { return ToUtf8(FoldCase(FromUtf8(text))); }

// A paused call waits here, in its own process, until a test marks it released.
void WaitUntilReleased(std::int64_t paused_id) {
  // Polls every 5 ms; a row that is gone counts as released too. The row is deleted afterwards, so
  // paused_calls holds only calls still waiting.
  auto& db = HostDatabase();
  for (;;) {
    auto st = db.Prepare("SELECT released FROM paused_calls WHERE id = ?");
    st.Bind(1, paused_id);
    if (!st.Step() || st.Int(0) != 0) break;
    st.Reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  db.Prepare("DELETE FROM paused_calls WHERE id = ?").Bind(1, paused_id).Run();
}

// A record rule matches an exact folded target or, with a NULL target, any target; op '*' matches
// every operation. Unlike fault rules it takes no pattern.
bool RecordRuleMeets(Database& db, const std::string& operation, const std::string& folded) {
  auto& st = db.Cached(
      "SELECT 1 FROM faults WHERE record = 1 AND (op = ?1 OR op = '*') AND (target IS NULL OR target = ?2) LIMIT 1");
  st.Bind(1, operation).Bind(2, folded);
  const bool found = st.Step();
  st.Reset();
  return found;
}

void Record(Database& db, const std::string& operation, const std::string& target, const CallDetail& detail) {
  auto st = db.Prepare("INSERT INTO recorded_calls(op, target, access, disposition, pid) VALUES(?, ?, ?, ?, ?)");
  st.Bind(1, operation).Bind(2, target);
  // access and disposition are optional: an absent one is stored as NULL, which RecordedCalls
  // reads back as nullopt.
  for (const auto& [column, value] : {std::pair{3, detail.access}, std::pair{4, detail.disposition}}) {
    if (value) {
      st.Bind(column, static_cast<std::int64_t>(*value));
    } else {
      st.BindNull(column);
    }
  }
  st.Bind(5, static_cast<std::int64_t>(::getpid())).Run();
}

}  // namespace

// The target is folded before it is stored, so TakeFault's folded comparison and GLOB match it;
// `times` goes to the remaining column.
void InjectFault(const FaultRule& rule) {
  auto st = HostDatabase().Prepare(
      "INSERT INTO faults(op, target, code, remaining, skip, hold, pause, record, pattern) "
      "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)");
  st.Bind(1, rule.operation);
  if (rule.target) {
    st.Bind(2, Folded(*rule.target));
  } else {
    st.BindNull(2);
  }
  st.Bind(3, rule.code).Bind(4, static_cast<std::int64_t>(rule.times)).Bind(5, static_cast<std::int64_t>(rule.skip));
  st.Bind(6, static_cast<std::int64_t>(rule.hold ? 1 : 0)).Bind(7, static_cast<std::int64_t>(rule.pause ? 1 : 0));
  st.Bind(8, static_cast<std::int64_t>(rule.record ? 1 : 0)).Bind(9, static_cast<std::int64_t>(rule.pattern ? 1 : 0));
  st.Run();
  NoteTablesChanged();
}

void ClearFaults() {
  // Releasing every paused call as well keeps no caller waiting on a rule that no longer exists.
  HostDatabase().Exec("DELETE FROM faults; UPDATE paused_calls SET released = 1;");
  NoteTablesChanged();
}

void ClearFaults(const std::string& operation) {
  auto& db = HostDatabase();
  db.Prepare("DELETE FROM faults WHERE op = ?").Bind(1, operation).Run();
  NoteTablesChanged();
  ReleasePausedCalls(operation);
}

std::vector<FaultRule> ListFaults() {
  std::vector<FaultRule> rules;
  auto st = HostDatabase().Prepare(
      "SELECT op, target, code, remaining, skip, hold, pause, record, pattern FROM faults ORDER BY id");
  while (st.Step()) {
    FaultRule rule;
    rule.operation = st.Text(0);
    if (!st.IsNull(1)) rule.target = st.Text(1);
    rule.code = st.Int(2);
    rule.times = static_cast<int>(st.Int(3));
    rule.skip = static_cast<int>(st.Int(4));
    rule.hold = st.Int(5) != 0;
    rule.pause = st.Int(6) != 0;
    rule.record = st.Int(7) != 0;
    rule.pattern = st.Int(8) != 0;
    rules.push_back(std::move(rule));
  }
  return rules;
}

std::vector<RecordedCall> RecordedCalls() {
  std::vector<RecordedCall> calls;
  auto st = HostDatabase().Prepare("SELECT op, target, access, disposition, pid FROM recorded_calls ORDER BY seq");
  while (st.Step()) {
    RecordedCall call{.operation = st.Text(0), .target = st.Text(1), .process_id = static_cast<int>(st.Int(4))};
    if (!st.IsNull(2)) call.detail.access = static_cast<std::uint32_t>(st.Int(2));
    if (!st.IsNull(3)) call.detail.disposition = static_cast<std::uint32_t>(st.Int(3));
    calls.push_back(std::move(call));
  }
  return calls;
}

void ClearRecordedCalls() { HostDatabase().Exec("DELETE FROM recorded_calls;"); }

// Polls every 5 ms for an unreleased paused call of `operation`, and of `target` when one is
// given. The table is checked at least once, so a zero limit still finds a call already paused.
bool WaitForPausedCall(const std::string& operation, std::chrono::milliseconds limit,
                       const std::optional<std::string>& target) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto& db = HostDatabase();
  for (;;) {
    auto st = db.Prepare("SELECT 1 FROM paused_calls WHERE op = ?1 AND released = 0 AND (?2 IS NULL OR target = ?2)");
    st.Bind(1, operation);
    if (target) {
      st.Bind(2, Folded(*target));
    } else {
      st.BindNull(2);
    }
    if (st.Step()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void ReleasePausedCalls(const std::string& operation) {
  HostDatabase().Prepare("UPDATE paused_calls SET released = 1 WHERE op = ?").Bind(1, operation).Run();
}

std::optional<std::int64_t> TakeFault(const std::string& operation, const std::string& target,
                                      const CallDetail& detail) {
  // Cheap checks first: most calls meet no rule at all.
  if (!AnyFaultRules()) return std::nullopt;
  auto& db = HostDatabase();
  {
    // Unless a rule names this operation or a wildcard record rule exists, the call goes on
    // untouched, without opening a transaction.
    auto& any = db.Cached("SELECT 1 FROM faults WHERE op = ? OR (op = '*' AND record = 1) LIMIT 1");
    any.Bind(1, operation);
    const bool found = any.Step();
    any.Reset();
    if (!found) return std::nullopt;
  }
  const std::string folded = Folded(target);
  // The transaction makes the pick and the count-down of a rule one step, so two processes cannot
  // both consume a rule's last use.
  Transaction tx(db);
  if (RecordRuleMeets(db, operation, folded)) Record(db, operation, target, detail);
  auto st = db.Prepare(
      "SELECT id, code, remaining, skip, hold, pause FROM faults WHERE op = ?1 AND record = 0 "
      "AND (target IS NULL OR target = ?2 OR (pattern = 1 AND ?2 GLOB target)) ORDER BY id LIMIT 1");
  st.Bind(1, operation).Bind(2, folded);
  if (!st.Step()) {
    st.Reset();
    tx.Commit();
    return std::nullopt;
  }
  auto id = st.Int(0);
  auto code = st.Int(1);
  auto remaining = st.Int(2);
  auto skip = st.Int(3);
  const bool hold = st.Int(4) != 0;
  const bool pause = st.Int(5) != 0;
  st.Reset();
  std::optional<std::int64_t> result;
  // A rule with skip 2 lets two calls through and faults from the third. remaining 1 deletes the
  // rule after this fault; larger values count down; 0 or less never changes, so such a rule
  // faults every time.
  if (skip > 0) {
    db.Prepare("UPDATE faults SET skip = skip - 1 WHERE id = ?").Bind(1, id).Run();
  } else {
    result = code;
    if (remaining == 1) {
      db.Prepare("DELETE FROM faults WHERE id = ?").Bind(1, id).Run();
    } else if (remaining > 1) {
      db.Prepare("UPDATE faults SET remaining = remaining - 1 WHERE id = ?").Bind(1, id).Run();
    }
  }
  std::int64_t paused_id = 0;
  // Only a call that actually faults is paused; its row is inserted before the commit, together
  // with the count-down.
  if (result && pause) {
    db.Prepare("INSERT INTO paused_calls(op, target, pid) VALUES(?, ?, ?)")
        .Bind(1, operation)
        .Bind(2, folded)
        .Bind(3, static_cast<std::int64_t>(::getpid()))
        .Run();
    paused_id = db.LastInsertId();
  }
  tx.Commit();
  NoteTablesChanged();
  // hold wins over pause: the process sleeps in pause() and never returns from here.
  if (result && hold) {
    for (;;) ::pause();  // only a kill ends it
  }
  // A paused call, once released, returns nullopt and so runs normally instead of failing with the
  // rule's code.
  if (paused_id != 0) {
    WaitUntilReleased(paused_id);
    return std::nullopt;
  }
  return result;
}

}  // namespace winhost
