/*
 * Carries out file-system actions while a scoped guard makes them run as the standard user
 * `kStandardUser`, so whatever they create or lock belongs to that account. The helpers that
 * create an entry go through `AsStandardUser`, which first makes any missing parent folders under
 * the same account and runs the action only if that succeeds. Rename, mount point and lock act
 * inside their own guard and make no parent folders. `SeedOtherVendorsFolder` writes its files
 * with no impersonation.
 */
#include "scenarios/standard-user.h"

#include <functional>

#include "common_helpers/text.h"
#include "winhost/directories.h"
#include "winhost/errors.h"
#include "winhost/file-io.h"
#include "winhost/files.h"
#include "winhost/handles.h"
#include "winhost/host-root.h"
#include "winhost/links.h"
#include "winhost/testing/standard-user.h"
#include "winhost/testing/test-files.h"

namespace Scenarios {
namespace fs = std::filesystem;
namespace {

// Recurses up to the nearest path that exists, then creates each missing folder on the way back
// down. `symlink_status` counts a link as present without following it, and a lookup error reads
// as absent. A folder made by someone else in the meantime (`ERROR_ALREADY_EXISTS`) still counts
// as success.
bool MakeMissingFolders(const fs::path& folder) {
  std::error_code error;
  if (fs::exists(fs::symlink_status(folder, error))) return true;
  return MakeMissingFolders(folder.parent_path()) &&
         (winhost::CreateDirectoryW(PathToWString(folder)) || winhost::GetLastError() == winhost::ERROR_ALREADY_EXISTS);
}

// The guard lives until the return, so both the parent folders and `act` are made as the standard
// user; `act` is skipped when a parent could not be made.
bool AsStandardUser(const fs::path& entry, const std::function<bool()>& act) {
  winhost::testing::ScopedStandardUser user(kStandardUser);
  return MakeMissingFolders(entry.parent_path()) && act();
}

}  // namespace

// No result is returned, so a failure to lock goes unnoticed by the caller.
void LockAsStandardUser(const fs::path& file) {
  winhost::testing::ScopedStandardUser user(kStandardUser);
  winhost::LockPath(file);
}

bool MakeFolderAsStandardUser(const fs::path& folder) {
  // Unlike the parent folders, the folder itself is not tolerated as already existing: an existing
  // folder gives false.
  return AsStandardUser(folder, [&] { return winhost::CreateDirectoryW(PathToWString(folder)) != 0; });
}

bool WriteFileAsStandardUser(const fs::path& file, const std::string& text) {
  return AsStandardUser(file, [&] {
    // `CREATE_ALWAYS` replaces any file already at the path.
    const auto handle = winhost::CreateFileW(PathToWString(file), winhost::GENERIC_WRITE, winhost::CREATE_ALWAYS);
    if (handle == winhost::INVALID_HANDLE_VALUE) return false;
    winhost::DWORD written = 0;
    const bool done = winhost::WriteFile(handle, text.data(), static_cast<winhost::DWORD>(text.size()), &written);
    // The handle is closed whether or not the write succeeded; the result is the write's alone.
    winhost::CloseHandle(handle);
    return done;
  });
}

bool MakeJunctionAsStandardUser(const fs::path& link, const fs::path& target) {
  return AsStandardUser(link, [&] { return winhost::CreateJunctionW(PathToWString(link), PathToWString(target)) != 0; });
}

bool MakeFileLinkAsStandardUser(const fs::path& link, const fs::path& target) {
  return AsStandardUser(link, [&] {
    // The link is made with no flags.
    return winhost::CreateSymbolicLinkW(PathToWString(link), PathToWString(target), 0) != 0;
  });
}

bool RenameAsStandardUser(const fs::path& from, const fs::path& to) {
  winhost::testing::ScopedStandardUser user(kStandardUser);
  // Unlike the creation helpers, this makes no folders for the destination.
  return winhost::MoveFileExW(PathToWString(from), PathToWString(to).c_str(), 0) != 0;
}

bool MakeMountPointAsStandardUser(const fs::path& folder, const fs::path& target) {
  winhost::testing::ScopedStandardUser user(kStandardUser);
  return winhost::SetMountPointW(PathToWString(folder), PathToWString(target)) != 0;
}

fs::path SeedOtherVendorsFolder(int files) {
  const fs::path folder = winhost::HostRoot() / "Program Files" / "Othervendor" / "Suite";
  for (int i = 0; i < files; ++i) {
    // For example, `files` = 6 gives file-0.log, file-3.log and file-1, 2, 4, 5 as .dat; only i =
    // 0 and i = 5 go into data, so file-0.log and file-5.dat land there, each holding "content i".
    const auto name = "file-" + std::to_string(i) + (i % 3 == 0 ? ".log" : ".dat");
    winhost::testing::WriteTextFile((i % 5 == 0 ? folder / "data" : folder) / name, "content " + std::to_string(i));
  }
  return folder;
}

}  // namespace Scenarios
