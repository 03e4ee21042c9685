// Files, folders and links through handles: an entry opened itself stays the one it was opened on
// whatever is renamed or swapped on its path; deletion, listing and rights go through the handle.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "winhost/directories.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/file-handles.h"
#include "winhost/file-security.h"
#include "winhost/handles.h"
#include "winhost/identity.h"
#include "winhost/links.h"
#include "winhost/profile.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/testing/standard-user.h"
#include "winhost/text.h"

namespace winhost {
namespace {
namespace fs = std::filesystem;

// Every share mode, so the fixture's own handles never collide with one another.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Opens the entry itself: backup semantics admit folders, and the reparse-point flag stops a link
// or junction from being followed.
constexpr DWORD kItself = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
// Default access for Open: enough to list a folder, delete the entry, read its security and wait
// on the handle.
constexpr DWORD kWalk = FILE_LIST_DIRECTORY | DELETE | READ_CONTROL | SYNCHRONIZE;

// A folder "tree" below ProgramData with a file, a sub-folder with a file, a folder link, a
// junction, a file link and a dangling link, all leading to "victim" (or its file).
class FileHandles : public ::testing::Test {
 protected:
  FileHandles() {
    // Builds the tree before each test. The dangling link points at victim/nothing, which is never
    // created.
    fs::create_directories(tree / "sub");
    fs::create_directories(victim);
    std::ofstream(tree / "file.txt") << "abc";
    std::ofstream(tree / "sub" / "inner.txt") << "i";
    std::ofstream(victim / "precious.txt") << "p";
    EXPECT_TRUE(CreateSymbolicLinkW(At("folder-link"), FromPath(victim), SYMBOLIC_LINK_FLAG_DIRECTORY));
    EXPECT_TRUE(CreateJunctionW(At("junction"), FromPath(victim)));
    EXPECT_TRUE(CreateSymbolicLinkW(At("file-link"), FromPath(victim / "precious.txt"), 0));
    EXPECT_TRUE(CreateSymbolicLinkW(At("dangling"), FromPath(victim / "nothing"), 0));
  }

  // Wide path of a name under tree; Open("") uses this to open tree itself.
  std::wstring At(const std::string& name) const { return FromPath(tree / name); }

  // A handle closed at the end of the test.
  HANDLE Keep(HANDLE handle) {
    // Failed opens are not kept, so the destructor closes only handles that were opened.
    if (handle != INVALID_HANDLE_VALUE) handles_.push_back(handle);
    return handle;
  }
  // A deletion with POSIX semantics takes the name when the deleting handle closes.
  void Close(HANDLE handle) {
    // Removed from the list first, so the destructor does not close the handle a second time.
    std::erase(handles_, handle);
    CloseHandle(handle);
  }
  // By default opens the entry itself with kWalk. A failure comes back as INVALID_HANDLE_VALUE,
  // with the code in GetLastError.
  HANDLE Open(const std::string& name, DWORD access = kWalk, DWORD flags = kItself) {
    return Keep(CreateFileW(At(name), access, kShareAll, OPEN_EXISTING, flags));
  }
  // NtCreateFile below `folder`: the handle, or INVALID_HANDLE_VALUE with the status in `status`.
  HANDLE OpenBelow(HANDLE folder, const std::wstring& name, NTSTATUS* status, DWORD access = kWalk,
                   DWORD disposition = FILE_OPEN, DWORD options = FILE_OPEN_REPARSE_POINT,
                   std::optional<SecurityDescriptor> descriptor = std::nullopt) {
    // Starts invalid, so Keep drops it unless the call stores a handle.
    HANDLE handle = INVALID_HANDLE_VALUE;
    *status = NtCreateFile(&handle, access, {folder, name, descriptor}, kShareAll, disposition, options);
    return Keep(handle);
  }
  // Attributes and reparse tag of the entry the handle is on; a link opened itself reports
  // FILE_ATTRIBUTE_REPARSE_POINT and its tag.
  static FILE_ATTRIBUTE_TAG_INFO Tag(HANDLE handle) {
    FILE_ATTRIBUTE_TAG_INFO info;
    EXPECT_TRUE(GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info));
    return info;
  }
  // Sorted names of a folder's entries, "." and ".." included. The default restart class begins
  // the listing anew on each call, and any failure gives an empty list.
  static std::vector<std::wstring> List(HANDLE folder, FILE_INFO_BY_HANDLE_CLASS info_class = FileFullDirectoryRestartInfo) {
    std::vector<FILE_FULL_DIR_INFO> entries;
    std::vector<std::wstring> names;
    if (!GetFileInformationByHandleEx(folder, info_class, &entries)) return names;
    for (const auto& entry : entries) names.push_back(entry.FileName);
    std::sort(names.begin(), names.end());
    return names;
  }
  // With a null root, a bare name stays in the entry's own folder and a full path moves the entry.
  // replace lets the rename take an existing file's name.
  static BOOL Rename(HANDLE handle, const std::wstring& name, HANDLE root = nullptr, bool replace = false) {
    const FILE_RENAME_INFO rename{replace, root, name};
    return SetFileInformationByHandle(handle, FileRenameInfo, &rename, sizeof rename);
  }
  // The name at once (marks: deletion-by-handle-tests.cpp).
  static BOOL Delete(HANDLE handle, DWORD more_flags = 0) {
    // more_flags adds to the deletion, for example FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE
    // to remove a read-only file.
    FILE_DISPOSITION_INFO_EX disposition{FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS | more_flags};
    return SetFileInformationByHandle(handle, FileDispositionInfoEx, &disposition, sizeof disposition);
  }

  ~FileHandles() override {
    // Closes every handle still kept, so a test may leave handles open on any path.
    for (HANDLE handle : handles_) CloseHandle(handle);
  }

  // Declared first, so it is built before tree and victim, which use its path. It is also
  // destroyed only after the destructor body has closed the handles.
  testing::ScopedHostRoot root;
  fs::path tree = root.path() / "ProgramData" / "tree";
  // The victim lies outside tree, so anything that reaches it went through a link.
  fs::path victim = root.path() / "Program Files" / "Victim";

 private:
  std::vector<HANDLE> handles_;
};

TEST_F(FileHandles, AnEntryIsOpenedItselfOrWhatItLeadsTo) {
  constexpr DWORD kFolder = FILE_ATTRIBUTE_DIRECTORY, kFile = FILE_ATTRIBUTE_ARCHIVE;
  constexpr DWORD kLink = FILE_ATTRIBUTE_REPARSE_POINT;
  struct Row {
    const char* name;
    DWORD flags;
    DWORD error;  // 0: opened, with these attributes and tag
    DWORD attributes;
    DWORD tag;
  } rows[] = {
      {"sub", kItself, 0, kFolder, 0},
      {"sub", 0, ERROR_ACCESS_DENIED, 0, 0},  // a folder needs backup semantics
      {"file.txt", kItself, 0, kFile, 0},
      {"folder-link", kItself, 0, kFolder | kLink, IO_REPARSE_TAG_SYMLINK},
      {"junction", kItself, 0, kFolder | kLink, IO_REPARSE_TAG_MOUNT_POINT},
      {"junction", FILE_FLAG_BACKUP_SEMANTICS, 0, kFolder, 0},  // followed: the victim itself
      {"file-link", kItself, 0, kFile | kLink, IO_REPARSE_TAG_SYMLINK},
      {"file-link", 0, 0, kFile, 0},
      {"dangling", kItself, 0, kFile | kLink, IO_REPARSE_TAG_SYMLINK},
      {"dangling", 0, ERROR_FILE_NOT_FOUND, 0, 0},
      {"missing", kItself, ERROR_FILE_NOT_FOUND, 0, 0},
      {"missing/below", kItself, ERROR_PATH_NOT_FOUND, 0, 0},
  };
  // Each row opens with FILE_READ_ATTRIBUTES only and either expects the listed error or checks
  // attributes and tag. For example, the junction opened itself is a folder and a reparse point
  // tagged as a mount point. With backup semantics alone it is followed to the victim, a plain
  // folder.
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " flags " + std::to_string(row.flags));
    const HANDLE handle = Open(row.name, FILE_READ_ATTRIBUTES, row.flags);
    if (row.error) {
      EXPECT_EQ(handle, INVALID_HANDLE_VALUE);
      EXPECT_EQ(GetLastError(), row.error);
      continue;
    }
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    const auto tag = Tag(handle);
    EXPECT_EQ(tag.FileAttributes, row.attributes);
    EXPECT_EQ(tag.ReparseTag, row.tag);
  }
  // The volume root opens as a folder to walk from.
  const HANDLE volume = Keep(CreateFileW(FromPath(root.path()) + L"/", kWalk, kShareAll, OPEN_EXISTING, kItself));
  ASSERT_NE(volume, INVALID_HANDLE_VALUE);
  NTSTATUS status = 0;
  // A relative path of several backslash-separated components below the volume handle opens too.
  EXPECT_NE(OpenBelow(volume, L"ProgramData\\tree\\sub", &status), INVALID_HANDLE_VALUE);
  EXPECT_EQ(status, STATUS_SUCCESS);
}

TEST_F(FileHandles, AnOpenBelowAFolderHandleNeverLooksItsPathUpAgain) {
  // The handle is on sub itself, taken before its name is handed to a junction.
  const HANDLE folder = Open("sub");
  ASSERT_NE(folder, INVALID_HANDLE_VALUE);
  // The folder is renamed and a junction to the victim takes its name.
  fs::rename(tree / "sub", tree / "moved");
  ASSERT_TRUE(CreateJunctionW(At("sub"), FromPath(victim)));

  NTSTATUS status = 0;
  // Resolved against the handle's folder, now tree/moved, not against the junction that now sits
  // at tree/sub.
  const HANDLE inner = OpenBelow(folder, L"inner.txt", &status);
  EXPECT_EQ(status, STATUS_SUCCESS);
  ASSERT_TRUE(Delete(inner));
  Close(inner);
  EXPECT_FALSE(fs::exists(tree / "moved" / "inner.txt"));
  // The deleted file was the moved one; the victim's file is untouched.
  EXPECT_TRUE(fs::exists(victim / "precious.txt"));
  // Only "." and ".." remain, so the handle still lists the moved folder.
  EXPECT_EQ(List(folder), (std::vector<std::wstring>{L".", L".."}));

  // A name going up or starting at a root is invalid rather than resolved. An unknown disposition
  // and both directory options together are parameter errors. precious.txt exists only in the
  // victim, so it is not found here.
  struct Row {
    const wchar_t* name;
    DWORD disposition, options;
    NTSTATUS status;
  } rows[] = {
      {L"precious.txt", FILE_OPEN, FILE_OPEN_REPARSE_POINT, STATUS_OBJECT_NAME_NOT_FOUND},
      {L"..\\tree", FILE_OPEN, 0, STATUS_OBJECT_NAME_INVALID},
      {L"\\abs", FILE_OPEN, 0, STATUS_OBJECT_NAME_INVALID},
      {L"no\\such", FILE_OPEN, 0, STATUS_OBJECT_PATH_NOT_FOUND},
      {L"x", 9, 0, STATUS_INVALID_PARAMETER},
      {L"x", FILE_OPEN, FILE_DIRECTORY_FILE | FILE_NON_DIRECTORY_FILE, STATUS_INVALID_PARAMETER},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(ToUtf8(row.name));
    EXPECT_EQ(OpenBelow(folder, row.name, &status, kWalk, row.disposition, row.options), INVALID_HANDLE_VALUE);
    EXPECT_EQ(status, row.status);
  }
  const HANDLE file = Open("file.txt");
  // A file handle cannot serve as the folder to open below.
  EXPECT_EQ(OpenBelow(file, L"x", &status), INVALID_HANDLE_VALUE);
  EXPECT_EQ(status, STATUS_INVALID_HANDLE);
}

TEST_F(FileHandles, CreationBelowAFolderHandle) {
  // Opens tree itself, with the rights to add files and sub-folders in it.
  const HANDLE folder = Open("", kWalk | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY);
  ASSERT_NE(folder, INVALID_HANDLE_VALUE);
  NTSTATUS status = 0;
  // Asked for with WRITE_DAC, WRITE_OWNER and the protected descriptor, the new folder gets
  // protected rights owned by the administrators, as GetSecurityInfo shows.
  const HANDLE made = OpenBelow(folder, L"Product", &status, kWalk | WRITE_DAC | WRITE_OWNER, FILE_CREATE,
                                FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, SecurityDescriptor::kProtected);
  ASSERT_EQ(status, STATUS_SUCCESS);
  EXPECT_EQ(Tag(made).FileAttributes, FILE_ATTRIBUTE_DIRECTORY);
  auto security = GetSecurityInfo(made);
  ASSERT_TRUE(security);
  EXPECT_TRUE(security->protected_rights);
  EXPECT_TRUE(security->owned_by_administrator);

  // Whatever is in the way collides, a link included; FILE_OPEN_IF opens what is there.
  for (const wchar_t* name : {L"Product", L"junction", L"dangling", L"file.txt"}) {
    SCOPED_TRACE(ToUtf8(name));
    EXPECT_EQ(OpenBelow(folder, name, &status, kWalk, FILE_CREATE, FILE_DIRECTORY_FILE), INVALID_HANDLE_VALUE);
    EXPECT_EQ(status, STATUS_OBJECT_NAME_COLLISION);
    // For Win32 callers the collision maps to ERROR_ALREADY_EXISTS.
    EXPECT_EQ(RtlNtStatusToDosError(status), ERROR_ALREADY_EXISTS);
  }
  // FILE_OPEN_IF finds a file where a folder was asked for and refuses it rather than open the
  // file.
  EXPECT_EQ(OpenBelow(folder, L"file.txt", &status, kWalk, FILE_OPEN_IF, FILE_DIRECTORY_FILE), INVALID_HANDLE_VALUE);
  EXPECT_EQ(status, STATUS_NOT_A_DIRECTORY);
  EXPECT_EQ(OpenBelow(folder, L"sub", &status, kWalk, FILE_OPEN, FILE_NON_DIRECTORY_FILE), INVALID_HANDLE_VALUE);
  EXPECT_EQ(status, STATUS_FILE_IS_A_DIRECTORY);
  // A new file opened for writing takes data through the handle at once.
  const HANDLE file = OpenBelow(folder, L"new.txt", &status, GENERIC_WRITE, FILE_CREATE, FILE_NON_DIRECTORY_FILE);
  ASSERT_EQ(status, STATUS_SUCCESS);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(file, "n", 1, &written));

  // A standard user may not ask for a protected folder.
  testing::ScopedStandardUser alice(L"alice");
  // The folder handle was opened before the standard user took effect, yet the request is refused.
  EXPECT_EQ(OpenBelow(folder, L"Other", &status, kWalk, FILE_CREATE, FILE_DIRECTORY_FILE, SecurityDescriptor::kProtected),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(status, STATUS_ACCESS_DENIED);
}

TEST_F(FileHandles, AListingThroughTheHandle) {
  const HANDLE folder = Open("");
  std::vector<FILE_FULL_DIR_INFO> entries;
  // This first call returns every entry; the handle then remembers that its listing is done.
  ASSERT_TRUE(GetFileInformationByHandleEx(folder, FileFullDirectoryInfo, &entries));
  std::map<std::wstring, FILE_FULL_DIR_INFO> by_name;
  for (const auto& entry : entries) by_name[entry.FileName] = entry;
  EXPECT_EQ(by_name.size(), 8u);  // with "." and ".."
  // EndOfFile is the size in bytes, the three of "abc".
  EXPECT_EQ(by_name[L"file.txt"].EndOfFile, 3u);
  EXPECT_EQ(by_name[L"sub"].FileAttributes, FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(by_name[L"junction"].ReparseTag, IO_REPARSE_TAG_MOUNT_POINT);
  EXPECT_EQ(by_name[L"folder-link"].ReparseTag, IO_REPARSE_TAG_SYMLINK);
  // A junction is listed as a folder that is also a reparse point.
  EXPECT_EQ(by_name[L"junction"].FileAttributes, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
  // The listing is used up, so the same class now reports ERROR_NO_MORE_FILES.
  EXPECT_FALSE(GetFileInformationByHandleEx(folder, FileFullDirectoryInfo, &entries));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_EQ(List(folder).size(), 8u);  // begun again

  // A junction opened itself holds nothing; a file lists nothing; listing needs its right.
  EXPECT_EQ(List(Open("junction")), (std::vector<std::wstring>{L".", L".."}));
  EXPECT_FALSE(GetFileInformationByHandleEx(Open("file.txt"), FileFullDirectoryInfo, &entries));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // Opened with DELETE only, sub lacks FILE_LIST_DIRECTORY.
  EXPECT_FALSE(GetFileInformationByHandleEx(Open("sub", DELETE), FileFullDirectoryInfo, &entries));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  // The names alone.
  std::vector<std::wstring> names;
  // TRUE restarts the scan; sorted, the names equal those List gives.
  ASSERT_EQ(NtQueryDirectoryFile(folder, FileNamesInformation, &names, TRUE), STATUS_SUCCESS);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, List(folder));
  // FALSE continues the scan, which is already finished.
  EXPECT_EQ(NtQueryDirectoryFile(folder, FileNamesInformation, &names, FALSE), STATUS_NO_MORE_FILES);
  EXPECT_EQ(NtQueryDirectoryFile(Open("junction"), FileNamesInformation, &names, TRUE), STATUS_SUCCESS);
  EXPECT_EQ(names, (std::vector<std::wstring>{L".", L".."}));
  EXPECT_EQ(NtQueryDirectoryFile(Open("file.txt"), FileNamesInformation, &names, TRUE), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(NtQueryDirectoryFile(Open("sub", DELETE), FileNamesInformation, &names, TRUE), STATUS_ACCESS_DENIED);
}

TEST_F(FileHandles, DeletionThroughTheHandle) {
  fs::create_directories(tree / "empty");
  std::ofstream(tree / "read-only.txt") << "r";
  // Mode 0444 leaves no write bit, so the file counts as read-only.
  fs::permissions(tree / "read-only.txt", fs::perms(0444));
  std::ofstream(tree / "in-use.txt") << "u";
  // LockPath makes the file held elsewhere without shared deletion, which the open below runs
  // into.
  LockPath(tree / "in-use.txt");
  std::ofstream(tree / "read-only-2.txt") << "r";
  fs::permissions(tree / "read-only-2.txt", fs::perms(0444));
  // Each row opens the entry itself, tries the POSIX deletion, closes the handle and checks
  // whether the name is still there. Links go without their targets, while a non-empty folder and
  // a read-only file refuse. A handle without DELETE is denied.
  struct Row {
    const char* name;
    DWORD access;
    DWORD error;  // 0: gone
    DWORD more_flags = 0;
  } rows[] = {
      {"file.txt", DELETE, 0},
      {"empty", DELETE, 0},
      {"junction", DELETE, 0},
      {"file-link", DELETE, 0},
      {"dangling", DELETE, 0},
      {"sub", DELETE, ERROR_DIR_NOT_EMPTY},
      {"folder-link", FILE_READ_ATTRIBUTES, ERROR_ACCESS_DENIED},
      {"read-only.txt", DELETE, ERROR_ACCESS_DENIED},
      {"read-only-2.txt", DELETE, 0, FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const HANDLE handle = Open(row.name, row.access);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Delete(handle, row.more_flags) != FALSE, row.error == 0);
    if (row.error) {
      EXPECT_EQ(GetLastError(), row.error);
    }
    Close(handle);
    std::error_code error;
    // symlink_status looks at a link rather than its target, and the error_code overload reports a
    // missing entry without throwing.
    EXPECT_EQ(fs::exists(fs::symlink_status(tree / row.name, error)), row.error != 0);
  }
  EXPECT_TRUE(fs::exists(victim / "precious.txt"));  // links went as links
  // Another program has it open, sharing no deletion: no handle for deletion is given.
  EXPECT_EQ(Open("in-use.txt", DELETE), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);

  // The entry goes wherever it is now; a name swapped in its place stays.
  const HANDLE inner = Open("sub/inner.txt");
  // The folder is moved, its old name now leads into the victim, and the victim gets a file of the
  // same name.
  fs::rename(tree / "sub", tree / "moved");
  ASSERT_TRUE(CreateJunctionW(At("sub"), FromPath(victim)));
  std::ofstream(victim / "inner.txt") << "v";
  EXPECT_TRUE(Delete(inner));
  EXPECT_TRUE(Delete(inner));  // going already
  FILE_DISPOSITION_INFO disposition{1};
  // A buffer size of 3 is shorter than the structure and is rejected.
  EXPECT_FALSE(SetFileInformationByHandle(inner, FileDispositionInfo, &disposition, 3));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // An undefined flag bit next to the deletion is rejected as well.
  FILE_DISPOSITION_INFO_EX unknown{FILE_DISPOSITION_FLAG_DELETE | 0x4};
  EXPECT_FALSE(SetFileInformationByHandle(inner, FileDispositionInfoEx, &unknown, sizeof unknown));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(fs::exists(tree / "moved" / "inner.txt"));  // until its handle closes
  Close(inner);
  EXPECT_FALSE(fs::exists(tree / "moved" / "inner.txt"));
  // The file placed in the victim under the old path survives.
  EXPECT_TRUE(fs::exists(victim / "inner.txt"));
}

TEST_F(FileHandles, ARenameThroughTheHandleMovesTheEntryItWasOpenedOn) {
  const HANDLE folder = Open("");
  const HANDLE inner = Open("sub/inner.txt");
  const HANDLE junction = Open("junction");
  // Its old name is made to lead to the victim meanwhile.
  fs::rename(tree / "sub", tree / "moved");
  ASSERT_TRUE(CreateJunctionW(At("sub"), FromPath(victim)));
  std::ofstream(victim / "inner.txt") << "v";

  // The new name is resolved against the folder handle on tree. What moves is the moved file, not
  // the victim's inner.txt now reachable by the old path.
  ASSERT_TRUE(Rename(inner, L"claimed.txt", folder));
  EXPECT_FALSE(fs::exists(tree / "moved" / "inner.txt"));
  EXPECT_TRUE(fs::exists(tree / "claimed.txt"));
  EXPECT_TRUE(fs::exists(victim / "inner.txt"));
  // A link goes as the link; without a root a bare name stays in the entry's folder, a path moves it.
  ASSERT_TRUE(Rename(junction, L"junction-2"));
  // The junction stays a link after the rename, and its target's file is untouched.
  EXPECT_TRUE(fs::is_symlink(tree / "junction-2"));
  EXPECT_TRUE(fs::exists(victim / "precious.txt"));
  // A full path moves the file back into moved.
  ASSERT_TRUE(Rename(inner, FromPath(tree / "moved" / "back.txt")));
  EXPECT_TRUE(fs::exists(tree / "moved" / "back.txt"));
  ASSERT_TRUE(Rename(inner, L"back.txt"));  // its own name
}

TEST_F(FileHandles, TheFinalPathIsWhereTheEntryIsNow) {
  // The path when the call returns its length and it is not empty, otherwise the marker "failed".
  const auto final_path = [](HANDLE handle) {
    std::wstring path;
    return GetFinalPathNameByHandleW(handle, &path) == path.size() && !path.empty() ? path : L"failed";
  };
  // Through links and junctions on the way and at the end.
  EXPECT_EQ(final_path(Open("junction/precious.txt")), FromPath(victim / "precious.txt"));
  EXPECT_EQ(final_path(Open("folder-link", kWalk, FILE_FLAG_BACKUP_SEMANTICS)), FromPath(victim));
  // Opened itself, the junction reports its own path, not its target's.
  EXPECT_EQ(final_path(Open("junction")), At("junction"));  // the link opened itself
  // Moved since the open; then gone.
  const HANDLE inner = Open("sub/inner.txt");
  fs::rename(tree / "sub", tree / "moved");
  EXPECT_EQ(final_path(inner), FromPath(tree / "moved" / "inner.txt"));
  // Removing the file by path leaves the handle with no path to report.
  fs::remove(tree / "moved" / "inner.txt");
  std::wstring path;
  EXPECT_EQ(GetFinalPathNameByHandleW(inner, &path), 0u);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // A null handle is rejected as invalid.
  EXPECT_EQ(GetFinalPathNameByHandleW(nullptr, &path), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(FileHandles, ARenameThroughTheHandleFailsAsOnWindows) {
  fs::create_directories(tree / "full" / "in");
  std::ofstream(tree / "full" / "in" / "held.txt") << "h";
  std::ofstream(tree / "other.txt") << "o";
  std::ofstream(tree / "locked.txt") << "l";
  // Held by another program, these files block replacing locked.txt and renaming the folder full.
  LockPath(tree / "locked.txt");
  LockPath(tree / "full" / "in" / "held.txt");
  const HANDLE folder = Open("");
  const HANDLE file = Open("file.txt", DELETE);
  // Each row must fail with its code. For example, replacing a folder is denied even with replace
  // set, and a name going up or an empty name is invalid.
  struct Row {
    const char* what;
    HANDLE handle;
    std::wstring name;
    HANDLE root;
    bool replace;
    DWORD error;
  } rows[] = {
      {"no DELETE", Open("other.txt", FILE_READ_ATTRIBUTES), L"x", folder, false, ERROR_ACCESS_DENIED},
      {"a file there", file, L"other.txt", folder, false, ERROR_ALREADY_EXISTS},
      {"a link there", file, L"dangling", folder, false, ERROR_ALREADY_EXISTS},
      {"a folder replaced", file, L"sub", folder, true, ERROR_ACCESS_DENIED},
      {"a held file replaced", file, L"locked.txt", folder, true, ERROR_SHARING_VIOLATION},
      {"a folder holding a held file", Open("full"), L"emptied", folder, false, ERROR_ACCESS_DENIED},
      {"a folder on the way missing", file, L"no\\such", folder, false, ERROR_PATH_NOT_FOUND},
      {"a name going up", file, L"..\\x", folder, false, ERROR_INVALID_NAME},
      {"an empty name", file, L"", folder, false, ERROR_INVALID_NAME},
      {"a root that is no folder", file, L"x", file, false, ERROR_INVALID_HANDLE},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_NE(row.handle, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(Rename(row.handle, row.name, row.root, row.replace));
    EXPECT_EQ(GetLastError(), row.error);
  }
  // After all the failures, file.txt is still in place.
  EXPECT_TRUE(fs::exists(tree / "file.txt"));
  // With replace set, the file takes other.txt's name.
  ASSERT_TRUE(Rename(file, L"other.txt", folder, true));
  EXPECT_FALSE(fs::exists(tree / "file.txt"));
  const FILE_RENAME_INFO rename{0, folder, L"x"};
  // A buffer length of 3 is shorter than the structure and is rejected.
  EXPECT_FALSE(SetFileInformationByHandle(file, FileRenameInfo, &rename, 3));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  ASSERT_TRUE(Delete(file));
  // Once the file is marked for deletion, its handle can no longer rename it.
  EXPECT_FALSE(Rename(file, L"y", folder));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  // The fault's operation names the information class, and its target is the file's path in UTF-8.
  // It fails only the first rename.
  InjectFault({"SetFileInformationByHandle:FileRenameInfo", ToUtf8(At("sub/inner.txt")), ERROR_NOT_ENOUGH_MEMORY, 1});
  const HANDLE inner = Open("sub/inner.txt");
  EXPECT_FALSE(Rename(inner, L"z", folder));
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  // The fault is spent, so the second attempt goes through.
  EXPECT_TRUE(Rename(inner, L"z", folder));

  // A standard user renames into no folder he may not create in.
  testing::ScopedStandardUser alice(L"alice");
  ASSERT_TRUE(CreateDirectoryW(At("alices")));
  std::ofstream(tree / "alices" / "hers.txt") << "a";
  const HANDLE hers = Open("alices/hers.txt", DELETE);
  ASSERT_NE(hers, INVALID_HANDLE_VALUE);
  // Moving the file into Program Files, where this user may not create, is denied; a rename within
  // its own folder is allowed.
  EXPECT_FALSE(Rename(hers, FromPath(root.path() / "Program Files" / "hers.txt")));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(Rename(hers, L"mine.txt"));
}

TEST_F(FileHandles, ShareModesDecideWhichOpensMeet) {
  struct Row {
    // Each row opens file.txt twice and expects the second open to succeed or fail with
    // ERROR_SHARING_VIOLATION. Each handle's access must fit the other's share mode; for example,
    // a reader sharing only reading keeps out a second open asking to write.
    DWORD first_access, first_share, second_access, second_share;
    bool second_opens;
  } rows[] = {
      {GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, true},
      {GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE, kShareAll, false},
      {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, false},  // the second must share writing
      {GENERIC_WRITE, kShareAll, GENERIC_READ, kShareAll, true},
      {GENERIC_READ, FILE_SHARE_READ, DELETE, kShareAll, false},
      {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, DELETE, kShareAll, true},
      {DELETE, kShareAll, GENERIC_READ, FILE_SHARE_READ, false},
      {GENERIC_READ, 0, FILE_READ_ATTRIBUTES | READ_CONTROL, kShareAll, true},  // attributes meet nothing
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << std::hex << row.first_access << "/" << row.first_share << " then "
                                      << row.second_access << "/" << row.second_share);
    const HANDLE first = CreateFileW(At("file.txt"), row.first_access, row.first_share, OPEN_EXISTING, 0);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    const HANDLE second = CreateFileW(At("file.txt"), row.second_access, row.second_share, OPEN_EXISTING, 0);
    EXPECT_EQ(second != INVALID_HANDLE_VALUE, row.second_opens);
    if (!row.second_opens) {
      EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    }
    // Both are closed in each row, so the next row starts with no open handle.
    if (second != INVALID_HANDLE_VALUE) CloseHandle(second);
    CloseHandle(first);
  }
  // Another program reading it (sharing reading) keeps writers and deleters out.
  LockPath(tree / "file.txt");
  // Kept, so the destructor closes it at the end of the test.
  EXPECT_NE(Keep(CreateFileW(At("file.txt"), GENERIC_READ, kShareAll, OPEN_EXISTING, 0)), INVALID_HANDLE_VALUE);
  EXPECT_EQ(CreateFileW(At("file.txt"), GENERIC_WRITE, kShareAll, OPEN_EXISTING, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
}

TEST_F(FileHandles, RightsThroughTheHandle) {
  // A user account is added and made the standard user just long enough to create a folder, which
  // the user then owns; nullopt switches back.
  AddUserAccount({L"alice", L"S-1-5-21-1-2-3-1002", L"PC1", 3});
  SetStandardUser(L"alice");
  ASSERT_TRUE(CreateDirectoryW(At("alices")));
  SetStandardUser(std::nullopt);

  const HANDLE folder = Open("alices", kWalk | WRITE_DAC | WRITE_OWNER);
  auto security = GetSecurityInfo(folder);
  ASSERT_TRUE(security);
  EXPECT_EQ(security->owner, L"alice");
  EXPECT_FALSE(security->owned_by_administrator);
  // Renamed meanwhile: the rights still go to the folder the handle is on.
  fs::rename(tree / "alices", tree / "renamed");
  fs::create_directories(tree / "alices");
  // With only the handle given, the call makes the folder's rights protected and owned by the
  // administrators, as the checks below show.
  ASSERT_EQ(SetSecurityInfo(folder), ERROR_SUCCESS);
  EXPECT_TRUE(GetEntrySecurity(tree / "renamed")->protected_rights);
  EXPECT_EQ(GetEntrySecurity(tree / "renamed")->owner, kAdministratorsOwner);
  // The new folder under the old name is left unprotected.
  EXPECT_FALSE(GetEntrySecurity(tree / "alices")->protected_rights);

  // A junction opened itself is refused as no folder, and its target keeps its rights.
  EXPECT_EQ(SetSecurityInfo(Open("junction", kWalk | WRITE_DAC | WRITE_OWNER)), ERROR_DIRECTORY_INVALID);
  EXPECT_FALSE(GetEntrySecurity(victim)->protected_rights);
  EXPECT_EQ(SetSecurityInfo(Open("file.txt", WRITE_DAC | WRITE_OWNER)), ERROR_DIRECTORY_INVALID);
  // Without WRITE_DAC and WRITE_OWNER, the change is denied.
  EXPECT_EQ(SetSecurityInfo(Open("sub", kWalk)), ERROR_ACCESS_DENIED);
  // Reading security needs READ_CONTROL, which DELETE alone lacks.
  EXPECT_FALSE(GetSecurityInfo(Open("sub", DELETE)));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // Her own folder she may open to change its rights, but not give it to the Administrators.
  testing::ScopedStandardUser as_alice(L"alice");
  ASSERT_TRUE(CreateDirectoryW(At("hers")));
  const HANDLE hers = Open("hers", kWalk | WRITE_DAC | WRITE_OWNER);
  ASSERT_NE(hers, INVALID_HANDLE_VALUE);
  EXPECT_EQ(SetSecurityInfo(hers), ERROR_ACCESS_DENIED);
}

TEST_F(FileHandles, AFolderBornProtectedByPath) {
  // The protected descriptor given with the path makes the new folder's rights protected.
  ASSERT_TRUE(CreateDirectoryW(At("Product"), SecurityDescriptor::kProtected));
  EXPECT_TRUE(GetEntrySecurity(tree / "Product")->protected_rights);
  // The junction's name is already taken, so the creation fails without going into the victim.
  EXPECT_FALSE(CreateDirectoryW(At("junction"), SecurityDescriptor::kProtected));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(fs::exists(victim / "junction"));
  std::vector<std::string> left;  // nothing half-made stays behind
  for (const auto& entry : fs::directory_iterator(tree)) left.push_back(entry.path().filename().string());
  // No dot-named leftover from the failed creation remains in tree.
  EXPECT_EQ(std::count_if(left.begin(), left.end(), [](const auto& name) { return name[0] == '.'; }), 0);
  testing::ScopedStandardUser alice(L"alice");
  // A standard user may not create a protected folder by path either.
  EXPECT_FALSE(CreateDirectoryW(At("Mine"), SecurityDescriptor::kProtected));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

}  // namespace
}  // namespace winhost
