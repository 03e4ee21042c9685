#include "steps/msi-based-gw-database.h"

#include <exception>
#include <map>
#include <string>
#include <utility>

#include "brand/folders.h"
#include "common_helpers/text.h"
#include "installer-kernel/msi-based-gw-data-record.h"
#include "logging/logging.h"
#include "sqlite_helper/database.h"
#include "winhost/errors.h"
#include "winhost/files.h"

namespace InstallerKernel {
namespace {

namespace fs = std::filesystem;

// The working copy: the predecessor's files as they are, read and rolled forward or back by SQLite.
fs::path WorkingCopy() { return GetProgramDataDir() / "settings" / "drivers-backup.msi-based-gw-merging.sqlite"; }

// Removes a file of this product's through the host, missing or not; false when it stays.
bool RemoveOwnFile(const fs::path& path) {
  if (winhost::DeleteFileW(PathToWString(path))) return true;
  const auto error = winhost::GetLastError();
  if (error == winhost::ERROR_FILE_NOT_FOUND || error == winhost::ERROR_PATH_NOT_FOUND) return true;
  LOG_WARN("failed to remove taken msi based gw backup database. path={}. error={}", path.string(), error);
  return false;
}

// The working copy with what SQLite keeps beside it, and the snapshot, each with its passing name.
bool RemoveWorkingFiles() {
  bool removed = true;
  for (const fs::path& file : {WorkingCopy(), MsiBasedGwDatabaseSnapshot::Path()}) {
    removed = RemoveOwnFile(file) && RemoveOwnFile(FilesystemHelper::PassingName(file)) && removed;
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
      const fs::path side = fs::path(file) += suffix;
      removed = RemoveOwnFile(side) && RemoveOwnFile(FilesystemHelper::PassingName(side)) && removed;
    }
  }
  return removed;
}

}  // namespace

std::optional<MsiBasedGwDatabaseSnapshot> MsiBasedGwDatabaseSnapshot::Take(const CopyFile& copy,
                                                                           std::error_code& error) {
  error.clear();
  const fs::path source = MsiBasedGwDatabasePath();
  const auto failed = [&error, &source](const std::string& why) {
    if (!error) error = std::make_error_code(std::errc::io_error);
    LOG_ERROR("failed to take msi based gw backup database. error={}. path={}", why, source.string());
    RemoveWorkingFiles();
    return std::nullopt;
  };
  if (!RemoveWorkingFiles()) return failed("an earlier working copy stays");
  std::optional<FilesystemHelper::CopiedFile> main;
  if (!copy(source, WorkingCopy(), main, error)) {
    if (error == std::errc::no_such_file_or_directory) {
      error.clear();
      return std::nullopt;
    }
    return failed(error.message());
  }
  if (!main) return std::nullopt;  // not the predecessor's
  std::map<std::string, FilesystemHelper::CopiedFile> logs;
  for (const char* suffix : kMsiBasedGwDatabaseLogs) {
    std::optional<FilesystemHelper::CopiedFile> log;
    if (!copy(fs::path(source) += suffix, fs::path(WorkingCopy()) += suffix, log, error)) {
      if (error != std::errc::no_such_file_or_directory) return failed(error.message());
      error.clear();
    }
    if (log) logs[suffix] = *log;
  }
  try {
    // Opened for writing: a hot journal is rolled back, a log without its index read, in the copy.
    SqliteHelper::Database database(WorkingCopy());
    database.SnapshotInto(Path());
  } catch (const std::exception& exception) {
    return failed(exception.what());
  }
  return MsiBasedGwDatabaseSnapshot(MsiBasedGwDatabaseFingerprint(*main, logs));
}

MsiBasedGwDatabaseSnapshot::MsiBasedGwDatabaseSnapshot(MsiBasedGwDatabaseSnapshot&& other) noexcept
    : source_(std::move(other.source_)), removed_(other.removed_) {
  other.removed_ = true;
}

MsiBasedGwDatabaseSnapshot::~MsiBasedGwDatabaseSnapshot() {
  if (!removed_) RemoveWorkingFiles();
}

fs::path MsiBasedGwDatabaseSnapshot::Path() {
  return GetProgramDataDir() / "settings" / "drivers-backup.msi-based-gw-snapshot.sqlite";
}

bool MsiBasedGwDatabaseSnapshot::Remove() {
  removed_ = true;
  return RemoveWorkingFiles();
}

}  // namespace InstallerKernel
