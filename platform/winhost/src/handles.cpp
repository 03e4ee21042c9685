/*
 * Keeps one process-wide table from numeric handle values to shared objects, guarded by a single
 * mutex. RegisterHandle adds an object under a fresh value, LookupHandle returns a shared
 * reference or null, and CloseHandle removes the entry.
 */
#include "winhost/handles.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "winhost/errors.h"

namespace winhost {
namespace {

std::mutex table_mutex;
std::unordered_map<std::uintptr_t, std::shared_ptr<HandleObject>>& Table() {
  // Allocated once and never deleted, so the table stays usable during static destruction.
  static auto* table = new std::unordered_map<std::uintptr_t, std::shared_ptr<HandleObject>>();
  return *table;
}
std::uintptr_t next_handle = 0x100;

}  // namespace

HANDLE RegisterHandle(std::shared_ptr<HandleObject> object) {
  std::lock_guard lock(table_mutex);
  // Values grow by 4 from 0x100, so the first handle is 0x104.
  next_handle += 4;
  Table()[next_handle] = std::move(object);
  return reinterpret_cast<HANDLE>(next_handle);
}

std::shared_ptr<HandleObject> LookupHandle(HANDLE handle) {
  std::lock_guard lock(table_mutex);
  auto it = Table().find(reinterpret_cast<std::uintptr_t>(handle));
  return it == Table().end() ? nullptr : it->second;
}

BOOL CloseHandle(HANDLE handle) {
  std::shared_ptr<HandleObject> object;  // destroyed outside the lock
  {
    std::lock_guard lock(table_mutex);
    auto it = Table().find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == Table().end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    object = std::move(it->second);
    Table().erase(it);
  }
  return TRUE;
}

}  // namespace winhost
