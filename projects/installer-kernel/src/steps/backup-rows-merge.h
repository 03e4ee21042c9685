#pragma once
// The desktop application's backup rows carried from one database into another.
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

}  // namespace InstallerKernel
