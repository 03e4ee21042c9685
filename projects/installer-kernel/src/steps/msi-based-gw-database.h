#pragma once
// The predecessor's backup database taken as SQLite reads it (its log's committed rows in, a write
// cut short rolled back): its rows, in one database file of this product's own schema.
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>

#include "filesystem_helper/tree-copy.h"

namespace InstallerKernel {

class MsiBasedGwDatabaseSnapshot {
 public:
  // Copies `source` to `target` (nothing there yet), as the migration copies out of the
  // predecessor's folders, and says what the copy was given; true with nothing copied when the
  // file was left out.
  using CopyFile = std::function<bool(const std::filesystem::path& source, const std::filesystem::path& target,
                                      std::optional<FilesystemHelper::CopiedFile>& copied, std::error_code& error)>;

  // The predecessor's database and its logs, copied through `copy` beside each other under a
  // working name in this product's settings (never beside this product's database): SQLite opens
  // that copy as a file of unknown origin, touching no other (the predecessor's own files never
  // are), and its rows go into a new file. One that can't be read whole is copied once more, as it
  // was, into a folder of its own in this product's data, named in a lasting line, and the rows
  // read before the fault are taken. Nothing, `error` clear, when there is no database to take
  // (missing, or left out); nothing with `error` set, logged, when it could not be taken.
  static std::optional<MsiBasedGwDatabaseSnapshot> Take(const CopyFile& copy, std::error_code& error);

  MsiBasedGwDatabaseSnapshot(MsiBasedGwDatabaseSnapshot&& other) noexcept;
  MsiBasedGwDatabaseSnapshot& operator=(MsiBasedGwDatabaseSnapshot&&) = delete;
  ~MsiBasedGwDatabaseSnapshot();

  // The snapshot's file.
  static std::filesystem::path Path();
  // What the predecessor's database was when taken (MsiBasedGwDatabaseFingerprint).
  const FilesystemHelper::CopiedFile& source() const { return source_; }
  // Removes the working copy and the snapshot; false, logged, when one stays.
  bool Remove();

 private:
  explicit MsiBasedGwDatabaseSnapshot(FilesystemHelper::CopiedFile source) : source_(std::move(source)) {}

  FilesystemHelper::CopiedFile source_;
  bool removed_ = false;
};

}  // namespace InstallerKernel
