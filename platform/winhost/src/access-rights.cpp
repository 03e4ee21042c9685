#include "access-rights.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include "file-entries.h"
#include "schema.h"
#include "winhost/file-security.h"
#include "winhost/host-root.h"
#include "winhost/identity.h"
#include "winhost/profile.h"
#include "winhost/text.h"

namespace winhost {
namespace fs = std::filesystem;
namespace {

constexpr unsigned kFirstUserUid = 100000;
constexpr const char* kProtectedAttribute = "trusted.winhost.protected";

unsigned UidOf(const std::wstring& user) {
  auto& db = HostDatabase();
  db.Prepare("INSERT OR IGNORE INTO owners(user) VALUES(?)").Bind(1, ToUtf8(user)).Run();
  auto st = db.Prepare("SELECT id FROM owners WHERE user = ?");
  st.Bind(1, ToUtf8(user));
  st.Step();
  return kFirstUserUid + static_cast<unsigned>(st.Int(0));
}

// Where `path` really is: links on the way resolved, a missing end kept as named.
fs::path RealPath(const fs::path& path) {
  std::error_code error;
  auto real = fs::weakly_canonical(path, error);
  return error ? fs::absolute(path).lexically_normal() : real;
}

bool IsWithin(const fs::path& path, const fs::path& folder) {
  auto [folder_end, path_at] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return folder_end == folder.end() || (std::next(folder_end) == folder.end() && folder_end->empty());
}

unsigned UidAt(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_uid : 0;
}

// `real_folder` and the folders above it up to the host root, nearest first; none outside the root.
std::vector<fs::path> FoldersUpToTheRoot(const fs::path& real_folder) {
  const fs::path root = RealPath(HostRoot());
  std::vector<fs::path> folders;
  if (!IsWithin(real_folder, root)) return folders;
  for (fs::path folder = real_folder;; folder = folder.parent_path()) {
    folders.push_back(folder);
    if (folder == root || folder == folder.parent_path()) break;
  }
  return folders;
}

// Account names are compared without regard to case; the profile folder bears the name as the
// account was made.
fs::path ProfileOf(const std::wstring& user) {
  const auto account = FindUserAccount(user);
  return RealPath(ToPath(GetUserProfileFolder(account ? account->name : user)));
}

// What the folders above an entry give a standard user in a folder. A folder of his own decides
// for what stands directly in it: an owner may always change his folder's rights, so protection
// above does not reach into it (until an administrator takes it over); a folder the
// Administrators made in it has rights of its own, which reach no further for him than ProgramData's
// (his folder's ownership does not pass down). Otherwise protection on the way, his profile and
// ProgramData's inherited rights.
enum class FolderRights {
  kNone,
  kCreate,        // ProgramData's inherited rights: create only
  kOwnersFolder,  // create, and delete or rename what others made there (not write it)
  kProfile,       // full control
};

bool ProtectedOnTheWay(const std::vector<fs::path>& folders) {
  return std::ranges::any_of(folders, [](const fs::path& folder) { return HasProtectedRights(folder.string()); });
}

// What every standard user gets in `real_folder` (below no protected folder) through ProgramData.
FolderRights UsersRightsIn(const fs::path& real_folder) {
  const fs::path program_data = RealPath(HostRoot() / "ProgramData");
  // The common Start Menu is the Administrators' to change; Users read it.
  if (IsWithin(real_folder, program_data / "Microsoft" / "Windows" / "Start Menu")) return FolderRights::kNone;
  return IsWithin(real_folder, program_data) ? FolderRights::kCreate : FolderRights::kNone;
}

FolderRights RightsIn(const fs::path& real_folder, const std::wstring& user) {
  const auto folders = FoldersUpToTheRoot(real_folder);
  if (!folders.empty() && UidAt(folders.front()) == UidOf(user)) return FolderRights::kOwnersFolder;
  if (ProtectedOnTheWay(folders)) return FolderRights::kNone;
  if (IsWithin(real_folder, ProfileOf(user))) return FolderRights::kProfile;
  return UsersRightsIn(real_folder);
}

// The entry at `path` itself (a link not followed) in its real folder.
fs::path EntryItself(const std::string& path) {
  const fs::path given(path);
  return RealPath(given.parent_path()) / given.filename();
}

}  // namespace

bool HasProtectedRights(const std::string& path) {
  return ::lgetxattr(path.c_str(), kProtectedAttribute, nullptr, 0) >= 0;
}

bool ProtectFolder(int fd) {
  // Users read: no write bit for group and others.
  return ::fchown(fd, 0, 0) == 0 && ::fchmod(fd, 0755) == 0 && ::fsetxattr(fd, kProtectedAttribute, "1", 1, 0) == 0;
}

unsigned OwnUid() {
  const auto user = GetStandardUser();
  return user ? UidOf(*user) : 0;
}

bool MayCreateIn(const std::string& folder) {
  const auto user = GetStandardUser();
  return !user || RightsIn(RealPath(folder), *user) != FolderRights::kNone;
}

bool MayWrite(const std::string& path) {
  const auto user = GetStandardUser();
  if (!user) return true;
  const fs::path entry = EntryItself(path);
  struct stat info {};
  if (::lstat(entry.c_str(), &info) != 0) return true;  // the operation reports what is missing
  if (info.st_uid == UidOf(*user)) return true;
  return !HasProtectedRights(entry.string()) && RightsIn(entry.parent_path(), *user) == FolderRights::kProfile;
}

bool MayDelete(const std::string& path) {
  const auto user = GetStandardUser();
  if (!user) return true;
  const fs::path entry = EntryItself(path);
  struct stat info {};
  if (::lstat(entry.c_str(), &info) != 0) return true;
  if (info.st_uid == UidOf(*user)) return true;
  const auto rights = RightsIn(entry.parent_path(), *user);
  return rights == FolderRights::kOwnersFolder || rights == FolderRights::kProfile;
}

bool UsersMayCreateIn(const std::string& folder) {
  const fs::path real = RealPath(folder);
  return !ProtectedOnTheWay(FoldersUpToTheRoot(real)) && UsersRightsIn(real) == FolderRights::kCreate;
}

bool TakeOwnership(const std::string& path) {
  const unsigned uid = OwnUid();
  return uid == 0 || ::lchown(path.c_str(), uid, uid) == 0;
}

std::wstring ChangeableBy(const std::string& path, unsigned uid) {
  if (uid != 0) return OwnerName(uid);  // an owner may always change the entry's rights
  const fs::path entry = EntryItself(path);
  // The owner of the folder it stands in; his rights reach no further down.
  const auto folders = FoldersUpToTheRoot(entry.parent_path());
  if (!folders.empty()) {
    if (const unsigned owner = UidAt(folders.front()); owner != 0) return OwnerName(owner);
  }
  if (ProtectedOnTheWay(folders)) return L"";
  // Strictly below Users\<name> (the shared Public profile aside): that user's.
  const fs::path relative = entry.lexically_relative(RealPath(HostRoot() / "Users"));
  if (relative.empty() || *relative.begin() == ".." || std::distance(relative.begin(), relative.end()) < 2) return L"";
  const std::wstring user = FromUtf8(relative.begin()->string());
  return user == L"Public" ? L"" : user;
}

std::wstring OwnerName(unsigned uid) {
  if (uid == 0) return kAdministratorsOwner;
  if (uid > kFirstUserUid) {
    auto st = HostDatabase().Prepare("SELECT user FROM owners WHERE id = ?");
    st.Bind(1, static_cast<std::int64_t>(uid - kFirstUserUid));
    if (st.Step()) return FromUtf8(st.Text(0));
  }
  return L"uid " + std::to_wstring(uid);
}

}  // namespace winhost
