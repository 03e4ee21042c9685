// The older edition's backup rows read from its database, a file of unknown origin, into a new one
// of this product's.
#include "steps/backup-rows-merge.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "crypt-helper/sha256.h"
#include "sqlite_helper/database.h"
#include "steps/backup-rows-sql.h"

namespace InstallerKernel {
namespace {

namespace fs = std::filesystem;
using BackupRowsSql::kPathColumn;
using BackupRowsSql::NeutralValue;
using BackupRowsSql::QuotedName;

// This product's table of backups, as the desktop application declares it.
constexpr const char* kOwnTableColumns =
    "id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, name TEXT NOT NULL, timestamp INTEGER NOT NULL, directory_path "
    "TEXT NOT NULL, drivers_count INTEGER NOT NULL, drivers_size INTEGER NOT NULL";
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
    // Its own pages only: no index is read, so none of its expressions is evaluated.
    return from.Prepare("SELECT " + names + " FROM main.backups NOT INDEXED");
  } catch (const SqliteHelper::Error& error) {
    fault = error.what();
    return std::nullopt;
  }
}


// A column of the other table as it is carried: its place in the rows read, and this product's
// column it fills (nothing for one this product lacks, carried under its own name).
struct CarriedColumn {
  int read;
  const OwnColumn* own;
};

// Makes this product's table in `to`, with the columns of `theirs` it lacks as columns of no type
// (their values as they are); when the table can't hold them all, without them, said in `fault`.
// Returns the columns of `theirs` carried.
std::vector<CarriedColumn> MakeOwnTable(SqliteHelper::Database& to, const std::vector<std::string>& theirs,
                                        std::string& fault) {
  std::vector<CarriedColumn> carried;
  std::string lacking;
  for (std::size_t i = 0; i < theirs.size(); ++i) {
    const OwnColumn* own = OwnColumnNamed(theirs[i]);
    if (!own) lacking += ", " + QuotedName(theirs[i]);
    carried.push_back({static_cast<int>(i), own});
  }
  try {
    to.Execute("CREATE TABLE backups(" + std::string(kOwnTableColumns) + lacking + ")");
    return carried;
  } catch (const SqliteHelper::Error& error) {
    if (lacking.empty()) throw;
    if (fault.empty()) fault = error.what();
  }
  to.Execute("CREATE TABLE backups(" + std::string(kOwnTableColumns) + ")");
  std::erase_if(carried, [](const CarriedColumn& column) { return !column.own; });
  return carried;
}

// INSERT of one row of `theirs` as `columns` carry it, a neutral value for each column of this
// product's that must hold one and `theirs` lacks.
std::string InsertStatement(const std::vector<std::string>& theirs, const std::vector<CarriedColumn>& columns) {
  std::string names;
  std::string values;
  const auto add = [&names, &values](const std::string& name, const std::string& value) {
    names += (names.empty() ? "" : ", ") + QuotedName(name);
    values += (values.empty() ? "" : ", ") + value;
  };
  for (std::size_t i = 0; i < columns.size(); ++i) {
    add(columns[i].own ? columns[i].own->name : theirs[static_cast<std::size_t>(columns[i].read)], "?" + std::to_string(i + 1));
  }
  for (const auto& own : kOwnColumns) {
    const auto is_own = [&own](const CarriedColumn& column) { return column.own == &own; };
    if (std::none_of(columns.begin(), columns.end(), is_own)) add(own.name, NeutralValue(own.type));
  }
  return "INSERT INTO backups(" + names + ") VALUES(" + values + ")";
}

// The ids of the rows carried. A row keeps its own id when it is a whole number no row took;
// another gets the next free one, above every id taken while there is one.
class RowIds {
 public:
  std::int64_t For(const SqliteHelper::Statement& row, int column) const {
    if (row.ColumnType(column) == SqliteHelper::Statement::Type::kInteger && !taken_.contains(row.ColumnInt64(column))) {
      return row.ColumnInt64(column);
    }
    if (taken_.empty()) return 1;
    if (*taken_.rbegin() < std::numeric_limits<std::int64_t>::max()) return *taken_.rbegin() + 1;
    std::int64_t free = 1;
    for (auto at = taken_.lower_bound(free); at != taken_.end() && *at == free; ++at) ++free;
    return free;
  }
  void Take(std::int64_t id) { taken_.insert(id); }

 private:
  std::set<std::int64_t> taken_;
};

// What tells one row read from any other: its values, each with its type.
std::string RowDigest(const SqliteHelper::Statement& row, int columns) {
  Sha256 digest;
  for (int i = 0; i < columns; ++i) {
    const std::string value = row.ColumnValueBytes(i);
    digest.Update(std::to_string(value.size()) + ":");
    digest.Update(value);
  }
  return digest.HexDigest();
}

}  // namespace

CarriedRows CarryBackupRows(const fs::path& from_path, const fs::path& to_path, std::uint64_t max_bytes) {
  SqliteHelper::Database to(to_path, SqliteHelper::Database::Open::kCreate, SqliteHelper::SizeLimit{max_bytes});
  // Each row goes in on its own, its journal in memory: a row SQLite can't write (a full table, a
  // write past the bound) leaves the rows before it.
  to.Execute("PRAGMA journal_mode=MEMORY; PRAGMA synchronous=OFF");
  CarriedRows carried;
  std::optional<SqliteHelper::Database> from;
  try {
    from.emplace(from_path, SqliteHelper::Untrusted{.max_file_bytes = max_bytes});
    // Checked before any use; a fault it finds leaves the rows to be read as far as they can be.
    carried.fault = from->QuickCheck().value_or("");
  } catch (const SqliteHelper::Error& error) {
    carried.fault = error.what();
  }
  std::vector<std::string> theirs;
  std::string table_fault;
  auto select = from ? OtherBackupRows(*from, theirs, table_fault) : std::nullopt;
  if (carried.fault.empty()) carried.fault = table_fault;
  const auto columns = MakeOwnTable(to, select ? theirs : std::vector<std::string>(), carried.fault);
  if (!select) return carried;

  auto insert = to.Prepare(InsertStatement(theirs, columns));
  const auto id_column = std::find_if(columns.begin(), columns.end(), [](const CarriedColumn& column) {
    return column.own == OwnColumnNamed("id");
  });
  RowIds ids;
  std::set<std::string> read;
  std::uint64_t bytes = 0;
  const auto fail = [&carried](const SqliteHelper::Error& error) {
    if (carried.fault.empty()) carried.fault = error.what();
  };
  for (;;) {
    try {
      if (!select->Step()) break;
    } catch (const SqliteHelper::Error& error) {
      fail(error);
      break;
    }
    // A table holds no more than its file: past that, its pages are read again (a loop).
    bytes += 1;
    for (int i = 0; i < static_cast<int>(theirs.size()); ++i) bytes += std::max<std::size_t>(select->ColumnBytes(i), 1);
    if (bytes > max_bytes) {
      if (carried.fault.empty()) carried.fault = "rows past the size of the file. bytes_read=" + std::to_string(bytes);
      break;
    }
    // The same values read again: a damaged tree leads to a page twice.
    if (!read.insert(RowDigest(*select, static_cast<int>(theirs.size()))).second) continue;
    const std::int64_t id = ids.For(*select, id_column->read);
    try {
      for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
        const CarriedColumn& column = columns[static_cast<std::size_t>(i)];
        if (&column == &*id_column) {
          insert.Bind(i + 1, id);
        } else if (column.own && select->ColumnType(column.read) == SqliteHelper::Statement::Type::kNull) {
          if (NeutralValue(column.own->type) == "0") {
            insert.Bind(i + 1, std::int64_t{0});
          } else {
            insert.Bind(i + 1, std::string());
          }
        } else {
          insert.BindColumn(i + 1, *select, column.read);
        }
      }
      insert.Run();
    } catch (const SqliteHelper::Error& error) {
      // A row this product's table can't take is the file's fault too: the rows before it stay.
      fail(error);
      break;
    }
    ids.Take(id);
    ++carried.rows;
  }
  return carried;
}

}  // namespace InstallerKernel
