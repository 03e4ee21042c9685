#pragma once
// What this product copied of the MSI-based predecessor's data folders (the settings file
// "msi-based-gw-copied": each file's size and the SHA-256 of the bytes its copy was given). The
// predecessor may run between that copy and its removal (a kill leaves it installed); its data
// folders may then go only where nothing it wrote since would be lost.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "filesystem_helper/tree-copy.h"

namespace InstallerKernel {

// The predecessor's folders the migration copies whole, each with its place in this product.
std::map<std::filesystem::path, std::filesystem::path> MsiBasedGwCopiedFolders();

// Whether `folder` is or holds a backup folder this product's settings name (the user's choice,
// and the predecessor's one carried over) or, for a folder of the predecessor's, the predecessor's
// own settings (never a file another standard user could change): backups never go with a
// predecessor's folder. Unknown when a setting that may name one could not be read. Logs the
// folder it keeps.
enum class ChosenBackupDir { kNone, kHeld, kUnknown };
enum class BackupSettings { kThisProducts, kWithThePredecessors };
ChosenBackupDir ChosenBackupDirIn(const std::filesystem::path& folder,
                                  BackupSettings settings_read = BackupSettings::kWithThePredecessors);

// Whose an entry of the predecessor's data folders is: what another standard user could change is
// not the predecessor's data, and is left out of the migration (named in the log); an entry whose
// rights can't be read is not judged.
enum class EntryOwner { kThePredecessor, kAnotherUser, kUnknown };
EntryOwner MsiBasedGwEntryOwner(const FilesystemHelper::OpenEntry& entry);

// Whether the link or mount point `link` in the predecessor's data could be another standard
// user's making (it stands where any of them may create, or he may change it): it is then left out
// like his other entries, named, never gone through. False when that can't be read.
bool IsMsiBasedGwLinkOfAnotherUser(const std::filesystem::path& link);

// The predecessor's backup database. SQLite keeps files beside it while the desktop application
// writes: a log ("-wal", with its index "-shm") or the journal of a write ("-journal"). The
// database is carried only as SQLite reads it with them, never they as files of their own.
std::filesystem::path MsiBasedGwDatabasePath();
bool IsMsiBasedGwDatabaseSideFile(const std::filesystem::path& file);
// The side files SQLite reads with the database ("-shm" is only the log's index, made anew).
inline constexpr const char* kMsiBasedGwDatabaseLogs[] = {"-wal", "-journal"};
// What the predecessor's database is, told by its main file and each log there (by suffix): the
// main file's own fingerprint when no log is there.
FilesystemHelper::CopiedFile MsiBasedGwDatabaseFingerprint(const FilesystemHelper::CopiedFile& main,
                                                           const std::map<std::string, FilesystemHelper::CopiedFile>& logs);

// Records that the predecessor's `file` was copied as `copied` says, while the copy is still under
// its passing name: no copy takes its name without its record. A later copy of the same file
// takes the place of an earlier one. `source`, when given, is what the file was, its copy being
// made otherwise than byte for byte (the database's snapshot). False when it cannot be saved.
bool RecordMsiBasedGwCopy(const std::filesystem::path& file, const FilesystemHelper::CopiedFile& copied,
                          const std::optional<FilesystemHelper::CopiedFile>& source = std::nullopt);

// Records that that copy took its name: gone later, it was deleted in this product, and is not
// carried again. A copy never recorded so counts as named only while it is there.
void RecordMsiBasedGwCopyNamed(const std::filesystem::path& file, const FilesystemHelper::CopiedFile& copied,
                               const std::optional<FilesystemHelper::CopiedFile>& source = std::nullopt);

// After the first copy: whether the record of what it copied can be read (each copy recorded
// itself before it took its name). False counts as not migrated: the predecessor's data is kept.
bool RecordMsiBasedGwDataOnce();

// Forgets the record (once the predecessor's removal is done).
void ClearMsiBasedGwDataRecord();

// Whether any file of the predecessor's data folders is not all in this product: neither its copy
// as the record says it was given (still there, or named and deleted in this product since), nor
// its copy beside this product's (there as given), nor merged, nor identical to this product's
// file in its place. Its data folders must then be kept. Logs each such file; a file that cannot
// be read, and a record or comparison that fails, count as changed.
bool IsMsiBasedGwDataChangedSinceCopy();

// How one of the predecessor's files reaches this product.
enum class CarryOverWay {
  kCopy,     // to its place, which holds nothing yet (or the very same file)
  kReplace,  // in place of the earlier copy, still as it was made (or as this program changed it)
  kBeside,   // this product's file in its place differs and is no copy as made (both sides changed it
             // since its copy, or it was never one): beside it, under a new name; a backup folder
             // holding such a file goes whole, under a name of its own
  kMerge     // the backup database this product holds: the rows it lacks are added to it
};

// One of the predecessor's files to carry over: `target` is where its copy goes; `kept`, for a
// copy beside, is this product's own file, which stays as it is (never overwritten).
struct MsiBasedGwCarryOver {
  std::filesystem::path source;
  std::filesystem::path target;
  CarryOverWay way = CarryOverWay::kCopy;
  std::filesystem::path kept;
};

enum class CarryOverScope {
  kAll,           // what the record does not hold, or that changed since it was taken
  kChangedCopies  // only what changed since its copy (replaced, carried beside or merged), and what
                  // goes beside (or merges into) a differing file of this product's that was never its copy
};

// The predecessor's files a later run carries over (see `CarryOverScope`), never what the person
// deleted in this product since (a reset setting, a backup with its row). Nothing when the record
// or a folder can't be read whole.
std::optional<std::vector<MsiBasedGwCarryOver>> MsiBasedGwFilesToCarryOver(CarryOverScope scope = CarryOverScope::kAll);

// Records that the predecessor's `file` was copied as `copied` says to `beside` (next to this
// product's own changed copy), while that copy is still under its passing name. The file counts as
// carried for as long as it stays as it was then. False when it cannot be saved.
bool RecordMsiBasedGwCopyBeside(const std::filesystem::path& file, const std::filesystem::path& beside,
                                const FilesystemHelper::CopiedFile& copied);

// Records that the rows of the predecessor's `file`, as `merged` says it was, are all in this
// product's database: it counts as carried while that database is there. False when it cannot be
// saved.
bool RecordMsiBasedGwMerge(const std::filesystem::path& file, const FilesystemHelper::CopiedFile& merged);

// A free name beside this product's `copy` for the predecessor's version of its `file`
// ("driver-manager.msi-based-gw", numbered when taken).
std::filesystem::path MsiBasedGwNameBeside(const std::filesystem::path& file, const std::filesystem::path& copy);

// The predecessor's backup folders carried under a name of their own (by the folder's generic
// path), each with its latest copy in this product; nothing when the record can't be read.
using MsiBasedGwBackupsApart = std::map<std::string, std::filesystem::path>;
std::optional<MsiBasedGwBackupsApart> MsiBasedGwBackupsCarriedApart();

// Whether this product's `copy` of the predecessor's `file` is still as it was made (or as this
// program changed it since): a copy the person changed since is not, nor one that can't be read.
bool IsMsiBasedGwCopyAsMade(const std::filesystem::path& file, const std::filesystem::path& copy);

// Records that this program changed its copy of the predecessor's `file` at `copy` (the backup
// rows moved to this product's folder), which was as made before (`IsMsiBasedGwCopyAsMade`):
// that copy still counts as the one made. Nothing is recorded for a file the record does not
// hold. False when it cannot be saved.
bool RecordMsiBasedGwCopyChanged(const std::filesystem::path& file, const std::filesystem::path& copy);

}  // namespace InstallerKernel
