/*
 * Stores host settings in the host database: a key/value profile table, with typed readers that
 * fall back to fixed defaults, plus user accounts and sessions. Each write to the profile calls
 * NoteTablesChanged, and the OS version is kept as one decimal text value per field. Adding a user
 * account also creates that user's profile folders under the host root.
 */
#include "winhost/profile.h"

#include <string>

#include "schema.h"
#include "table-changes.h"
#include "winhost/database.h"
#include "winhost/host-root.h"
#include "winhost/text.h"

namespace winhost {
namespace {

DWORD ToDword(const std::optional<std::string>& text, DWORD fallback) {
  // A missing or empty value gives the fallback, so an empty stored string reads as unset.
  if (!text || text->empty()) return fallback;
  try {
    // Base 0 reads "0x10" as 16 and a leading 0 as octal. Parsing stops at the first bad
    // character, so "12abc" gives 12. Text that cannot be parsed, or is out of range, gives the
    // fallback.
    return static_cast<DWORD>(std::stoul(*text, nullptr, 0));
  } catch (...) {
    return fallback;
  }
}

}  // namespace

std::optional<std::string> GetProfileValue(const std::string& key) {
  auto& db = HostDatabase();
  auto st = db.Prepare("SELECT value FROM profile WHERE key = ?");
  st.Bind(1, key);
  // An empty result is returned as a value, which differs from nullopt for a missing key.
  if (st.Step()) return st.Text(0);
  return std::nullopt;
}

void SetProfileValue(const std::string& key, const std::string& value) {
  auto& db = HostDatabase();
  db.Prepare("INSERT INTO profile(key, value) VALUES(?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value")
      .Bind(1, key)
      .Bind(2, value)
      .Run();
  // The change is noted even when the value stays the same.
  NoteTablesChanged();  // file calls keep what they read of the profile until a change
}

void RemoveProfileValue(const std::string& key) {
  HostDatabase().Prepare("DELETE FROM profile WHERE key = ?").Bind(1, key).Run();
  // The change is noted even when no row matched.
  NoteTablesChanged();
}

OsVersionInfo GetOsVersionInfo() {
  OsVersionInfo info;
  // Each field starts at the OsVersionInfo default and keeps it when its key is missing or cannot
  // be parsed.
  info.major = ToDword(GetProfileValue("os.major"), info.major);
  info.minor = ToDword(GetProfileValue("os.minor"), info.minor);
  info.build = ToDword(GetProfileValue("os.build"), info.build);
  info.platform_id = ToDword(GetProfileValue("os.platform_id"), info.platform_id);
  info.product_type = static_cast<BYTE>(ToDword(GetProfileValue("os.product_type"), info.product_type));
  info.suite_mask = static_cast<WORD>(ToDword(GetProfileValue("os.suite_mask"), info.suite_mask));
  // Any value that does not parse to 64 means 32-bit, so "32" gives false; a missing value gives
  // true.
  info.is_64bit = ToDword(GetProfileValue("os.bits"), 64) == 64;
  return info;
}

void SetOsVersionInfo(const OsVersionInfo& info) {
  // Each field is a separate upsert, and each one notes a change.
  SetProfileValue("os.major", std::to_string(info.major));
  SetProfileValue("os.minor", std::to_string(info.minor));
  SetProfileValue("os.build", std::to_string(info.build));
  SetProfileValue("os.platform_id", std::to_string(info.platform_id));
  SetProfileValue("os.product_type", std::to_string(info.product_type));
  SetProfileValue("os.suite_mask", std::to_string(info.suite_mask));
  SetProfileValue("os.bits", info.is_64bit ? "64" : "32");
}

// Each getter below uses a fixed default when the profile has no value for its key.
std::wstring GetProfileComputerName() { return FromUtf8(GetProfileValue("computer_name").value_or("PC1")); }
LCID GetProfileLcid() { return ToDword(GetProfileValue("lcid"), 0x0409); }
UINT GetProfileAnsiCodePage() { return ToDword(GetProfileValue("ansi_codepage"), 1252); }
std::wstring GetProcessAccountName() { return FromUtf8(GetProfileValue("process_user").value_or("bob")); }
DWORD GetProcessSessionId() { return ToDword(GetProfileValue("process_session"), 1); }

std::optional<UserAccount> FindUserAccount(const std::wstring& name) {
  auto& db = HostDatabase();
  // The lookup uses the case-folded name, so names that differ only in case find the same account.
  auto st = db.Prepare("SELECT name, sid, domain, elevation_type FROM users WHERE folded = ?");
  st.Bind(1, ToUtf8(FoldCase(name)));
  if (!st.Step()) return std::nullopt;
  return UserAccount{FromUtf8(st.Text(0)), FromUtf8(st.Text(1)), FromUtf8(st.Text(2)),
                     static_cast<DWORD>(st.Int(3))};
}

void AddUserAccount(const UserAccount& account) {
  auto& db = HostDatabase();
  // The upsert is keyed on the folded name, so adding a name that differs only in case replaces
  // the stored spelling and the other fields.
  db.Prepare(
        "INSERT INTO users(folded, name, sid, domain, elevation_type) VALUES(?, ?, ?, ?, ?) "
        "ON CONFLICT(folded) DO UPDATE SET name = excluded.name, sid = excluded.sid, "
        "domain = excluded.domain, elevation_type = excluded.elevation_type")
      .Bind(1, ToUtf8(FoldCase(account.name)))
      .Bind(2, ToUtf8(account.name))
      .Bind(3, ToUtf8(account.sid))
      .Bind(4, ToUtf8(account.domain))
      .Bind(5, static_cast<std::int64_t>(account.elevation_type))
      .Run();
  const std::filesystem::path home = ToPath(GetUserProfileFolder(account.name));
  // create_directories throws if a folder cannot be made; the account row is already written by
  // then.
  for (const char* sub : {"Desktop", "AppData/Roaming", "AppData/Local"}) {
    std::filesystem::create_directories(home / sub);
  }
}

std::vector<Session> GetSessions() {
  std::vector<Session> sessions;
  auto st = HostDatabase().Prepare("SELECT id, state, user FROM sessions ORDER BY id");
  while (st.Step()) {
    sessions.push_back({static_cast<DWORD>(st.Int(0)), static_cast<DWORD>(st.Int(1)), FromUtf8(st.Text(2))});
  }
  return sessions;
}

void SetSessions(const std::vector<Session>& sessions) {
  auto& db = HostDatabase();
  // The table is cleared and refilled in one transaction, so an empty vector removes all sessions.
  Transaction tx(db);
  db.Exec("DELETE FROM sessions");
  for (const auto& s : sessions) {
    db.Prepare("INSERT INTO sessions(id, state, user) VALUES(?, ?, ?)")
        .Bind(1, static_cast<std::int64_t>(s.id))
        .Bind(2, static_cast<std::int64_t>(s.state))
        .Bind(3, ToUtf8(s.user))
        .Run();
  }
  tx.Commit();
}

std::wstring GetUserProfileFolder(const std::wstring& name) {
  // The folder uses the name as given, without folding, so its case decides the path on Linux.
  return FromPath(HostRoot() / "Users" / ToUtf8(name));
}

}  // namespace winhost
