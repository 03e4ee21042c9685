/*
 * Tests the host's model of who owns an entry and who may change it. GetEntrySecurity reports an
 * entry's owner, whether it exists, and its write, create and protection flags. Each case then
 * checks whether a standard user may create, write, delete, rename, link or mount there. The
 * Machine fixture builds one tree per instance from three kinds of entries: those made outside
 * host calls, those made by the elevated process, and those made as a standard user through
 * Machine::As. Here SetNamedSecurityInfoW takes only a path and marks a folder protected. Most
 * checks look at both the BOOL result and the code GetLastError leaves.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include <functional>
#include <string>

#include "winhost/directories.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/file-io.h"
#include "winhost/file-security.h"
#include "winhost/file-attributes.h"
#include "winhost/file-handles.h"
#include "winhost/files.h"
#include "winhost/handles.h"
#include "winhost/identity.h"
#include "winhost/links.h"
#include "winhost/profile.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/text.h"

namespace winhost {
namespace {
namespace fs = std::filesystem;

TEST(FileSecurity, OwnerAndForeignWriteAccessOfTheEntryItself) {
  testing::ScopedHostRoot root;
  const auto file = root.path() / "marker";
  std::ofstream(file) << "x";
  fs::permissions(file, fs::perms(0644));

  // The optional is empty only when the lookup itself fails, as the next test shows. A missing
  // entry still gives an answer, with exists false.
  auto security = GetEntrySecurity(file);
  ASSERT_TRUE(security);
  EXPECT_TRUE(security->exists);
  // A file made with std::ofstream counts as the administrators' only when the test runs with
  // effective user id 0.
  EXPECT_EQ(security->owned_by_administrator, ::geteuid() == 0);
  EXPECT_FALSE(security->writable_by_others);

  // 0620 gives the group write access, and that alone makes the entry writable by others. 0644
  // gave write access only to the owner.
  fs::permissions(file, fs::perms(0620));
  EXPECT_TRUE(GetEntrySecurity(file)->writable_by_others);

  // A link is judged by itself, not by what it points to.
  fs::create_symlink(file, root.path() / "link");
  EXPECT_TRUE(GetEntrySecurity(root.path() / "link")->writable_by_others);

  EXPECT_FALSE(GetEntrySecurity(root.path() / "missing")->exists);
  // A path that runs through a regular file reads as nonexistent, not as a failed lookup.
  EXPECT_FALSE(GetEntrySecurity(file / "below-a-file")->exists);
}

TEST(FileSecurity, InjectedFailureGivesNoAnswer) {
  testing::ScopedHostRoot root;
  const auto file = root.path() / "marker";
  // The fields are operation, target, code and times. The single fault fails one lookup; the next
  // lookup gives an answer even though marker was never created.
  InjectFault({"GetNamedSecurityInfoW", file.string(), ERROR_ACCESS_DENIED, 1});
  EXPECT_EQ(GetEntrySecurity(file), std::nullopt);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(GetEntrySecurity(file));
}

// A machine with an Administrators' folder of default rights and a protected one below ProgramData,
// a standard user's folder and file there, and the acts of standard users on them.
struct Machine {
  // Builds the tree in a fixed order. Guarded is protected after its sub folder and file exist.
  // Alice's folders are made as her before Company is protected, so Hers and Deep stay hers. The
  // Administrators' entries inside Alices are added afterwards by the elevated process.
  Machine() {
    AddUserAccount({L"alice", L"S-1-5-21-1-2-3-1002", L"PC1", 3});
    AddUserAccount({L"carol", L"S-1-5-21-1-2-3-1003", L"PC1", 3});
    fs::create_directories(At("ProgramData/Shared"));
    std::ofstream(At("ProgramData/Shared/admins.txt")) << "a";
    fs::create_directories(At("ProgramData/Guarded/sub"));
    std::ofstream(At("ProgramData/Guarded/file.txt")) << "g";
    // Returns an error code, not a BOOL. The sub folder and file made before the call fall under
    // the protection, as the Rights cases show.
    EXPECT_EQ(SetNamedSecurityInfoW(W("ProgramData/Guarded")), ERROR_SUCCESS);
    fs::create_directories(At("ProgramData/Company"));
    As(L"alice", [&] {
      EXPECT_TRUE(CreateDirectoryW(W("ProgramData/Alices")));
      EXPECT_TRUE(Write("ProgramData/Shared/alices.txt"));
      EXPECT_TRUE(CreateDirectoryW(W("ProgramData/Company/Hers")));
      EXPECT_TRUE(CreateDirectoryW(W("ProgramData/Company/Hers/Deep")));
    });
    // Made by the elevated process inside alice's folder, so owned by the Administrators. These
    // entries test what the owner of a folder may do to entries below it that she doesn't own.
    std::ofstream(At("ProgramData/Alices/admins.txt")) << "a";
    fs::create_directories(At("ProgramData/Alices/Theirs"));
    std::ofstream(At("ProgramData/Alices/Theirs/inner.txt")) << "a";
    // Protected after she made her folders in it: they stay hers.
    EXPECT_EQ(SetNamedSecurityInfoW(W("ProgramData/Company")), ERROR_SUCCESS);
  }
  // Flags 0 mean the call neither replaces an existing target nor waits for a restart. Callers
  // read the BOOL result and GetLastError.
  BOOL Move(const std::string& from, const std::string& to) const { return MoveFileExW(W(from), W(to).c_str(), 0); }
  // Resets to the elevated process so no standard user stays set after a Machine ends. The root
  // member is destroyed after this body runs.
  ~Machine() { SetStandardUser(std::nullopt); }

  fs::path At(const std::string& relative) const { return root.path() / relative; }
  std::wstring W(const std::string& relative) const { return FromPath(At(relative)); }

  // Sets the user only around act, where nullopt means the elevated process. A user set before the
  // call is not restored: afterwards the process is elevated again.
  static void As(const std::optional<std::wstring>& user, const std::function<void()>& act) {
    SetStandardUser(user);
    act();
    SetStandardUser(std::nullopt);
  }

  bool Write(const std::string& relative) const {
    // CREATE_ALWAYS creates a missing file or truncates an existing one. So Write tests either the
    // right to add an entry or the right to rewrite one, and only whether the open succeeded
    // matters.
    HANDLE file = CreateFileW(W(relative), GENERIC_WRITE, CREATE_ALWAYS);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
  }

  // Dereferences the optional without a check, so it needs a lookup that succeeds.
  std::wstring Owner(const std::string& relative) const { return GetEntrySecurity(At(relative))->owner; }

  // Every path At and W build lies below this root.
  testing::ScopedHostRoot root;
};

// One row of the rights table: a trace label, the acting user, the act on a fresh Machine, and
// whether the act should succeed.
struct RightsCase {
  const char* what;
  std::optional<std::wstring> user;  // nothing: the elevated process
  std::function<BOOL(const Machine&)> act;
  // When false, the row also expects ERROR_ACCESS_DENIED.
  bool allowed;
};

TEST(Rights, WhatAStandardUserMayChange) {
  // The rows set allowed and denied acts side by side. Alice may rewrite alices.txt, but carol may
  // not. Inside Hers, below protected Company, alice may create and rename, but moving Deep out
  // into Company is refused. She may delete or rename the Administrators' entries in her folder
  // but not rewrite them. Inside their folder Theirs she may add files but may not delete or
  // rename the ones there.
  const RightsCase cases[] = {
      {"folder below ProgramData", L"alice", [](auto& r) { return CreateDirectoryW(r.W("ProgramData/Shared/new")); }, true},
      {"folder in a protected folder", L"alice", [](auto& r) { return CreateDirectoryW(r.W("ProgramData/Guarded/new")); }, false},
      {"folder below a protected one", L"alice", [](auto& r) { return CreateDirectoryW(r.W("ProgramData/Guarded/sub/new")); }, false},
      {"folder in Program Files", L"alice", [](auto& r) { return CreateDirectoryW(r.W("Program Files/new")); }, false},
      {"folder in the own profile", L"alice", [](auto& r) { return CreateDirectoryW(r.W("Users/alice/new")); }, true},
      {"folder in the own profile, the name in other letters' case", L"ALICE",
       [](auto& r) { return CreateDirectoryW(r.W("Users/alice/new")); }, true},
      {"folder in another's profile", L"alice", [](auto& r) { return CreateDirectoryW(r.W("Users/bob/new")); }, false},
      {"new file below ProgramData", L"alice", [](auto& r) { return BOOL(r.Write("ProgramData/Shared/new.txt")); }, true},
      {"new file in a protected folder", L"alice", [](auto& r) { return BOOL(r.Write("ProgramData/Guarded/new.txt")); }, false},
      {"the Administrators' file rewritten", L"alice", [](auto& r) { return BOOL(r.Write("ProgramData/Shared/admins.txt")); }, false},
      {"new file in a protected folder through a link to nothing yet", L"alice",
       [](auto& r) {
         // The link is made in alice's own folder, where links are allowed, so the refusal
         // expected here comes from the write landing in Guarded through the link.
         return CreateSymbolicLinkW(r.W("ProgramData/Alices/l"), r.W("ProgramData/Guarded/new.txt"), 0) &&
                r.Write("ProgramData/Alices/l");
       },
       false},
      {"the own file rewritten", L"alice", [](auto& r) { return BOOL(r.Write("ProgramData/Shared/alices.txt")); }, true},
      {"another user's file rewritten", L"carol", [](auto& r) { return BOOL(r.Write("ProgramData/Shared/alices.txt")); }, false},
      {"file in the own folder", L"alice", [](auto& r) { return BOOL(r.Write("ProgramData/Alices/in.txt")); }, true},
      {"file in another user's folder below ProgramData", L"carol",  // its rights come from ProgramData
       [](auto& r) { return BOOL(r.Write("ProgramData/Alices/in.txt")); }, true},
      {"file in another user's profile", L"carol", [](auto& r) { return BOOL(r.Write("Users/alice/in.txt")); }, false},
      {"junction in a protected folder", L"alice",
       [](auto& r) { return CreateJunctionW(r.W("ProgramData/Guarded/j"), r.W("Users/alice")); }, false},
      {"link below ProgramData", L"alice",
       [](auto& r) { return CreateSymbolicLinkW(r.W("ProgramData/Shared/l"), r.W("Users/alice"), 1); }, true},
      {"the Administrators' file deleted", L"alice", [](auto& r) { return DeleteFileW(r.W("ProgramData/Shared/admins.txt")); }, false},
      {"the own file deleted", L"alice", [](auto& r) { return DeleteFileW(r.W("ProgramData/Shared/alices.txt")); }, true},
      {"a file in a protected folder deleted", L"alice", [](auto& r) { return DeleteFileW(r.W("ProgramData/Guarded/file.txt")); }, false},
      {"a protected folder's folder removed", L"alice", [](auto& r) { return RemoveDirectoryW(r.W("ProgramData/Guarded/sub")); }, false},
      {"the own folder renamed", L"alice",
       [](auto& r) { return MoveFileExW(r.W("ProgramData/Alices"), r.W("ProgramData/Moved").c_str(), 0); }, true},
      {"the own folder renamed into a protected one", L"alice",
       [](auto& r) { return MoveFileExW(r.W("ProgramData/Alices"), r.W("ProgramData/Guarded/Moved").c_str(), 0); }, false},
      {"a protected folder renamed", L"alice",
       [](auto& r) { return MoveFileExW(r.W("ProgramData/Guarded"), r.W("ProgramData/Moved").c_str(), 0); }, false},
      {"the Administrators' folder renamed", L"alice",
       [](auto& r) { return MoveFileExW(r.W("ProgramData/Shared"), r.W("ProgramData/Moved").c_str(), 0); }, false},
      {"delete at the restart", L"alice",
       [](auto& r) { return MoveFileExW(r.W("ProgramData/Shared/alices.txt"), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT); }, false},
      {"folder in her own folder below a protected one", L"alice",
       [](auto& r) { return CreateDirectoryW(r.W("ProgramData/Company/Hers/new")); }, true},
      {"file deeper in her folder below a protected one", L"alice",
       [](auto& r) { return BOOL(r.Write("ProgramData/Company/Hers/Deep/f.txt")); }, true},
      {"junction in her folder below a protected one", L"alice",
       [](auto& r) { return CreateJunctionW(r.W("ProgramData/Company/Hers/j"), r.W("Users/alice")); }, true},
      {"her folder below a protected one renamed inside her folder", L"alice",
       [](auto& r) { return r.Move("ProgramData/Company/Hers/Deep", "ProgramData/Company/Hers/Moved"); }, true},
      {"her folder below a protected one renamed into the protected one", L"alice",
       [](auto& r) { return r.Move("ProgramData/Company/Hers/Deep", "ProgramData/Company/Deep"); }, false},
      {"another user in her folder below a protected one", L"carol",
       [](auto& r) { return BOOL(r.Write("ProgramData/Company/Hers/c.txt")); }, false},
      {"the Administrators' file in her folder deleted", L"alice",
       [](auto& r) { return DeleteFileW(r.W("ProgramData/Alices/admins.txt")); }, true},
      {"the Administrators' file in her folder renamed", L"alice",
       [](auto& r) { return r.Move("ProgramData/Alices/admins.txt", "ProgramData/Alices/mine.txt"); }, true},
      {"the Administrators' file in her folder rewritten", L"alice",
       [](auto& r) { return BOOL(r.Write("ProgramData/Alices/admins.txt")); }, false},
      {"the Administrators' folder in her folder renamed", L"alice",
       [](auto& r) { return r.Move("ProgramData/Alices/Theirs", "ProgramData/Alices/Moved"); }, true},
      {"a file in the Administrators' folder in her folder deleted", L"alice",
       [](auto& r) { return DeleteFileW(r.W("ProgramData/Alices/Theirs/inner.txt")); }, false},
      {"a file in the Administrators' folder in her folder renamed", L"alice",
       [](auto& r) { return r.Move("ProgramData/Alices/Theirs/inner.txt", "ProgramData/Alices/Theirs/mine.txt"); }, false},
      {"new file in the Administrators' folder in her folder", L"alice",
       [](auto& r) { return BOOL(r.Write("ProgramData/Alices/Theirs/new.txt")); }, true},
      {"folder in the common Start Menu", L"alice",
       [](auto& r) { return CreateDirectoryW(r.W("ProgramData/Microsoft/Windows/Start Menu/Programs/Vendor")); }, false},
      {"elevated: file in a protected folder", std::nullopt, [](auto& r) { return BOOL(r.Write("ProgramData/Guarded/new.txt")); }, true},
      {"elevated: the user's folder renamed", std::nullopt,
       [](auto& r) { return MoveFileExW(r.W("ProgramData/Alices"), r.W("ProgramData/Guarded/Moved").c_str(), 0); }, true},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    const Machine machine;  // each act on a machine of its own
    BOOL done = FALSE;
    DWORD error = 0;
    // The error is read right after the act, before As resets the user.
    Machine::As(row.user, [&] {
      done = row.act(machine);
      error = GetLastError();
    });
    // done is a BOOL, so it is compared against FALSE, not TRUE.
    EXPECT_EQ(done != FALSE, row.allowed);
    // Only refusals check the error; an allowed act's last error is ignored.
    if (!row.allowed) {
      EXPECT_EQ(error, ERROR_ACCESS_DENIED);
    }
  }
}

TEST(Rights, EntriesBelongToWhoMadeThem) {
  const Machine m;
  EXPECT_EQ(m.Owner("ProgramData/Alices"), L"alice");
  EXPECT_EQ(m.Owner("ProgramData/Shared/alices.txt"), L"alice");
  EXPECT_EQ(m.Owner("ProgramData/Shared/admins.txt"), kAdministratorsOwner);  // made outside host calls
  // Carol owns the link she made, even though it points at an Administrators' file.
  Machine::As(L"carol", [&] { ASSERT_TRUE(CreateSymbolicLinkW(m.W("ProgramData/Shared/link"), m.W("ProgramData/Shared/admins.txt"), 0)); });
  EXPECT_EQ(m.Owner("ProgramData/Shared/link"), L"carol");  // the link itself
  // A file made through a link to nothing yet is made where the link leads, and is its maker's.
  Machine::As(L"carol", [&] {
    ASSERT_TRUE(CreateSymbolicLinkW(m.W("ProgramData/Shared/ahead"), m.W("ProgramData/Shared/made.txt"), 0));
    ASSERT_TRUE(m.Write("ProgramData/Shared/ahead"));
  });
  EXPECT_EQ(m.Owner("ProgramData/Shared/made.txt"), L"carol");
  // Made by the elevated process through a host call, so owned by kAdministratorsOwner, like an
  // entry made outside host calls.
  ASSERT_TRUE(CreateDirectoryW(m.W("ProgramData/Shared/elevated")));
  EXPECT_EQ(m.Owner("ProgramData/Shared/elevated"), kAdministratorsOwner);
  EXPECT_TRUE(GetEntrySecurity(m.At("ProgramData/Shared/elevated"))->owned_by_administrator);
  // owned_by_administrator follows the owner, so it is false for the folder alice made.
  EXPECT_FALSE(GetEntrySecurity(m.At("ProgramData/Alices"))->owned_by_administrator);

  // Who may change an entry besides the Administrators: its owner, or the user of the profile.
  const std::pair<const char*, const wchar_t*> changeable[] = {
      {"ProgramData/Alices", L"alice"}, {"ProgramData/Shared/admins.txt", L""}, {"ProgramData/Guarded/sub", L""},
      {"Users/alice/Desktop", L"alice"}, {"Users/alice", L""}, {"Users/Public/Desktop", L""},
      {"ProgramData/Company/Hers", L"alice"}, {"ProgramData/Alices/admins.txt", L"alice"},
      {"ProgramData/Alices/Theirs", L"alice"}, {"ProgramData/Alices/Theirs/inner.txt", L""}};
  // Rows with L"" are entries only the Administrators may change. Owning a folder reaches one
  // level down: Alices makes admins.txt and Theirs alice's to change, but not inner.txt inside
  // Theirs. Similarly, Users/alice/Desktop is alice's to change while Users/alice itself is not.
  for (const auto& [path, user] : changeable) EXPECT_EQ(GetEntrySecurity(m.At(path))->changeable_by, user) << path;
}

// Any user may make an empty folder he may create in a mount point, whoever owns it.
TEST(Rights, FoldersEveryUserMayCreateIn) {
  const Machine m;
  const std::pair<const char*, bool> folders[] = {
      {"ProgramData/Shared", true},        {"ProgramData/Alices/Theirs", true},
      {"ProgramData/Guarded/sub", false},  {"ProgramData/Company/Hers", false},
      {"Users/alice", false},              {"Program Files", false},
      {"ProgramData/Shared/admins.txt", false}};
  // Each path is checked twice: by name, and through a handle opened for READ_CONTROL with
  // FILE_FLAG_BACKUP_SEMANTICS so that folders open. The two answers must agree. Theirs reports
  // true like Shared even though it lies in alice's folder. Protected, user-owned and profile
  // folders, and a file, report false.
  for (const auto& [path, may] : folders) {
    EXPECT_EQ(GetEntrySecurity(m.At(path))->users_may_create, may) << path;
    const HANDLE handle = CreateFileW(m.W(path), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE) << path;
    EXPECT_EQ(GetSecurityInfo(handle)->users_may_create, may) << path << " through a handle";
    CloseHandle(handle);
  }
}

TEST(Rights, ProtectedRightsAreSetOnARealFolderOnlyAndTakeItFromItsOwner) {
  const Machine m;
  EXPECT_TRUE(GetEntrySecurity(m.At("ProgramData/Guarded"))->protected_rights);
  EXPECT_FALSE(GetEntrySecurity(m.At("ProgramData/Guarded/sub"))->protected_rights);  // reached, not marked
  EXPECT_FALSE(GetEntrySecurity(m.At("ProgramData/Shared"))->protected_rights);

  // Protecting a folder also makes the Administrators its owner, so alice can no longer create in
  // the folder she made.
  ASSERT_EQ(SetNamedSecurityInfoW(m.W("ProgramData/Alices")), ERROR_SUCCESS);
  EXPECT_EQ(m.Owner("ProgramData/Alices"), kAdministratorsOwner);
  Machine::As(L"alice", [&] { EXPECT_FALSE(CreateDirectoryW(m.W("ProgramData/Alices/again"))); });

  fs::create_directory_symlink(m.At("ProgramData/Shared"), m.At("ProgramData/link"));
  // Only a real folder can be marked. A directory symlink or a file gives ERROR_DIRECTORY_INVALID,
  // and the link's target stays unmarked. A missing path gives ERROR_FILE_NOT_FOUND, and a
  // standard user gets ERROR_ACCESS_DENIED.
  EXPECT_EQ(SetNamedSecurityInfoW(m.W("ProgramData/link")), ERROR_DIRECTORY_INVALID);
  EXPECT_FALSE(GetEntrySecurity(m.At("ProgramData/Shared"))->protected_rights);
  EXPECT_EQ(SetNamedSecurityInfoW(m.W("ProgramData/Shared/admins.txt")), ERROR_DIRECTORY_INVALID);
  EXPECT_EQ(SetNamedSecurityInfoW(m.W("ProgramData/missing")), ERROR_FILE_NOT_FOUND);
  Machine::As(L"alice", [&] { EXPECT_EQ(SetNamedSecurityInfoW(m.W("ProgramData/Shared")), ERROR_ACCESS_DENIED); });

  // A link into a protected folder reaches its rights too.
  Machine::As(L"alice", [&] {
    // Making the link in Shared is allowed. Rights are judged where a path leads, so creating
    // through the link is judged as creating in Guarded.
    ASSERT_TRUE(CreateSymbolicLinkW(m.W("ProgramData/Shared/into"), m.W("ProgramData/Guarded"), 1));
    EXPECT_FALSE(CreateDirectoryW(m.W("ProgramData/Shared/into/new")));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  });
}

// Until an administrator takes her folder over: then only what is still hers below stays hers.
TEST(Rights, AnAdministratorTakesAUsersFolderOverFolderByFolder) {
  const Machine m;
  // Only the marked folder changes hands: a new folder in Hers is refused while one in Deep is
  // still allowed, until Deep is marked too.
  ASSERT_EQ(SetNamedSecurityInfoW(m.W("ProgramData/Company/Hers")), ERROR_SUCCESS);
  Machine::As(L"alice", [&] {
    EXPECT_FALSE(CreateDirectoryW(m.W("ProgramData/Company/Hers/new")));
    EXPECT_TRUE(CreateDirectoryW(m.W("ProgramData/Company/Hers/Deep/new")));
  });
  ASSERT_EQ(SetNamedSecurityInfoW(m.W("ProgramData/Company/Hers/Deep")), ERROR_SUCCESS);
  Machine::As(L"alice", [&] { EXPECT_FALSE(CreateDirectoryW(m.W("ProgramData/Company/Hers/Deep/again"))); });
}

// Whoever may create entries in an empty folder may make it a mount point; it keeps its owner.
TEST(Rights, AnEmptyFolderBecomesAMountPointForWhoeverMayWriteIt) {
  const Machine m;
  ASSERT_TRUE(CreateDirectoryW(m.W("ProgramData/Fresh")));  // the Administrators', rights from ProgramData
  ASSERT_TRUE(CreateDirectoryW(m.W("ProgramData/Guarded/Empty")));
  ASSERT_TRUE(CreateDirectoryW(m.W("ProgramData/Held")));
  // Opened with FILE_SHARE_READ only, so no later opener may share writing. The mount attempt on
  // Held therefore meets ERROR_SHARING_VIOLATION until the handle closes after the loop.
  const HANDLE held = CreateFileW(m.W("ProgramData/Held"), FILE_LIST_DIRECTORY, FILE_SHARE_READ, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const std::wstring target = m.W("Program Files");
  struct Row {
    const char* folder;
    DWORD error;
  } rows[] = {
      {"ProgramData/Fresh", 0},
      {"ProgramData/Guarded/Empty", ERROR_ACCESS_DENIED},
      {"ProgramData/Alices", ERROR_DIR_NOT_EMPTY},
      {"ProgramData/Shared/admins.txt", ERROR_DIRECTORY_INVALID},
      {"ProgramData/Missing", ERROR_FILE_NOT_FOUND},
      {"ProgramData/Held", ERROR_SHARING_VIOLATION},  // open without sharing writing
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.folder);
    Machine::As(L"carol", [&] {
      // Carol may mount only on Fresh, an empty folder whose rights come from ProgramData. Each
      // refused row leaves exactly its listed error.
      EXPECT_EQ(SetMountPointW(m.W(row.folder), target) != FALSE, row.error == 0);
      if (row.error) {
        EXPECT_EQ(GetLastError(), row.error);
      }
    });
  }
  CloseHandle(held);
  // The folder becomes a directory reparse point leading to Program Files. It keeps the
  // Administrators as owner even though carol made it a mount point.
  EXPECT_EQ(GetFileAttributesW(m.W("ProgramData/Fresh")), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_EQ(m.Owner("ProgramData/Fresh"), kAdministratorsOwner);
  EXPECT_TRUE(fs::equivalent(m.At("ProgramData/Fresh"), m.At("Program Files")));
  // The target is checked before the folder's contents: Alices is not empty, yet the error is
  // ERROR_INVALID_PARAMETER for the relative target.
  EXPECT_FALSE(SetMountPointW(m.W("ProgramData/Alices"), L"relative"));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// What another program holds open stays where it is (32), and so does a folder holding it (5, as
// Windows answers there).
TEST(Rights, WhatIsInUseIsNotRenamedReplacedOrDeleted) {
  const Machine m;
  fs::create_directories(m.At("ProgramData/Shared/Folder/Deeper"));
  std::ofstream(m.At("ProgramData/Shared/Folder/Deeper/open.txt")) << "o";
  std::ofstream(m.At("ProgramData/Shared/other.txt")) << "n";
  // Locked paths stand for files another program holds open, until UnlockPath releases them.
  LockPath(m.At("ProgramData/Shared/Folder/Deeper/open.txt"));
  LockPath(m.At("ProgramData/Shared/admins.txt"));
  struct Row {
    const char* what;
    std::function<BOOL()> act;
    // Rows default to ERROR_SHARING_VIOLATION. Only renaming a folder above a held file gives
    // ERROR_ACCESS_DENIED.
    DWORD error = ERROR_SHARING_VIOLATION;
  } rows[] = {
      {"renamed", [&] { return m.Move("ProgramData/Shared/admins.txt", "ProgramData/Shared/x.txt"); }},
      {"replaced by a rename",
       [&] {
         return MoveFileExW(m.W("ProgramData/Shared/other.txt"), m.W("ProgramData/Shared/admins.txt").c_str(),
                            MOVEFILE_REPLACE_EXISTING);
       }},
      {"replaced", [&] { return ReplaceFileW(m.W("ProgramData/Shared/admins.txt"), m.W("ProgramData/Shared/other.txt")); }},
      {"deleted", [&] { return DeleteFileW(m.W("ProgramData/Shared/admins.txt")); }},
      {"rewritten", [&] { return BOOL(m.Write("ProgramData/Shared/admins.txt")); }},
      {"its folder's folder renamed", [&] { return m.Move("ProgramData/Shared/Folder", "ProgramData/Shared/Moved"); },
       ERROR_ACCESS_DENIED},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Every act runs as the elevated process, so the refusals come from the held files, not from
    // rights.
    EXPECT_FALSE(row.act());
    EXPECT_EQ(GetLastError(), row.error);
  }
  // A handle of this process that does not share deletion holds its file just so.
  const HANDLE open = CreateFileW(m.W("ProgramData/Shared/other.txt"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  // Shared holds other.txt open without shared deletion, so renaming the folder fails as it would
  // over a locked file.
  EXPECT_FALSE(m.Move("ProgramData/Shared", "ProgramData/Moved"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(open);
  UnlockPath(m.At("ProgramData/Shared/Folder/Deeper/open.txt"));
  // With the handle closed and the lock lifted, the rename refused above now goes through.
  EXPECT_TRUE(m.Move("ProgramData/Shared/Folder", "ProgramData/Shared/Moved"));
}

}  // namespace
}  // namespace winhost
