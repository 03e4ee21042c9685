#include "steps/backup-rows-merge.h"

#include <algorithm>
#include <cstdint>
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

// The columns a row of the attached table brings over: those both tables have, but its id.
std::vector<std::string> SharedColumns(SqliteHelper::Database& database) {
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
  std::vector<std::string> shared;
  for (const auto& name : theirs) {
    if (name != "id" && has(ours, name)) shared.push_back(name);
  }
  return shared;
}

// INSERT of the attached table's row ?2, its folder given as ?1.
std::string InsertStatement(const std::vector<std::string>& columns) {
  std::string names;
  std::string values;
  for (const auto& name : columns) {
    names += (names.empty() ? "" : ", ") + QuotedName(name);
    values += (values.empty() ? "" : ", ") + (name == kPathColumn ? std::string("?1") : QuotedName(name));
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
  const auto columns = SharedColumns(database);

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
    const std::string folder = place(directory_path).value_or(directory_path);
    const auto listed = [&folder](const std::string& path) { return IsSameWindowsPath(path, folder); };
    if (std::any_of(named.begin(), named.end(), listed)) continue;
    if (!IsFolder(folder)) {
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

}  // namespace InstallerKernel
