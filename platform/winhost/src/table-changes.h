#pragma once
// A counter in the host root that every process bumps after it changes a table that file calls
// consult on each entry (the fault rules, the locked paths), so that a walk of thousands of
// entries asks the database only when something changed since its last look.
#include <cstdint>
#include <optional>

namespace winhost {

// The counter's value now; nullopt when it cannot be read (then always ask the database).
std::optional<std::uint64_t> TablesGeneration();
// Called after a change to those tables has been committed.
void NoteTablesChanged();

// Whether any fault rule, any locked path exists: asked of the database once per change.
bool AnyFaultRules();
bool AnyLockedPaths();

}  // namespace winhost
