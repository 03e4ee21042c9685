/*
 * Keeps top-level windows and their posted message queues in two tables of the shared host
 * database, so every process sees the same windows. A window belongs to the process id and start
 * ticks that created it, and every lookup goes through LiveWindow, which removes a window and its
 * messages once that owner has ended. Only the owner may change a window, through ChangeOwnWindow.
 * Any process may post to a live window, but PeekMessageW reads only queues of the calling
 * process's own windows. Handles are the table's autoincrement row ids converted to HWND.
 */
#include "winhost/windows-and-messages.h"

#include <unistd.h>

#include <chrono>
#include <thread>

#include "last-error.h"
#include "process-start.h"
#include "schema.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/text.h"

namespace winhost {
namespace {

const char* const kWindowSchema = R"sql(
    CREATE TABLE IF NOT EXISTS windows(handle INTEGER PRIMARY KEY AUTOINCREMENT, owner_pid INTEGER NOT NULL,
                                       owner_started INTEGER NOT NULL, title TEXT NOT NULL, icon INTEGER,
                                       visible INTEGER NOT NULL DEFAULT 0);
    CREATE TABLE IF NOT EXISTS window_messages(seq INTEGER PRIMARY KEY AUTOINCREMENT, handle INTEGER NOT NULL,
                                               message INTEGER NOT NULL, wparam INTEGER NOT NULL,
                                               lparam INTEGER NOT NULL);
  )sql";

Database& WindowDatabase() {
  auto& db = HostDatabase();
  // Every entry point comes through here, so both tables exist before any statement runs.
  db.EnsureSchema("windows", kWindowSchema);
  return db;
}

// own is true only when the window belongs to this very process instance, with both pid and start
// ticks matching.
struct WindowRow {
  std::int64_t owner_pid = 0;
  bool own = false;
};

// The window's row when its owner is alive. A dead owner's window is removed on the way,
// as Windows destroys a process's windows when it ends.
std::optional<WindowRow> LiveWindow(Database& db, std::int64_t handle) {
  auto st = db.Prepare("SELECT owner_pid, owner_started FROM windows WHERE handle = ?");
  st.Bind(1, handle);
  if (!st.Step()) return std::nullopt;
  // Start ticks guard against pid reuse: a new process that gets an old owner's pid does not count
  // as the owner.
  WindowRow row{st.Int(0), st.Int(0) == ::getpid() && st.Int(1) == OwnStartTicks()};
  // Own windows skip this check. Another owner counts as alive only while its process still
  // reports the stored start ticks; otherwise the window's rows are deleted.
  if (!row.own && ProcessStartTicks(row.owner_pid) != st.Int(1)) {
    // The select is reset before the deletes run on the same database.
    st.Reset();
    db.Prepare("DELETE FROM window_messages WHERE handle = ?").Bind(1, handle).Run();
    db.Prepare("DELETE FROM windows WHERE handle = ?").Bind(1, handle).Run();
    return std::nullopt;
  }
  return row;
}

// Runs `change` on the caller's own live window inside one transaction.
template <typename Change>
BOOL ChangeOwnWindow(HWND window, Change change) {
  auto& db = WindowDatabase();
  Transaction tx(db);
  auto row = LiveWindow(db, WindowHandleValue(window));
  if (!row) {
    // Committed even for a missing window, so the removal of a dead owner's rows in LiveWindow is
    // kept.
    tx.Commit();
    return Fail(ERROR_INVALID_WINDOW_HANDLE);
  }
  // A caller that is not the owner gets ERROR_ACCESS_DENIED, and change never runs.
  if (!row->own) return Fail(ERROR_ACCESS_DENIED);
  BOOL result = change(db, WindowHandleValue(window));
  tx.Commit();
  return result;
}

}  // namespace

// SQLite AUTOINCREMENT ids start at 1, so a null HWND (value 0) never names a window.
std::int64_t WindowHandleValue(HWND window) { return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(window)); }

HWND WindowHandleFromValue(std::int64_t value) { return reinterpret_cast<HWND>(static_cast<std::intptr_t>(value)); }

HWND CreateHostWindow(const std::wstring& title) {
  // The fault target is the title, so a test can fail the creation of one window; new windows
  // start hidden and with no icon.
  if (auto code = TakeFault("CreateWindowExW", ToUtf8(title))) {
    SetLastError(static_cast<DWORD>(*code));
    return nullptr;
  }
  auto& db = WindowDatabase();
  db.Prepare("INSERT INTO windows(owner_pid, owner_started, title) VALUES(?, ?, ?)")
      .Bind(1, static_cast<std::int64_t>(::getpid()))
      .Bind(2, OwnStartTicks())
      .Bind(3, ToUtf8(title))
      .Run();
  return WindowHandleFromValue(db.LastInsertId());
}

BOOL IsWindow(HWND window) {
  auto& db = WindowDatabase();
  Transaction tx(db);
  bool live = LiveWindow(db, WindowHandleValue(window)).has_value();
  tx.Commit();
  return live ? TRUE : FALSE;
}

BOOL SetWindowTextW(HWND window, const wchar_t* title) {
  return ChangeOwnWindow(window, [&](Database& db, std::int64_t handle) {
    // A null title is stored as the empty string.
    db.Prepare("UPDATE windows SET title = ? WHERE handle = ?").Bind(1, ToUtf8(title ? title : L"")).Bind(2, handle).Run();
    return TRUE;
  });
}

BOOL SetWindowIcon(HWND window, int icon_resource) {
  return ChangeOwnWindow(window, [&](Database& db, std::int64_t handle) {
    db.Prepare("UPDATE windows SET icon = ? WHERE handle = ?").Bind(1, static_cast<std::int64_t>(icon_resource)).Bind(2, handle).Run();
    return TRUE;
  });
}

BOOL ShowWindow(HWND window, int command) {
  BOOL was_visible = FALSE;
  BOOL result = ChangeOwnWindow(window, [&](Database& db, std::int64_t handle) {
    auto st = db.Prepare("SELECT visible FROM windows WHERE handle = ?");
    st.Bind(1, handle);
    was_visible = st.Step() && st.Int(0) != 0 ? TRUE : FALSE;
    st.Reset();
    // Every command other than SW_HIDE makes the window visible.
    db.Prepare("UPDATE windows SET visible = ? WHERE handle = ?")
        .Bind(1, static_cast<std::int64_t>(command == SW_HIDE ? 0 : 1))
        .Bind(2, handle)
        .Run();
    return TRUE;
  });
  // ShowWindow answers the earlier visibility, not success; an error leaves the last error set.
  return result ? was_visible : FALSE;
}

BOOL DestroyWindow(HWND window) {
  return ChangeOwnWindow(window, [](Database& db, std::int64_t handle) {
    db.Prepare("DELETE FROM window_messages WHERE handle = ?").Bind(1, handle).Run();
    db.Prepare("DELETE FROM windows WHERE handle = ?").Bind(1, handle).Run();
    return TRUE;
  });
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  const auto handle = WindowHandleValue(window);
  // Unlike the calls that change a window, posting needs no ownership: any process may queue a
  // message to any live window.
  if (auto code = TakeFault("PostMessageW", std::to_string(handle))) return Fail(static_cast<DWORD>(*code));
  auto& db = WindowDatabase();
  Transaction tx(db);
  if (!LiveWindow(db, handle)) {
    tx.Commit();
    return Fail(ERROR_INVALID_WINDOW_HANDLE);
  }
  db.Prepare("INSERT INTO window_messages(handle, message, wparam, lparam) VALUES(?, ?, ?, ?)")
      .Bind(1, handle)
      .Bind(2, static_cast<std::int64_t>(message))
      .Bind(3, static_cast<std::int64_t>(wparam))
      .Bind(4, static_cast<std::int64_t>(lparam))
      .Run();
  tx.Commit();
  return TRUE;
}

BOOL PeekMessageW(MSG* message, HWND window, UINT filter_min, UINT filter_max, UINT remove) {
  if (!message) return Fail(ERROR_INVALID_PARAMETER);
  // With both bounds at 0, every message number matches; otherwise the range is inclusive, so
  // bounds 0x100 and 0x108 take both ends.
  const bool any_number = filter_min == 0 && filter_max == 0;
  auto& db = WindowDatabase();
  Transaction tx(db);
  // Only windows of this process instance are searched, and a window argument of 0 takes all of
  // them; the lowest seq comes first, giving first-in, first-out order.
  auto st = db.Prepare(
      "SELECT m.seq, m.handle, m.message, m.wparam, m.lparam FROM window_messages m JOIN windows w "
      "ON w.handle = m.handle WHERE w.owner_pid = ? AND w.owner_started = ? AND (? = 0 OR m.handle = ?) "
      "AND (? OR m.message BETWEEN ? AND ?) ORDER BY m.seq LIMIT 1");
  st.Bind(1, static_cast<std::int64_t>(::getpid()))
      .Bind(2, OwnStartTicks())
      .Bind(3, WindowHandleValue(window))
      .Bind(4, WindowHandleValue(window))
      .Bind(5, static_cast<std::int64_t>(any_number ? 1 : 0))
      .Bind(6, static_cast<std::int64_t>(filter_min))
      .Bind(7, static_cast<std::int64_t>(filter_max));
  // An empty queue returns FALSE without setting a last error.
  if (!st.Step()) return FALSE;
  const auto seq = st.Int(0);
  message->hwnd = WindowHandleFromValue(st.Int(1));
  message->message = static_cast<UINT>(st.Int(2));
  message->wParam = static_cast<WPARAM>(st.Int(3));
  message->lParam = static_cast<LPARAM>(st.Int(4));
  st.Reset();
  // Without PM_REMOVE the message stays queued, and the next peek returns it again.
  if (remove & PM_REMOVE) db.Prepare("DELETE FROM window_messages WHERE seq = ?").Bind(1, seq).Run();
  tx.Commit();
  return TRUE;
}

BOOL WaitForWindowMessage(MSG* message, HWND window, DWORD milliseconds) {
  // Polls every 10 ms and always removes what it finds; a timeout of 0 still checks once.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (true) {
    if (PeekMessageW(message, window, 0, 0, PM_REMOVE)) return TRUE;
    if (std::chrono::steady_clock::now() >= deadline) return FALSE;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::vector<HostWindow> GetHostWindows() {
  auto& db = WindowDatabase();
  Transaction tx(db);
  std::vector<std::int64_t> handles;
  {
    auto st = db.Prepare("SELECT handle FROM windows ORDER BY handle");
    while (st.Step()) handles.push_back(st.Int(0));
  }
  std::vector<HostWindow> windows;
  for (auto handle : handles) {
    if (!LiveWindow(db, handle)) continue;
    auto st = db.Prepare(
        "SELECT owner_pid, title, icon, visible, (SELECT COUNT(*) FROM window_messages m WHERE m.handle = w.handle) "
        "FROM windows w WHERE handle = ?");
    st.Bind(1, handle);
    // Skips a window whose row disappeared between the two queries.
    if (!st.Step()) continue;
    HostWindow window;
    window.handle = WindowHandleFromValue(handle);
    window.owner_pid = static_cast<DWORD>(st.Int(0));
    window.title = FromUtf8(st.Text(1));
    // A window that was never given an icon leaves icon unset.
    if (!st.IsNull(2)) window.icon = static_cast<int>(st.Int(2));
    window.visible = st.Int(3) != 0;
    window.queued_messages = static_cast<std::size_t>(st.Int(4));
    windows.push_back(std::move(window));
  }
  tx.Commit();
  return windows;
}

}  // namespace winhost
