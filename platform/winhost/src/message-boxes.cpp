/*
 * Shows message boxes by recording them in the shared host database for another process to answer.
 * MessageBoxW inserts a row and polls every 10 ms until an answer is stored, then deletes the row
 * and returns that answer. GetHostMessageBoxes lists the open boxes and AnswerHostMessageBox
 * stores one answer. Each of those two first drops, inside a transaction, the boxes whose owning
 * process is gone. Only MB_OK boxes and IDOK answers are accepted.
 */
#include "winhost/message-boxes.h"

#include <unistd.h>

#include <chrono>
#include <thread>

#include "last-error.h"
#include "process-start.h"
#include "schema.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/text.h"
#include "winhost/windows-and-messages.h"

namespace winhost {
namespace {

// `answer` stays null while the box is open; the owner takes the answer and drops the row.
const char* const kMessageBoxSchema = R"sql(
    CREATE TABLE IF NOT EXISTS message_boxes(id INTEGER PRIMARY KEY AUTOINCREMENT, owner_pid INTEGER NOT NULL,
                                             owner_started INTEGER NOT NULL, text TEXT NOT NULL,
                                             caption TEXT NOT NULL, type INTEGER NOT NULL, answer INTEGER);
  )sql";

// The low four bits of the type select the buttons.
constexpr UINT kButtonsMask = 0xF;

Database& MessageBoxDatabase() {
  auto& db = HostDatabase();
  db.EnsureSchema("message_boxes", kMessageBoxSchema);
  return db;
}

// Boxes whose owner has ended are gone, as Windows closes them with the process.
void DropBoxesOfEndedOwners(Database& db) {
  std::vector<std::int64_t> ended;
  {
    auto st = db.Prepare("SELECT id, owner_pid, owner_started FROM message_boxes");
    while (st.Step()) {
      // A process is known by its pid plus its start ticks, so a reused pid with a different start
      // time counts as ended.
      if (ProcessStartTicks(st.Int(1)) != st.Int(2)) ended.push_back(st.Int(0));
    }
  }
  // Ids are collected first and deleted only after the SELECT has finished stepping.
  for (auto id : ended) db.Prepare("DELETE FROM message_boxes WHERE id = ?").Bind(1, id).Run();
}

}  // namespace

int MessageBoxW(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type) {
  // Failures return 0, since Fail gives FALSE, with the last error set.
  if (auto code = TakeFault("MessageBoxW", ToUtf8(caption))) return Fail(static_cast<DWORD>(*code));
  if ((type & kButtonsMask) != MB_OK) return Fail(ERROR_INVALID_PARAMETER);
  if (owner && !IsWindow(owner)) return Fail(ERROR_INVALID_WINDOW_HANDLE);
  auto& db = MessageBoxDatabase();
  db.Prepare("INSERT INTO message_boxes(owner_pid, owner_started, text, caption, type) VALUES(?, ?, ?, ?, ?)")
      .Bind(1, static_cast<std::int64_t>(::getpid()))
      .Bind(2, OwnStartTicks())
      .Bind(3, ToUtf8(text))
      .Bind(4, ToUtf8(caption))
      .Bind(5, static_cast<std::int64_t>(type))
      .Run();
  const auto id = db.LastInsertId();
  // There is no timeout: the call returns only once some answer is stored for this row.
  while (true) {
    auto st = db.Prepare("SELECT answer FROM message_boxes WHERE id = ? AND answer IS NOT NULL");
    st.Bind(1, id);
    if (st.Step()) {
      const auto answer = static_cast<int>(st.Int(0));
      // The statement is reset before the DELETE so it no longer holds its read.
      st.Reset();
      db.Prepare("DELETE FROM message_boxes WHERE id = ?").Bind(1, id).Run();
      return answer;
    }
    st.Reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::vector<HostMessageBox> GetHostMessageBoxes() {
  auto& db = MessageBoxDatabase();
  Transaction tx(db);
  DropBoxesOfEndedOwners(db);
  std::vector<HostMessageBox> boxes;
  {
    auto st = db.Prepare(
        "SELECT id, owner_pid, text, caption, type FROM message_boxes WHERE answer IS NULL ORDER BY id");
    while (st.Step()) {
      boxes.push_back({st.Int(0), static_cast<DWORD>(st.Int(1)), FromUtf8(st.Text(2)), FromUtf8(st.Text(3)),
                       static_cast<UINT>(st.Int(4))});
    }
  }
  tx.Commit();
  return boxes;
}

BOOL AnswerHostMessageBox(std::int64_t id, int button) {
  if (button != IDOK) return Fail(ERROR_INVALID_PARAMETER);
  auto& db = MessageBoxDatabase();
  Transaction tx(db);
  DropBoxesOfEndedOwners(db);
  db.Prepare("UPDATE message_boxes SET answer = ? WHERE id = ? AND answer IS NULL")
      .Bind(1, static_cast<std::int64_t>(button))
      .Bind(2, id)
      .Run();
  // Changes is 1 only for an open box with this id; an unknown, dropped or already answered id
  // gives ERROR_INVALID_WINDOW_HANDLE.
  const bool answered = db.Changes() == 1;
  tx.Commit();
  return answered ? TRUE : Fail(ERROR_INVALID_WINDOW_HANDLE);
}

}  // namespace winhost
