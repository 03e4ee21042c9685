/*
 * Merges the backup rows of another SQLite database into this product's "backups" table.
 * MergeBackupRows attaches the other file as from_db and has InsertedValues match the two tables'
 * columns. InsertStatement turns that match into one INSERT ... SELECT, which runs once per row
 * inside one transaction. QuotedName and NeutralValue supply the identifiers and filler values of
 * that text.
 */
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
#include "steps/backup-rows-sql.h"

namespace InstallerKernel {

// Wraps the name in double quotes and doubles each quote inside it: a"b becomes "a""b".
std::string BackupRowsSql::QuotedName(const std::string& name) {
  std::string quoted = "\"";
  for (const char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// Takes the type by value so it can be uppercased in place; "varchar(10)" yields '', "INTEGER"
// yields 0, and an empty type yields ''.
std::string BackupRowsSql::NeutralValue(std::string type) {
  std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::toupper(c); });
  for (const char* text : {"CHAR", "CLOB", "TEXT", "BLOB"}) {
    if (type.find(text) != std::string::npos) return "''";
  }
  return type.empty() ? "''" : "0";
}

namespace {

namespace fs = std::filesystem;
using BackupRowsSql::kPathColumn;
using BackupRowsSql::NeutralValue;
using BackupRowsSql::QuotedName;

// The values a row of the attached table brings in, by this product's column: the columns both
// tables have, but its id; a neutral value for a column it lacks that must hold one and has no
// default of its own (one with a default takes it).
std::vector<std::pair<std::string, std::string>> InsertedValues(SqliteHelper::Database& database) {
  const auto ours = database.TableColumns("backups");
  // The attached table's columns, read from its own schema in declared order.
  auto theirs_statement = database.Prepare("SELECT name FROM pragma_table_info('backups', 'from_db') ORDER BY cid");
  std::vector<std::string> theirs;
  while (theirs_statement.Step()) theirs.push_back(theirs_statement.ColumnText(0));
  const auto has = [](const std::vector<std::string>& columns, const std::string& name) {
    return std::find(columns.begin(), columns.end(), name) != columns.end();
  };
  // Both tables must have id and the path column; the throw comes before any statement is built or
  // row inserted.
  for (const auto& columns : {ours, theirs}) {
    if (!has(columns, "id") || !has(columns, kPathColumn)) throw std::runtime_error("backup table not found");
  }
  std::vector<std::pair<std::string, std::string>> values;
  // id is left out so main assigns its own; the path takes ?1 so a moved folder replaces it; every
  // other shared column is copied by quoted name.
  for (const auto& name : theirs) {
    if (name != "id" && has(ours, name)) values.emplace_back(name, name == kPathColumn ? "?1" : QuotedName(name));
  }
  auto required = database.Prepare(
      "SELECT name, type FROM pragma_table_info('backups', 'main') WHERE \"notnull\" AND dflt_value IS NULL AND NOT pk");
  // Only names the attached table lacks are added here, so no column appears twice.
  while (required.Step()) {
    if (!has(theirs, required.ColumnText(0))) values.emplace_back(required.ColumnText(0), NeutralValue(required.ColumnText(1)));
  }
  return values;
}

// INSERT of the attached table's row ?2, its folder given as ?1.
std::string InsertStatement(const std::vector<std::pair<std::string, std::string>>& columns) {
  // Names and values are joined in one order: {(directory_path, ?1), (size, "size")} gives INSERT
  // INTO main.backups("directory_path", "size") SELECT ?1, "size" FROM from_db.backups WHERE id =
  // ?2.
  std::string names;
  std::string values;
  for (const auto& [name, value] : columns) {
    names += (names.empty() ? "" : ", ") + QuotedName(name);
    values += (values.empty() ? "" : ", ") + value;
  }
  return "INSERT INTO main.backups(" + names + ") SELECT " + values + " FROM from_db.backups WHERE id = ?2";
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
  // Every folder main already holds; each inserted folder joins it, so a later attached row with
  // the same folder is skipped.
  std::vector<std::string> named;
  auto ours = database.Prepare("SELECT directory_path FROM main.backups");
  while (ours.Step()) named.push_back(ours.ColumnText(0));
  std::vector<std::pair<std::int64_t, std::string>> rows;
  // Read in id order, so among attached rows sharing a folder the lowest id is inserted.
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
  // Committed only after every row; the count is of inserted rows, not of attached ones.
  transaction.Commit();
  return added;
}

}  // namespace InstallerKernel
