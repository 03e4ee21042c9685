#include "steps/msi-based-gw-database.h"

#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "brand/folders.h"
#include "common_helpers/text.h"
#include "installer-kernel/lasting-log.h"
#include "installer-kernel/msi-based-gw-data-record.h"
#include "logging/logging.h"
#include "steps/backup-rows-merge.h"
#include "winhost/errors.h"
#include "winhost/files.h"

namespace InstallerKernel {
namespace {

namespace fs = std::filesystem;

// The working copy: the predecessor's files as they are, read and rolled forward or back by SQLite.
fs::path WorkingCopy() { return GetProgramDataDir() / "settings" / "drivers-backup.msi-based-gw-merging.sqlite"; }

// The predecessor's databases that could not be read whole, each kept as it was in a folder of its
// own (named after what it was): never beside this product's database, whose logs SQLite would
// take them for.
fs::path KeptDatabasesDir() { return GetProgramDataDir() / "msi-based-gw-database"; }
// Where one is copied until it is whole and takes its name.
fs::path KeepingDir() { return KeptDatabasesDir() / "keeping"; }

// Read in all from a database's rows, and held by any file written of it (its copy rolled back, the
// snapshot): no table holds more than its file and logs; the rest would be its pages read again.
std::uint64_t MostBytesRead(const FilesystemHelper::CopiedFile& main,
                            const std::map<std::string, FilesystemHelper::CopiedFile>& logs) {
  std::uint64_t size = main.size;
  for (const auto& [suffix, log] : logs) size += log.size;
  return 2 * size + (64 << 10);
}

bool SameBytes(const FilesystemHelper::CopiedFile& one, const FilesystemHelper::CopiedFile& other) {
  return one.size == other.size && one.sha256 == other.sha256;
}

// Copies the predecessor's database and its logs (by suffix, "" for the main file) through `copy`
// once more into a folder of their own, byte for byte, as they were when `taken`: a file changed
// since fails it. The folder takes its name once whole; one of that name already holds them.
std::optional<fs::path> KeepAsItWas(const MsiBasedGwDatabaseSnapshot::CopyFile& copy, const fs::path& source,
                                    const std::map<std::string, FilesystemHelper::CopiedFile>& taken,
                                    const FilesystemHelper::CopiedFile& fingerprint, std::error_code& error) {
  const fs::path kept = KeptDatabasesDir() / fingerprint.sha256.substr(0, 16);
  if (fs::exists(kept, error)) return kept;
  if (error) return std::nullopt;
  for (const auto& [suffix, file] : taken) {
    std::optional<FilesystemHelper::CopiedFile> copied;
    if (!copy(fs::path(source) += suffix, KeepingDir() / (source.filename().string() + suffix), copied, error)) {
      return std::nullopt;
    }
    if (!copied || !SameBytes(*copied, file)) {
      error = std::make_error_code(std::errc::io_error);
      LOG_ERROR("msi based gw backup database changed while taken. path={}", (fs::path(source) += suffix).string());
      return std::nullopt;
    }
  }
  fs::rename(KeepingDir(), kept, error);
  if (error) return std::nullopt;
  return kept;
}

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
  std::error_code error;
  fs::remove_all(KeepingDir(), error);
  if (error) {
    LOG_WARN("failed to remove taken msi based gw backup database. path={}. error={}", KeepingDir().string(),
             error.message());
    removed = false;
  }
  fs::remove(KeptDatabasesDir(), error);  // only when it keeps none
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
  // Its rows into a database of this product's own, read from the copy: SQLite rolls a journal
  // back and reads a log there, and touches no other file.
  CarriedRows carried;
  try {
    carried = CarryBackupRows(WorkingCopy(), Path(), MostBytesRead(*main, logs));
  } catch (const std::exception& exception) {
    return failed(exception.what());
  }
  const auto fingerprint = MsiBasedGwDatabaseFingerprint(*main, logs);
  if (!carried.fault.empty()) {
    // What could not be read stays as it was, in this product's data; what could is carried.
    auto taken = logs;
    taken[""] = *main;
    const auto kept = KeepAsItWas(copy, source, taken, fingerprint, error);
    if (!kept) return failed(error ? error.message() : "not kept");
    LogLastingError(fmt::format(
        "msi based gw backup database can't be read whole, kept as it was. path={}. kept_dir={}. rows_carried={}. "
        "error={}",
        source.string(), kept->string(), carried.rows, carried.fault));
  }
  return MsiBasedGwDatabaseSnapshot(fingerprint);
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
