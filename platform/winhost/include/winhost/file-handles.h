#pragma once
// Files, folders and links reached through handles, as an elevated walk of a tree that users can
// change needs them: an entry opened itself (never what a link leads to), opens relative to a
// folder's handle, attributes and listings read through the handle, deletion and renaming
// through the handle.
// Once a handle is open, renames and swaps on the way to it no longer matter: it stays on the
// entry it was opened on.
//
// Share modes are those of Windows: an open asks for access and says what it lets later opens
// do; an open that wants what an earlier open does not share, or that does not share what an
// earlier open holds, fails with 32. The earlier opens are the handles of any process of the host
// (each recorded on its entry; a link opened itself only within its process) and other programs'
// opens by path (LockPath in files.h: reading, sharing reading). Only reading, writing and
// deleting count; opens for attributes or rights alone conflict with nothing.
//
// Fault targets: the path the handle was opened by, a relative open's being its folder handle's
// path, "/" and the name.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "winhost/file-io.h"
#include "winhost/file-security.h"
#include "winhost/files.h"
#include "winhost/nt-status.h"
#include "winhost/types.h"

namespace winhost {

using BOOLEAN = BYTE;

// Access rights (besides GENERIC_READ and GENERIC_WRITE of file-io.h and the standard rights
// DELETE, READ_CONTROL, WRITE_DAC, WRITE_OWNER and SYNCHRONIZE of types.h).
constexpr DWORD FILE_READ_DATA = 0x1;
constexpr DWORD FILE_LIST_DIRECTORY = 0x1;
constexpr DWORD FILE_WRITE_DATA = 0x2;
constexpr DWORD FILE_ADD_FILE = 0x2;
constexpr DWORD FILE_APPEND_DATA = 0x4;
constexpr DWORD FILE_ADD_SUBDIRECTORY = 0x4;
constexpr DWORD FILE_TRAVERSE = 0x20;
constexpr DWORD FILE_DELETE_CHILD = 0x40;
constexpr DWORD FILE_READ_ATTRIBUTES = 0x80;
constexpr DWORD FILE_WRITE_ATTRIBUTES = 0x100;
constexpr DWORD GENERIC_ALL = 0x10000000;

// CreateFileW flags.
constexpr DWORD FILE_FLAG_BACKUP_SEMANTICS = 0x02000000;  // folders may be opened
constexpr DWORD FILE_FLAG_OPEN_REPARSE_POINT = 0x00200000;  // a link at the last name is opened itself

// Reparse tags.
constexpr DWORD IO_REPARSE_TAG_MOUNT_POINT = 0xA0000003;  // a junction (mount point)
constexpr DWORD IO_REPARSE_TAG_SYMLINK = 0xA000000C;

// Opens (or makes) a file, a folder or a link. Without FILE_FLAG_BACKUP_SEMANTICS a folder gives 5.
// With FILE_FLAG_OPEN_REPARSE_POINT a link or junction at the last name is opened itself (the
// links on the way are followed, as on Windows); without it, what the link leads to. Access as
// asked (GENERIC_*, the FILE_* rights, DELETE, READ_CONTROL, WRITE_DAC, WRITE_OWNER); what the
// handle may do later follows from it (see each call). A standard user's process is refused (5)
// writing access to what he may not write, DELETE on what he may not delete (file-security.h).
// INVALID_HANDLE_VALUE + 2 missing, 3 a folder on the way missing, 80 exists (CREATE_NEW), 5, 32
// (share modes above), 87 unknown flags or disposition. Fault "CreateFileW" (target: the path).
// The forms in file-io.h are this one with no flags.
HANDLE CreateFileW(const std::wstring& path, DWORD access, DWORD share_mode, DWORD creation_disposition,
                   DWORD flags_and_attributes);

// NtCreateFile with a root directory.
constexpr NTSTATUS STATUS_INVALID_HANDLE = static_cast<NTSTATUS>(0xC0000008);
constexpr NTSTATUS STATUS_ACCESS_DENIED = static_cast<NTSTATUS>(0xC0000022);
constexpr NTSTATUS STATUS_OBJECT_NAME_INVALID = static_cast<NTSTATUS>(0xC0000033);
constexpr NTSTATUS STATUS_OBJECT_NAME_NOT_FOUND = static_cast<NTSTATUS>(0xC0000034);
constexpr NTSTATUS STATUS_OBJECT_NAME_COLLISION = static_cast<NTSTATUS>(0xC0000035);
constexpr NTSTATUS STATUS_OBJECT_PATH_NOT_FOUND = static_cast<NTSTATUS>(0xC000003A);
constexpr NTSTATUS STATUS_SHARING_VIOLATION = static_cast<NTSTATUS>(0xC0000043);
constexpr NTSTATUS STATUS_FILE_IS_A_DIRECTORY = static_cast<NTSTATUS>(0xC00000BA);
constexpr NTSTATUS STATUS_DIRECTORY_NOT_EMPTY = static_cast<NTSTATUS>(0xC0000101);
constexpr NTSTATUS STATUS_NOT_A_DIRECTORY = static_cast<NTSTATUS>(0xC0000103);
constexpr NTSTATUS STATUS_NOT_IMPLEMENTED = static_cast<NTSTATUS>(0xC0000002);

constexpr bool NT_SUCCESS(NTSTATUS status) { return status >= 0; }

// Dispositions.
constexpr DWORD FILE_OPEN = 1;     // an existing entry
constexpr DWORD FILE_CREATE = 2;   // a new entry; anything there (a link included) is a collision
constexpr DWORD FILE_OPEN_IF = 3;  // either
// Options.
constexpr DWORD FILE_DIRECTORY_FILE = 0x1;  // must be (or is made) a folder; a link to one counts
constexpr DWORD FILE_SYNCHRONOUS_IO_NONALERT = 0x20;
constexpr DWORD FILE_NON_DIRECTORY_FILE = 0x40;  // must not be a folder
constexpr DWORD FILE_OPEN_FOR_BACKUP_INTENT = 0x4000;
constexpr DWORD FILE_OPEN_REPARSE_POINT = 0x00200000;  // as FILE_FLAG_OPEN_REPARSE_POINT

struct OBJECT_ATTRIBUTES {
  HANDLE RootDirectory = nullptr;  // a folder's handle; null: ObjectName is a whole path
  std::wstring ObjectName;         // below RootDirectory: a name, or names joined by '\' or '/'
  // For a new entry: its rights (a new folder with kProtected is born protected, and only an
  // elevated process may ask for that). None: inherited.
  std::optional<SecurityDescriptor> Descriptor;  // SecurityDescriptor on Windows
};

// Opens or makes the entry at ObjectName below RootDirectory; the path to RootDirectory is never
// looked up again. Links on the way below it are followed; with FILE_OPEN_REPARSE_POINT a link at
// the last name is opened itself. "." and ".." names and a name beginning with a separator under
// a root are STATUS_OBJECT_NAME_INVALID. Access, share modes and rights as CreateFileW.
// Statuses: OBJECT_NAME_NOT_FOUND (2), OBJECT_PATH_NOT_FOUND (3), OBJECT_NAME_COLLISION (183),
// ACCESS_DENIED (5), SHARING_VIOLATION (32), NOT_A_DIRECTORY (267) with FILE_DIRECTORY_FILE,
// FILE_IS_A_DIRECTORY (5) with FILE_NON_DIRECTORY_FILE, INVALID_HANDLE (6) a root that is no
// open folder, INVALID_PARAMETER (87). Fault "NtCreateFile" (its code is an NTSTATUS).
NTSTATUS NtCreateFile(HANDLE* file, DWORD desired_access, const OBJECT_ATTRIBUTES& object, DWORD share_access,
                      DWORD create_disposition, DWORD create_options);
// The Win32 code of a status (in brackets above); 317 (ERROR_MR_MID_NOT_FOUND) for one not known.
DWORD RtlNtStatusToDosError(NTSTATUS status);

enum FILE_INFO_BY_HANDLE_CLASS {
  FileBasicInfo = 0,
  FileStandardInfo = 1,
  FileNameInfo = 2,
  FileRenameInfo = 3,
  FileDispositionInfo = 4,
  FileAttributeTagInfo = 9,
  FileIdBothDirectoryInfo = 10,
  FileIdBothDirectoryRestartInfo = 11,
  FileFullDirectoryInfo = 14,
  FileFullDirectoryRestartInfo = 15,
  FileDispositionInfoEx = 21,
};

struct FILE_ATTRIBUTE_TAG_INFO {
  DWORD FileAttributes = 0;  // as GetFileAttributesW gives them for the entry the handle is on
  DWORD ReparseTag = 0;      // for a link or junction (REPARSE_POINT set); 0 otherwise
};

struct FILE_STANDARD_INFO {
  std::int64_t AllocationSize = 0;
  std::int64_t EndOfFile = 0;
  DWORD NumberOfLinks = 0;
  BOOLEAN DeletePending = 0;  // marked for deletion, or its name already gone
  BOOLEAN Directory = 0;
};

struct FILE_FULL_DIR_INFO {
  DWORD FileAttributes = 0;  // as FindFirstFileW gives them
  FILETIME LastWriteTime;
  std::uint64_t EndOfFile = 0;  // 0 for a folder
  DWORD ReparseTag = 0;         // Windows puts it in EaSize for a reparse point
  std::wstring FileName;
};

struct FILE_BASIC_INFO {
  std::int64_t CreationTime = 0;  // the times are not set by the host
  std::int64_t LastAccessTime = 0;
  std::int64_t LastWriteTime = 0;
  std::int64_t ChangeTime = 0;
  DWORD FileAttributes = 0;  // 0: unchanged; otherwise FILE_ATTRIBUTE_READONLY set or cleared on a file
};

struct FILE_DISPOSITION_INFO {
  BOOLEAN DeleteFile = 0;
};

// FILE_DISPOSITION_INFO_EX flags.
constexpr DWORD FILE_DISPOSITION_FLAG_DO_NOT_DELETE = 0x0;
constexpr DWORD FILE_DISPOSITION_FLAG_DELETE = 0x1;
constexpr DWORD FILE_DISPOSITION_FLAG_POSIX_SEMANTICS = 0x2;
constexpr DWORD FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE = 0x10;

struct FILE_DISPOSITION_INFO_EX {
  DWORD Flags = 0;
};

struct FILE_RENAME_INFO {
  BOOLEAN ReplaceIfExists = 0;
  HANDLE RootDirectory = nullptr;  // the folder FileName is below; null: FileName is a whole path or a name
  std::wstring FileName;           // below RootDirectory: a name, or names joined by '\' or '/'
};

// FileAttributeTagInfo into a FILE_ATTRIBUTE_TAG_INFO: the entry the handle is on, its attributes
// as at the open (a link opened itself: REPARSE_POINT and its tag, with DIRECTORY when it leads to
// a folder). FileStandardInfo
// into a FILE_STANDARD_INFO: sizes, links, whether its deletion is pending (marked, or its name
// gone with POSIX semantics), folder. FALSE + 6 unknown handle, 87 another class, 24 a size other
// than the structure's. Any access will do. Faults "GetFileInformationByHandleEx:FileAttributeTagInfo",
// "GetFileInformationByHandleEx:FileStandardInfo".
BOOL GetFileInformationByHandleEx(HANDLE file, FILE_INFO_BY_HANDLE_CLASS info_class, void* info, DWORD size);

// A folder's listing through its handle (FileFullDirectoryInfo, or FileFullDirectoryRestartInfo
// to begin again): the entries not yet delivered, "." and ".." first, as they are at the call (one
// batch holds them all: our rule); then FALSE + 18. A link to a folder opened itself lists "." and
// "..". FALSE + 6 unknown handle, 87 another class or no folder, 5 without FILE_LIST_DIRECTORY
// (or GENERIC_READ). Fault "GetFileInformationByHandleEx:FileFullDirectoryInfo" (target: the
// folder handle's path).
BOOL GetFileInformationByHandleEx(HANDLE folder, FILE_INFO_BY_HANDLE_CLASS info_class,
                                  std::vector<FILE_FULL_DIR_INFO>* entries);

// NtQueryDirectoryFile with FileNamesInformation: the names a folder holds, through its handle,
// "." and ".." first, as they are at the call, in one batch (our rule), from the start again with
// `restart_scan`; then STATUS_NO_MORE_FILES (18). A link to a folder opened itself holds "." and
// "..". STATUS_INVALID_HANDLE (6), STATUS_INVALID_PARAMETER (87) another class or no folder,
// STATUS_ACCESS_DENIED (5) without FILE_LIST_DIRECTORY. Fault "NtQueryDirectoryFile" (target: the
// folder handle's path; its code is an NTSTATUS).
constexpr DWORD FileNamesInformation = 12;
constexpr NTSTATUS STATUS_NO_MORE_FILES = static_cast<NTSTATUS>(0x80000006);
NTSTATUS NtQueryDirectoryFile(HANDLE folder, DWORD information_class, std::vector<std::wstring>* names,
                              BOOLEAN restart_scan);

// FileDispositionInfo with DeleteFile marks the entry the handle is on for deletion, as Windows
// does: it stays, delete pending, while any handle is open on it (of any process; opening it
// meanwhile fails with 5, its folder's removal with 145), and its name goes when the last handle
// closes. DeleteFile 0, through any handle with DELETE, clears the mark (5 once the name is
// gone). FileDispositionInfoEx with a FILE_DISPOSITION_INFO_EX: FILE_DISPOSITION_FLAG_DELETE as
// FileDispositionInfo; with FILE_DISPOSITION_FLAG_POSIX_SEMANTICS the name goes when this handle
// closes, whatever other handles stay open (they keep the entry); with FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE a read-only
// file may go too; no DELETE flag clears the mark. A link opened itself goes at once. Marking or
// deleting: FALSE + 5 a handle without DELETE, a read-only file, a running program's file; 145 a
// folder that still holds entries; 32 another handle or program holds it without sharing
// deletion (LockPath) or a folder below holds such an entry; 6; 87 another class, size or flag,
// or FileDispositionInfoEx or a flag the host's Windows or the volume does not take (volumes.h:
// the class and POSIX semantics from build 14393, IGNORE_READONLY from 17763; FAT, the deletion
// flag alone).
// An entry already gone: TRUE. Fault "SetFileInformationByHandle" (target: the handle's path).
//
// FileRenameInfo with a FILE_RENAME_INFO: gives the entry the handle is on, wherever it is now (a
// link as the link), the new name: below RootDirectory (never looked up by its path again), or
// without one a whole path, or a bare name in the folder the entry is in now. The handle must
// have been opened with DELETE; a standard user's process must be allowed to create in the new
// folder (and to delete what it replaces). FALSE + 5 no DELETE, no right, replacing a folder or a
// running program's file, the entry already deleted, a folder with an entry below held open (as
// Windows answers); 183 something at the new name without ReplaceIfExists; 32 the entry (or the
// one it replaces) held open without sharing deletion; 2/3 the new folder missing; 123 an empty, "." or ".."
// name; 6; 87 a size other than sizeof(FILE_RENAME_INFO). Fault
// "SetFileInformationByHandle:FileRenameInfo" (target: the handle's path).
//
// FileBasicInfo with a FILE_BASIC_INFO: sets or clears a file's read-only attribute (through a
// handle with FILE_WRITE_ATTRIBUTES, else 5); 87 a wrong size. Fault
// "SetFileInformationByHandle:FileBasicInfo".
BOOL SetFileInformationByHandle(HANDLE file, FILE_INFO_BY_HANDLE_CLASS info_class, const void* info, DWORD size);

// The path of the entry the handle is on, where it is now, every link and junction on the way
// resolved (Windows' default FILE_NAME_NORMALIZED | VOLUME_NAME_DOS, without the "\\?\" prefix our
// paths never carry): its length in characters. 0 + 6 unknown handle, 2 its name gone. Fault
// "GetFinalPathNameByHandleW" (target: the handle's path).
DWORD GetFinalPathNameByHandleW(HANDLE file, std::wstring* path);

}  // namespace winhost
