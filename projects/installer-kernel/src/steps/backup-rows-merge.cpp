#include "steps/backup-rows-merge.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "common_helpers/windows-path.h"
#include "logging/logging.h"
#include "sqlite_helper/database.h"
#include "sqlite_helper/transaction.h"

namespace InstallerKernel {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPathColumn = "directory_path";

std::string QuotedName(const std::string& name) {
  std::string quoted = "\"";
  for (const char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// A value of no meaning for a column declared `type` (by SQLite's affinity rules): 0 for a
// number, "" for text or a column of no declared type.
std::string NeutralValue(std::string type) {
  std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::toupper(c); });
  for (const char* text : {"CHAR", "CLOB", "TEXT", "BLOB"}) {
    if (type.find(text) != std::string::npos) return "''";
  }
  return type.empty() ? "''" : "0";
}

// The values a row of the attached table brings in, by this product's column: the columns both
// tables have, but its id; a neutral value for a column it lacks that must hold one and has no
// default of its own (one with a default takes it).
std::vector<std::pair<std::string, std::string>> InsertedValues(SqliteHelper::Database& database) {
  const auto ours = database.TableColumns("backups");
  auto theirs_statement = database.Prepare("SELECT name FROM pragma_table_info('backups', 'from_db') ORDER BY cid");
  std::vector<std::string> theirs;
  while (theirs_statement.Step()) theirs.push_back(theirs_statement.ColumnText(0));
  const auto has = [](const std::vector<std::string>& columns, const std::string& name) {
    return std::find(columns.begin(), columns.end(), name) != columns.end();
  };
  for (const auto& columns : {ours, theirs}) {
    if (!has(columns, "id") || !has(columns, kPathColumn)) throw std::runtime_error("backup table not found");
  }
  std::vector<std::pair<std::string, std::string>> values;
  for (const auto& name : theirs) {
    if (name != "id" && has(ours, name)) values.emplace_back(name, name == kPathColumn ? "?1" : QuotedName(name));
  }
  auto required = database.Prepare(
      "SELECT name, type FROM pragma_table_info('backups', 'main') WHERE \"notnull\" AND dflt_value IS NULL AND NOT pk");
  while (required.Step()) {
    if (!has(theirs, required.ColumnText(0))) values.emplace_back(required.ColumnText(0), NeutralValue(required.ColumnText(1)));
  }
  return values;
}

// INSERT of the attached table's row ?2, its folder given as ?1.
std::string InsertStatement(const std::vector<std::pair<std::string, std::string>>& columns) {
  std::string names;
  std::string values;
  for (const auto& [name, value] : columns) {
    names += (names.empty() ? "" : ", ") + QuotedName(name);
    values += (values.empty() ? "" : ", ") + value;
  }
  return "INSERT INTO main.backups(" + names + ") SELECT " + values + " FROM from_db.backups WHERE id = ?2";
}

// This product's table of backups, as the desktop application declares it.
constexpr const char* kOwnTable =
    "CREATE TABLE backups(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, name TEXT NOT NULL, timestamp INTEGER NOT "
    "NULL, directory_path TEXT NOT NULL, drivers_count INTEGER NOT NULL, drivers_size INTEGER NOT NULL)";
struct OwnColumn {
  const char* name;
  const char* type;
};
constexpr OwnColumn kOwnColumns[] = {{"id", "INTEGER"},           {"name", "TEXT"},
                                     {"timestamp", "INTEGER"},    {kPathColumn, "TEXT"},
                                     {"drivers_count", "INTEGER"}, {"drivers_size", "INTEGER"}};

// This product's column of the name `name` (SQLite's names ignore ASCII case); nothing for another.
const OwnColumn* OwnColumnNamed(const std::string& name) {
  for (const auto& column : kOwnColumns) {
    const std::string own = column.name;
    const auto same = [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); };
    if (std::equal(own.begin(), own.end(), name.begin(), name.end(), same)) return &column;
  }
  return nullptr;
}

// The columns of the other program's "backups", and the statement reading its rows; nothing, with
// `fault` set, when it has no table of rows of that name holding an id and a folder (and nothing
// with `fault` clear when it has no "backups" at all). SQLite's failures here are the file's.
std::optional<SqliteHelper::Statement> OtherBackupRows(SqliteHelper::Database& from, std::vector<std::string>& columns,
                                                       std::string& fault) {
  try {
    // A view or a virtual table of that name (no pages of its own) yields what its definition says:
    // no rows are read from it.
    auto kind = from.Prepare("SELECT type, rootpage FROM main.sqlite_schema WHERE name = 'backups' COLLATE NOCASE");
    if (!kind.Step()) return std::nullopt;
    if (kind.ColumnText(0) != "table" || kind.ColumnInt64(1) <= 0) {
      fault = "backups is no table of rows. type=" + kind.ColumnText(0);
      return std::nullopt;
    }
    columns = from.TableColumns("backups");
    for (const char* needed : {"id", kPathColumn}) {
      if (std::none_of(columns.begin(), columns.end(), [needed](const std::string& name) {
            return OwnColumnNamed(name) == OwnColumnNamed(needed);
          })) {
        fault = std::string("backups has no column ") + needed;
        return std::nullopt;
      }
    }
    std::string names;
    for (const auto& name : columns) names += (names.empty() ? "" : ", ") + QuotedName(name);
    return from.Prepare("SELECT " + names + " FROM main.backups");
  } catch (const SqliteHelper::Error& error) {
    fault = error.what();
    return std::nullopt;
  }
}

bool IsFolder(const std::string& path) {
  std::error_code error;
  return fs::is_directory(fs::path(path), error) && !error;
}

}  // namespace

int MergeBackupRows(const fs::path& database_path, const fs::path& from, const BackupRowPlace& place) {
  SqliteHelper::Database database(database_path);
  auto attach = database.Prepare("ATTACH DATABASE ?1 AS from_db");
  attach.Bind(1, from.string());
  attach.Run();
  const auto columns = InsertedValues(database);

  SqliteHelper::Transaction transaction(database);
  std::vector<std::string> named;
  auto ours = database.Prepare("SELECT directory_path FROM main.backups");
  while (ours.Step()) named.push_back(ours.ColumnText(0));
  std::vector<std::pair<std::int64_t, std::string>> rows;
  auto theirs = database.Prepare("SELECT id, directory_path FROM from_db.backups ORDER BY id");
  while (theirs.Step()) rows.emplace_back(theirs.ColumnInt64(0), theirs.ColumnText(1));

  auto insert = database.Prepare(InsertStatement(columns));
  int added = 0;
  for (const auto& [id, directory_path] : rows) {
    // A folder elsewhere (a drive not attached now) is carried as named: it may come back.
    const auto moved = place(directory_path);
    const std::string folder = moved.value_or(directory_path);
    const auto listed = [&folder](const std::string& path) { return IsSameWindowsPath(path, folder); };
    if (std::any_of(named.begin(), named.end(), listed)) continue;
    if (moved && !IsFolder(folder)) {
      LOG_WARN("backup row not merged: its folder is not there. path={}", folder);
      continue;
    }
    LOG_DEBUG("adding backup row. id={}. old_path={}. new_path={}", id, directory_path, folder);
    insert.Bind(1, folder);
    insert.Bind(2, id);
    insert.Run();
    named.push_back(folder);
    ++added;
  }
  transaction.Commit();
  return added;
}

CarriedRows CarryBackupRows(const fs::path& from_path, const fs::path& to_path, std::uint64_t max_bytes) {
  SqliteHelper::Database to(to_path, SqliteHelper::Database::Open::kCreate);
  to.Execute(kOwnTable);
  CarriedRows carried;
  std::optional<SqliteHelper::Database> from;
  try {
    from.emplace(from_path, SqliteHelper::Untrusted());
    // Checked before any use; a fault it finds leaves the rows to be read as far as they can be.
    carried.fault = from->QuickCheck().value_or("");
  } catch (const SqliteHelper::Error& error) {
    carried.fault = error.what();
  }
  if (!from) return carried;
  std::vector<std::string> theirs;
  std::string table_fault;
  auto select = OtherBackupRows(*from, theirs, table_fault);
  if (carried.fault.empty()) carried.fault = table_fault;
  if (!select) return carried;

  // Their columns in their order, ours by our name; a column we lack as one of no type (its
  // values as they are); a value ours must hold and theirs lacks, neutral.
  std::string names;
  std::string values;
  for (std::size_t i = 0; i < theirs.size(); ++i) {
    const OwnColumn* own = OwnColumnNamed(theirs[i]);
    if (!own) to.Execute("ALTER TABLE backups ADD COLUMN " + QuotedName(theirs[i]));
    names += (i ? ", " : "") + QuotedName(own ? own->name : theirs[i]);
    values += (i ? ", ?" : "?") + std::to_string(i + 1);
  }
  for (const auto& own : kOwnColumns) {
    const auto is_own = [&own](const std::string& name) { return OwnColumnNamed(name) == &own; };
    if (std::none_of(theirs.begin(), theirs.end(), is_own)) {
      names += std::string(", ") + QuotedName(own.name);
      values += ", " + NeutralValue(own.type);
    }
  }
  SqliteHelper::Transaction transaction(to);
  auto insert = to.Prepare("INSERT INTO backups(" + names + ") VALUES(" + values + ")");
  std::set<std::int64_t> ids;
  std::uint64_t bytes = 0;
  for (;;) {
    try {
      if (!select->Step()) break;
    } catch (const SqliteHelper::Error& error) {
      if (carried.fault.empty()) carried.fault = error.what();
      break;
    }
    // A table holds no more than its file: past that, its pages are read again (a loop).
    bytes += 1;
    for (int i = 0; i < static_cast<int>(theirs.size()); ++i) bytes += std::max<std::size_t>(select->ColumnBytes(i), 1);
    if (bytes > max_bytes) {
      if (carried.fault.empty()) carried.fault = "rows past the size of the file. bytes_read=" + std::to_string(bytes);
      break;
    }
    for (int i = 0; i < static_cast<int>(theirs.size()); ++i) {
      const OwnColumn* own = OwnColumnNamed(theirs[static_cast<std::size_t>(i)]);
      const auto type = select->ColumnType(i);
      if (own == OwnColumnNamed("id")) {
        // An id that is no number, or one taken, gets the next free one.
        if (type == SqliteHelper::Statement::Type::kInteger && ids.insert(select->ColumnInt64(i)).second) {
          insert.BindColumn(i + 1, *select, i);
        } else {
          insert.BindNull(i + 1);
        }
      } else if (own && type == SqliteHelper::Statement::Type::kNull) {
        if (NeutralValue(own->type) == "0") {
          insert.Bind(i + 1, std::int64_t{0});
        } else {
          insert.Bind(i + 1, std::string());
        }
      } else {
        insert.BindColumn(i + 1, *select, i);
      }
    }
    insert.Run();
    ++carried.rows;
  }
  transaction.Commit();
  return carried;
}

}  // namespace InstallerKernel
