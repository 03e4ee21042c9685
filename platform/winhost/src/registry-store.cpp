/*
 * Keeps the registry in the host database. Each key is a row found by its case-folded path, with
 * its parent's folded path and the path in the case it was first created with. Values hang off a
 * key's folded path and are found by their folded name. Public calls take a KeyPath, join it with
 * backslashes and fold it, so lookups ignore case while listings return stored spellings.
 */
#include "registry-store.h"

#include "schema.h"
#include "winhost/database.h"
#include "winhost/text.h"

namespace winhost::registry {
namespace {

// Keys are rows keyed by their folded path; a sub-tree is the range path + '\' .. path + ']'
// (']' follows '\' in byte order), so tree operations use the primary key.
const char* const kRegistrySchema = R"sql(
    CREATE TABLE IF NOT EXISTS registry_keys(path TEXT PRIMARY KEY, parent TEXT NOT NULL, display TEXT NOT NULL);
    CREATE INDEX IF NOT EXISTS registry_keys_parent ON registry_keys(parent);
    CREATE TABLE IF NOT EXISTS registry_values(id INTEGER PRIMARY KEY AUTOINCREMENT, key TEXT NOT NULL,
                                               folded TEXT NOT NULL, name TEXT NOT NULL, type INTEGER NOT NULL,
                                               data BLOB, UNIQUE(key, folded));
    INSERT OR IGNORE INTO registry_keys(path, parent, display) VALUES
      ('HKLM', '', 'HKLM'), ('HKU', '', 'HKU'),
      ('HKLM\SOFTWARE', 'HKLM', 'HKLM\SOFTWARE'), ('HKLM\SYSTEM', 'HKLM', 'HKLM\SYSTEM'),
      ('HKLM\SOFTWARE\CLASSES', 'HKLM\SOFTWARE', 'HKLM\SOFTWARE\Classes'),
      ('HKLM\SOFTWARE\WOW6432NODE', 'HKLM\SOFTWARE', 'HKLM\SOFTWARE\WOW6432Node');
  )sql";

// The schema, with its seeded root keys, is ensured before every registry call.
Database& Db() {
  auto& db = HostDatabase();
  db.EnsureSchema("registry", kRegistrySchema);
  return db;
}

std::string Fold(const std::wstring& text) { return ToUtf8(FoldCase(text)); }

// Gives the last element of a backslash-joined display path, or the whole text when there is no
// backslash.
std::string LastElement(const std::string& display) {
  auto at = display.rfind('\\');
  return at == std::string::npos ? display : display.substr(at + 1);
}

bool KeyExistsIn(Database& db, const std::string& folded) {
  auto st = db.Prepare("SELECT 1 FROM registry_keys WHERE path = ?");
  st.Bind(1, folded);
  return st.Step();
}

}  // namespace

std::string DisplayPath(const KeyPath& path) {
  // An empty KeyPath gives an empty string.
  std::wstring joined;
  for (const auto& element : path) {
    if (!joined.empty()) joined += L'\\';
    joined += element;
  }
  return ToUtf8(joined);
}

std::string FoldedPath(const KeyPath& path) { return ToUtf8(FoldCase(FromUtf8(DisplayPath(path)))); }

bool KeyExists(const KeyPath& path) { return KeyExistsIn(Db(), FoldedPath(path)); }

bool CreateKey(const KeyPath& path) {
  auto& db = Db();
  Transaction tx(db);
  bool created = false;
  std::string parent_folded;
  std::string parent_display;
  for (const auto& element : path) {
    // Every prefix of the path is looked up in turn, so missing ancestors are created along the
    // way.
    std::string folded = parent_folded.empty() ? Fold(element) : parent_folded + "\\" + Fold(element);
    auto st = db.Prepare("SELECT display FROM registry_keys WHERE path = ?");
    st.Bind(1, folded);
    std::string display;
    if (st.Step()) {
      // An existing key keeps its stored display case, and new children build on that spelling
      // rather than on the caller's.
      display = st.Text(0);
      // created is reset for each element, so the result tells only whether the last key was new.
      // For HKLM\SOFTWARE\Foo, where only Foo is new, it is true, and an empty path gives false.
      created = false;
    } else {
      display = parent_display.empty() ? ToUtf8(element) : parent_display + "\\" + ToUtf8(element);
      db.Prepare("INSERT INTO registry_keys(path, parent, display) VALUES(?, ?, ?)")
          .Bind(1, folded)
          .Bind(2, parent_folded)
          .Bind(3, display)
          .Run();
      created = true;
    }
    parent_folded = folded;
    parent_display = display;
  }
  tx.Commit();
  return created;
}

std::optional<StoredValue> GetValue(const KeyPath& key, const std::wstring& name) {
  auto st = Db().Prepare("SELECT name, type, data FROM registry_values WHERE key = ? AND folded = ?");
  st.Bind(1, FoldedPath(key)).Bind(2, Fold(name));
  if (!st.Step()) return std::nullopt;
  return StoredValue{FromUtf8(st.Text(0)), static_cast<DWORD>(st.Int(1)), st.Blob(2)};
}

bool SetValue(const KeyPath& key, const std::wstring& name, DWORD type, const std::vector<BYTE>& data) {
  auto& db = Db();
  auto folded = FoldedPath(key);
  Transaction tx(db);
  // Values can be set only on a key that exists; a missing key gives false, and nothing is
  // written.
  if (!KeyExistsIn(db, folded)) return false;
  auto st = db.Prepare(
      "INSERT INTO registry_values(key, folded, name, type, data) VALUES(?, ?, ?, ?, ?) "
      "ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type, data = excluded.data");
  st.Bind(1, folded).Bind(2, Fold(name)).Bind(3, ToUtf8(name)).Bind(4, static_cast<std::int64_t>(type));
  if (data.empty()) {
    st.BindNull(5);  // a zero-length blob binds as NULL; read back as no bytes
  } else {
    st.Bind(5, data);
  }
  st.Run();
  tx.Commit();
  return true;
}

bool DeleteValue(const KeyPath& key, const std::wstring& name) {
  auto& db = Db();
  db.Prepare("DELETE FROM registry_values WHERE key = ? AND folded = ?").Bind(1, FoldedPath(key)).Bind(2, Fold(name)).Run();
  // Changes() counts rows from the delete just run, so false means no such value existed.
  return db.Changes() > 0;
}

std::vector<StoredValue> ListValues(const KeyPath& key) {
  std::vector<StoredValue> values;
  // Ordering by id lists values in the order they were first set.
  auto st = Db().Prepare("SELECT name, type, data FROM registry_values WHERE key = ? ORDER BY id");
  st.Bind(1, FoldedPath(key));
  while (st.Step()) values.push_back({FromUtf8(st.Text(0)), static_cast<DWORD>(st.Int(1)), st.Blob(2)});
  return values;
}

std::vector<std::wstring> ListSubKeys(const KeyPath& key) {
  std::vector<std::wstring> names;
  // Only direct children match the parent column, sorted by folded path and returned as their
  // display names.
  auto st = Db().Prepare("SELECT display FROM registry_keys WHERE parent = ? ORDER BY path");
  st.Bind(1, FoldedPath(key));
  while (st.Step()) names.push_back(FromUtf8(LastElement(st.Text(0))));
  return names;
}

bool DeleteTree(const KeyPath& key, bool keep_key) {
  auto& db = Db();
  auto folded = FoldedPath(key);
  // For "hklm\software" the bounds are "hklm\software\" and "hklm\software]", which hold every
  // descendant and exclude neighbours such as "hklm\softwarex".
  auto low = folded + "\\";
  auto high = folded + "]";
  Transaction tx(db);
  if (!KeyExistsIn(db, folded)) return false;
  // The key's own values are deleted even when keep_key keeps the key itself.
  db.Prepare("DELETE FROM registry_values WHERE (key > ? AND key < ?) OR key = ?")
      .Bind(1, low).Bind(2, high).Bind(3, folded).Run();
  db.Prepare("DELETE FROM registry_keys WHERE path > ? AND path < ?").Bind(1, low).Bind(2, high).Run();
  if (!keep_key) db.Prepare("DELETE FROM registry_keys WHERE path = ?").Bind(1, folded).Run();
  tx.Commit();
  return true;
}

}  // namespace winhost::registry
