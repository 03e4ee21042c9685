#include "access-rights.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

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

// Protected rights reach everything below the folder that has them.
bool UnderProtectedRights(const fs::path& real_folder) {
  for (fs::path folder = real_folder;; folder = folder.parent_path()) {
    if (HasProtectedRights(folder.string())) return true;
    if (folder == folder.parent_path()) return false;
  }
}

bool OwnedBy(const fs::path& path, const std::wstring& user) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && info.st_uid == UidOf(user);
}

// Account names are compared without regard to case; the profile folder bears the name as the
// account was made.
fs::path ProfileOf(const std::wstring& user) {
  const auto account = FindUserAccount(user);
  return RealPath(ToPath(GetUserProfileFolder(account ? account->name : user)));
}

}  // namespace

bool HasProtectedRights(const std::string& path) {
  return ::lgetxattr(path.c_str(), kProtectedAttribute, nullptr, 0) >= 0;
}

bool MarkProtectedRights(const std::string& path) {
  return ::lsetxattr(path.c_str(), kProtectedAttribute, "1", 1, 0) == 0;
}

bool MayCreateIn(const std::string& folder) {
  const auto user = GetStandardUser();
  if (!user) return true;
  const fs::path real = RealPath(folder);
  if (UnderProtectedRights(real)) return false;
  return IsWithin(real, RealPath(HostRoot() / "ProgramData")) || IsWithin(real, ProfileOf(*user)) ||
         OwnedBy(real, *user);
}

bool MayChange(const std::string& path) {
  const auto user = GetStandardUser();
  if (!user) return true;
  const fs::path given(path);
  const fs::path parent = RealPath(given.parent_path());
  const fs::path entry = parent / given.filename();
  struct stat info {};
  if (::lstat(entry.c_str(), &info) != 0) return true;  // the operation reports what is missing
  if (UnderProtectedRights(parent) || HasProtectedRights(entry.string())) return false;
  return IsWithin(entry, ProfileOf(*user)) || info.st_uid == UidOf(*user);
}

bool TakeOwnership(const std::string& path) {
  const auto user = GetStandardUser();
  if (!user) return true;
  const unsigned uid = UidOf(*user);
  return ::lchown(path.c_str(), uid, uid) == 0;
}

std::wstring ChangeableBy(const std::string& path, unsigned uid) {
  const fs::path given(path);
  const fs::path parent = RealPath(given.parent_path());
  if (UnderProtectedRights(parent) || HasProtectedRights(path)) return L"";
  if (uid != 0) return OwnerName(uid);
  // Strictly below Users\<name> (the shared Public profile aside): that user's.
  const fs::path relative = (parent / given.filename()).lexically_relative(RealPath(HostRoot() / "Users"));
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
