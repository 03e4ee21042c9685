/*
 * Keeps a 64-bit change counter in the file host.changes under the host root. The file is mapped
 * shared, so increments by any process are seen by all of them. Each thread caches its counter
 * pointer, keyed by the root's generation, and its answers about the fault and locked-path tables,
 * keyed by the counter value and the root generation. The database is queried again only when one
 * of those keys changes.
 */
#include "table-changes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "schema.h"
#include "winhost/host-root.h"

namespace winhost {
namespace {

std::mutex counters_mutex;

// The counter of the current host root, mapped once per root for the process's life.
std::uint64_t* MappedCounter() {
  // Mappings are kept per root path and never unmapped. A failure leaves the map entry null, so
  // the next call tries again.
  const std::string root = HostRoot().string();
  std::lock_guard lock(counters_mutex);
  static auto* counters = new std::map<std::string, std::uint64_t*>();
  auto& counter = (*counters)[root];
  if (!counter) {
    const int fd = ::open((root + "/host.changes").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    void* mapped = nullptr;
    // The file is first sized to 8 bytes, so the mapping does not extend past its end.
    if (::ftruncate(fd, sizeof(std::uint64_t)) == 0) {
      mapped = ::mmap(nullptr, sizeof(std::uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    ::close(fd);
    if (mapped == MAP_FAILED || !mapped) return nullptr;
    counter = static_cast<std::uint64_t*>(mapped);
  }
  return counter;
}

std::uint64_t* Counter() {
  thread_local std::uint64_t root = 0;  // the root's generation
  thread_local std::uint64_t* counter = nullptr;
  // The counter is fetched again when the root generation changes, and on every call while it is
  // still null.
  if (const auto now = HostRootGeneration(); !counter || root != now) {
    counter = MappedCounter();
    root = now;
  }
  return counter;
}

struct TablesSeen {
  std::uint64_t root = 0;  // the root's generation
  std::uint64_t generation = 0;
  // Both flags default to true, so when the query returns no row, callers act as if rows exist and
  // consult the database.
  bool any_faults = true;
  bool any_locks = true;
};

TablesSeen LookAtTables() {
  TablesSeen seen;
  auto& st = HostDatabase().Cached("SELECT EXISTS(SELECT 1 FROM faults), EXISTS(SELECT 1 FROM locked_paths)");
  if (st.Step()) {
    seen.any_faults = st.Int(0) != 0;
    seen.any_locks = st.Int(1) != 0;
  }
  st.Reset();
  return seen;
}

TablesSeen CurrentTables() {
  const auto generation = TablesGeneration();
  // Without a readable counter there is nothing to key a cache on, so every call queries the
  // database.
  if (!generation) return LookAtTables();
  thread_local TablesSeen cached;
  thread_local bool valid = false;
  const auto root = HostRootGeneration();
  if (!valid || cached.generation != *generation || cached.root != root) {
    cached = LookAtTables();
    cached.generation = *generation;  // read before the look: a change meanwhile is seen next time
    cached.root = root;
    valid = true;
  }
  return cached;
}

}  // namespace

bool AnyFaultRules() { return CurrentTables().any_faults; }
bool AnyLockedPaths() { return CurrentTables().any_locks; }

std::optional<std::uint64_t> TablesGeneration() {
  std::uint64_t* counter = Counter();
  if (!counter) return std::nullopt;
  // atomic_ref makes the read and the increment atomic on the shared word, so concurrent bumps
  // from several threads or processes are not lost.
  return std::atomic_ref<std::uint64_t>(*counter).load();
}

void NoteTablesChanged() {
  if (std::uint64_t* counter = Counter()) std::atomic_ref<std::uint64_t>(*counter).fetch_add(1);
}

}  // namespace winhost
