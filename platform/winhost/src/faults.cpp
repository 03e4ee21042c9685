#include "winhost/faults.h"

#include <chrono>
#include <thread>

#include "schema.h"
#include "winhost/text.h"

namespace winhost {

void InjectFault(const FaultRule& rule) {
  auto st = HostDatabase().Prepare(
      "INSERT INTO faults(op, target, code, remaining, skip, hold) VALUES(?, ?, ?, ?, ?, ?)");
  st.Bind(1, rule.operation);
  if (rule.target) {
    st.Bind(2, ToUtf8(FoldCase(FromUtf8(*rule.target))));
  } else {
    st.BindNull(2);
  }
  st.Bind(3, rule.code).Bind(4, static_cast<std::int64_t>(rule.times)).Bind(5, static_cast<std::int64_t>(rule.skip));
  st.Bind(6, static_cast<std::int64_t>(rule.hold ? 1 : 0));
  st.Run();
}

void ClearFaults() { HostDatabase().Exec("DELETE FROM faults"); }

void ReleaseHeldCalls() { HostDatabase().Exec("DELETE FROM held_calls"); }

std::vector<FaultRule> ListFaults() {
  std::vector<FaultRule> rules;
  auto st = HostDatabase().Prepare("SELECT op, target, code, remaining, skip, hold FROM faults ORDER BY id");
  while (st.Step()) {
    FaultRule rule;
    rule.operation = st.Text(0);
    if (!st.IsNull(1)) rule.target = st.Text(1);
    rule.code = st.Int(2);
    rule.times = static_cast<int>(st.Int(3));
    rule.skip = static_cast<int>(st.Int(4));
    rule.hold = st.Int(5) != 0;
    rules.push_back(std::move(rule));
  }
  return rules;
}

std::optional<std::int64_t> TakeFault(const std::string& operation, const std::string& target) {
  auto& db = HostDatabase();
  // Cheap check first: most calls meet no rule at all.
  {
    auto any = db.Prepare("SELECT 1 FROM faults WHERE op = ? LIMIT 1");
    any.Bind(1, operation);
    if (!any.Step()) return std::nullopt;
  }
  Transaction tx(db);
  auto st = db.Prepare(
      "SELECT id, code, remaining, skip, hold FROM faults WHERE op = ? AND (target IS NULL OR target = ?) "
      "ORDER BY id LIMIT 1");
  st.Bind(1, operation).Bind(2, ToUtf8(FoldCase(FromUtf8(target))));
  if (!st.Step()) return std::nullopt;
  auto id = st.Int(0);
  auto code = st.Int(1);
  auto remaining = st.Int(2);
  auto skip = st.Int(3);
  const bool hold = st.Int(4) != 0;
  st.Reset();
  std::optional<std::int64_t> result;
  std::int64_t held_call = 0;
  if (skip > 0) {
    db.Prepare("UPDATE faults SET skip = skip - 1 WHERE id = ?").Bind(1, id).Run();
  } else {
    result = code;
    if (remaining == 1) {
      db.Prepare("DELETE FROM faults WHERE id = ?").Bind(1, id).Run();
    } else if (remaining > 1) {
      db.Prepare("UPDATE faults SET remaining = remaining - 1 WHERE id = ?").Bind(1, id).Run();
    }
    if (hold) {
      db.Prepare("INSERT INTO held_calls DEFAULT VALUES").Run();
      held_call = db.LastInsertId();
    }
  }
  tx.Commit();
  if (held_call != 0) {
    auto held = db.Prepare("SELECT 1 FROM held_calls WHERE id = ?");
    for (;;) {
      held.Bind(1, held_call);
      const bool waiting = held.Step();
      held.Reset();
      if (!waiting) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  return result;
}

}  // namespace winhost
