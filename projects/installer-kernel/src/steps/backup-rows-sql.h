#pragma once
// What the carriers of backup rows write alike: names and values as SQL text.
#include <string>

namespace InstallerKernel::BackupRowsSql {

inline constexpr const char* kPathColumn = "directory_path";

// `name` as an SQL identifier.
std::string QuotedName(const std::string& name);

// A value of no meaning for a column declared `type` (by SQLite's affinity rules), as SQL text: 0
// for a number, '' for text or a column of no declared type.
std::string NeutralValue(std::string type);

}  // namespace InstallerKernel::BackupRowsSql
