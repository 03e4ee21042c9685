#pragma once
// The desktop application's backup rows carried from one database into another.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>


namespace InstallerKernel {

// Where a row's backup folder lies in the receiving product: nothing leaves the row's folder as it is.
using BackupRowPlace = std::function<std::optional<std::string>(const std::string& directory_path)>;

// Adds to the "backups" table of `database` each row of `from` (its columns that both tables have,
// a neutral value for a column that must hold one which it lacks; its folder moved as `place`
// says) whose folder no row there names yet: a backup is its folder, so a row goes in once, and a
// moved one never without its files (a folder `place` leaves as it is may be on a drive not
// attached now). One transaction; throws on a database error or a table without "id" and
// "directory_path", nothing added then. Returns the number of rows added.
int MergeBackupRows(const std::filesystem::path& database, const std::filesystem::path& from,
                    const BackupRowPlace& place);

// What `CarryBackupRows` carried, and why not all when it could not.
struct CarriedRows {
  int rows = 0;
  std::string fault;  // empty: every row of the table, or no such table
};

// Makes the new database `to` with this product's own table of backups and carries into it the
// rows of the "backups" table of `from`, another program's database (opened as of unknown origin,
// checked before anything is read), value by value: the columns this table has (a neutral value
// where one it must hold is missing), and those it lacks as columns of no type as far as the table
// holds them; never the other table's constraints, collations, indexes, triggers or views, nor any
// expression of its schema. A row keeps its id unless it is no whole number or taken (then the next
// free one); a row read again with the same values comes once. What can't be read or written whole
// (a fault the check finds, a read that fails, a "backups" that is no table of rows with "id" and
// "directory_path", past `max_bytes` read, a row or column this table can't take) is said in
// `fault`, with the rows before it carried. No file SQLite writes of either database (the copy
// rolled back, the new one) grows past `max_bytes`. Throws when `to` can't be made.
CarriedRows CarryBackupRows(const std::filesystem::path& from, const std::filesystem::path& to, std::uint64_t max_bytes);

}  // namespace InstallerKernel
