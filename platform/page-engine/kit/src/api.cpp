/*
 * Holds the installed table in an atomic, so a pointer stored on one thread is read whole on
 * another.
 */
#include "sciter/api.h"

#include <atomic>

namespace sciter {
namespace {
std::atomic<const SciterFunctionTable*> installed{nullptr};
}

void set_api(const SciterFunctionTable* table) { installed.store(table); }
const SciterFunctionTable* api() { return installed.load(); }

}  // namespace sciter
