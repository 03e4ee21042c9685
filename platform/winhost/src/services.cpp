/*
 * Emulates the Service Control Manager calls over a services table kept in the host database.
 * OpenSCManagerW and OpenServiceW register small in-memory objects in the handle table. Each
 * object holds the requested access mask, and a service object also holds its stored name; later
 * calls look the object up by type and check that mask. Service state lives only in the table.
 * QueryServiceStatusEx reads it fresh, DeleteService removes a stopped service or marks a running
 * one, and SetServiceState removes a marked service once it is set to stopped. Each API call
 * checks Faulted after validating its handle and before checking access.
 */
#include "winhost/services.h"

#include <cstring>
#include <memory>

#include "last-error.h"
#include "schema.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/handles.h"
#include "winhost/text.h"

namespace winhost {
namespace {

// marked records a deletion requested while the service was not stopped; the row stays until the
// service stops.
const char* const kServicesSchema = R"sql(
    CREATE TABLE IF NOT EXISTS services(folded TEXT PRIMARY KEY, name TEXT NOT NULL, state INTEGER NOT NULL,
                                        marked INTEGER NOT NULL DEFAULT 0);
  )sql";

// Adds the services table on top of the core ones; every function here reaches the table through
// this.
Database& Db() {
  auto& db = HostDatabase();
  db.EnsureSchema("services", kServicesSchema);
  return db;
}

// Rows are keyed by the case-folded UTF-8 name, so "Spooler" and "SPOOLER" reach the same row,
// while the name column keeps the spelling first given.
std::string Fold(const std::wstring& name) { return ToUtf8(FoldCase(name)); }

struct ManagerObject : HandleObject {
  DWORD access = 0;
};

struct ServiceObject : HandleObject {
  std::wstring name;
  DWORD access = 0;
};

template <typename T>
SC_HANDLE NewScHandle(std::shared_ptr<T> object) {
  return reinterpret_cast<SC_HANDLE>(RegisterHandle(std::move(object)));
}

template <typename T>
std::shared_ptr<T> LookupScObject(SC_HANDLE handle) {
  return LookupHandleAs<T>(reinterpret_cast<HANDLE>(handle));
}

}  // namespace

SC_HANDLE OpenSCManagerW(const wchar_t* machine, const wchar_t*, DWORD access) {
  // Only the local machine is served: null and "" are accepted, and any other machine name fails.
  // The database name argument is ignored.
  if (machine && *machine) return Fail<SC_HANDLE>(ERROR_INVALID_PARAMETER, nullptr);
  if (Faulted("OpenSCManagerW")) return nullptr;
  auto manager = std::make_shared<ManagerObject>();
  manager->access = access;
  return NewScHandle(manager);
}

SC_HANDLE OpenServiceW(SC_HANDLE manager, const wchar_t* name, DWORD access) {
  if (!LookupScObject<ManagerObject>(manager)) return Fail<SC_HANDLE>(ERROR_INVALID_HANDLE, nullptr);
  if (!name) return Fail<SC_HANDLE>(ERROR_INVALID_PARAMETER, nullptr);
  if (Faulted("OpenServiceW", name)) return nullptr;
  auto record = FindService(name);
  if (!record) return Fail<SC_HANDLE>(ERROR_SERVICE_DOES_NOT_EXIST, nullptr);
  auto service = std::make_shared<ServiceObject>();
  // Keeps the name as registered, not as passed, so later lookups and fault targets use the stored
  // spelling.
  service->name = record->name;
  service->access = access;
  return NewScHandle(service);
}

BOOL QueryServiceStatusEx(SC_HANDLE handle, SC_STATUS_TYPE level, BYTE* buffer, DWORD size, DWORD* needed) {
  auto service = LookupScObject<ServiceObject>(handle);
  if (!service) return Fail(ERROR_INVALID_HANDLE, FALSE);
  if (level != SC_STATUS_PROCESS_INFO) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (Faulted("QueryServiceStatusEx", service->name)) return FALSE;
  // Access is checked against the mask requested at OpenServiceW, not against any rights stored
  // for the service.
  if (!(service->access & SERVICE_QUERY_STATUS)) return Fail(ERROR_ACCESS_DENIED, FALSE);
  // needed is set before the buffer check, so a caller probing with size 0 learns
  // sizeof(SERVICE_STATUS_PROCESS) and gets ERROR_INSUFFICIENT_BUFFER.
  if (needed) *needed = sizeof(SERVICE_STATUS_PROCESS);
  if (!buffer || size < sizeof(SERVICE_STATUS_PROCESS)) return Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
  // The service may have been deleted since it was opened; the handle stays usable, but the query
  // then fails with ERROR_SERVICE_DOES_NOT_EXIST.
  auto record = FindService(service->name);
  if (!record) return Fail(ERROR_SERVICE_DOES_NOT_EXIST, FALSE);
  SERVICE_STATUS_PROCESS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = record->state;
  std::memcpy(buffer, &status, sizeof status);
  return TRUE;
}

BOOL DeleteService(SC_HANDLE handle) {
  auto service = LookupScObject<ServiceObject>(handle);
  if (!service) return Fail(ERROR_INVALID_HANDLE, FALSE);
  if (Faulted("DeleteService", service->name)) return FALSE;
  if (!(service->access & DELETE)) return Fail(ERROR_ACCESS_DENIED, FALSE);
  auto& db = Db();
  // The state read and the delete or mark run in one transaction on the same connection.
  Transaction tx(db);
  auto st = db.Prepare("SELECT state, marked FROM services WHERE folded = ?");
  st.Bind(1, Fold(service->name));
  if (!st.Step()) return Fail(ERROR_SERVICE_DOES_NOT_EXIST, FALSE);
  auto state = st.Int(0);
  bool marked = st.Int(1) != 0;
  st.Reset();
  // Deleting a running service a second time fails with ERROR_SERVICE_MARKED_FOR_DELETE instead of
  // succeeding again.
  if (marked) return Fail(ERROR_SERVICE_MARKED_FOR_DELETE, FALSE);
  // A stopped service goes at once; any other is only marked, and SetServiceState removes it when
  // it is later set to SERVICE_STOPPED.
  if (state == SERVICE_STOPPED) {
    db.Prepare("DELETE FROM services WHERE folded = ?").Bind(1, Fold(service->name)).Run();
  } else {
    db.Prepare("UPDATE services SET marked = 1 WHERE folded = ?").Bind(1, Fold(service->name)).Run();
  }
  tx.Commit();
  return TRUE;
}

BOOL CloseServiceHandle(SC_HANDLE handle) {
  // Only manager and service handles are closed here; any other handle fails with
  // ERROR_INVALID_HANDLE and stays open.
  if (!LookupScObject<ManagerObject>(handle) && !LookupScObject<ServiceObject>(handle)) return Fail(ERROR_INVALID_HANDLE, FALSE);
  return CloseHandle(reinterpret_cast<HANDLE>(handle));
}

// Upsert: for an existing service only the state changes, so its stored spelling and marked flag
// stay as they were.
void AddService(const std::wstring& name, DWORD state) {
  Db().Prepare(
          "INSERT INTO services(folded, name, state) VALUES(?, ?, ?) "
          "ON CONFLICT(folded) DO UPDATE SET state = excluded.state")
      .Bind(1, Fold(name))
      .Bind(2, ToUtf8(name))
      .Bind(3, static_cast<std::int64_t>(state))
      .Run();
}

bool SetServiceState(const std::wstring& name, DWORD state) {
  auto& db = Db();
  Transaction tx(db);
  db.Prepare("UPDATE services SET state = ? WHERE folded = ?")
      .Bind(1, static_cast<std::int64_t>(state))
      .Bind(2, Fold(name))
      .Run();
  // Changes is read before the DELETE, so it counts only the UPDATE. A known service therefore
  // returns true even when stopping it removes its row.
  bool known = db.Changes() > 0;
  // A service marked for deletion goes once it has stopped.
  if (state == SERVICE_STOPPED) db.Prepare("DELETE FROM services WHERE folded = ? AND marked = 1").Bind(1, Fold(name)).Run();
  tx.Commit();
  return known;
}

std::optional<ServiceRecord> FindService(const std::wstring& name) {
  auto st = Db().Prepare("SELECT name, state, marked FROM services WHERE folded = ?");
  st.Bind(1, Fold(name));
  if (!st.Step()) return std::nullopt;
  // Marked services are still found, with marked set.
  return ServiceRecord{FromUtf8(st.Text(0)), static_cast<DWORD>(st.Int(1)), st.Int(2) != 0};
}

std::vector<ServiceRecord> ListServices() {
  std::vector<ServiceRecord> services;
  // Ordering by the folded key sorts names without regard to case.
  auto st = Db().Prepare("SELECT name, state, marked FROM services ORDER BY folded");
  while (st.Step()) services.push_back({FromUtf8(st.Text(0)), static_cast<DWORD>(st.Int(1)), st.Int(2) != 0});
  return services;
}

}  // namespace winhost
