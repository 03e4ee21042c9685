#pragma once
// A standard user of the machine planting things where the elevated setup program looks, through
// the host as `winhost --as USER` does: what he makes is his, and the host's rights apply to him.
#include <filesystem>
#include <string>

namespace Scenarios {

// The planting user's account (added to the machine's profile on first use).
inline constexpr const wchar_t* kStandardUser = L"mallory";

// Each makes the missing folders on the way as him too; false with the host's last error set
// when the host refuses him.
bool MakeFolderAsStandardUser(const std::filesystem::path& folder);
bool WriteFileAsStandardUser(const std::filesystem::path& file, const std::string& text);
bool MakeJunctionAsStandardUser(const std::filesystem::path& link, const std::filesystem::path& target);
bool MakeFileLinkAsStandardUser(const std::filesystem::path& link, const std::filesystem::path& target);
bool RenameAsStandardUser(const std::filesystem::path& from, const std::filesystem::path& to);
// Holds the file as a program of his does (`winhost --as USER lock PATH`): in use, it can be neither
// deleted nor renamed, nor a folder holding it moved, until winhost::UnlockPath.
void LockAsStandardUser(const std::filesystem::path& file);
// Turns the existing empty folder into a junction to `target` (a mount point), as any user who may
// write the folder can.
bool MakeMountPointAsStandardUser(const std::filesystem::path& folder, const std::filesystem::path& target);

// Another vendor's folder with `files` files in it (and a sub-folder): what a planted link, note
// or record aims the elevated program at.
std::filesystem::path SeedOtherVendorsFolder(int files = 35);

}  // namespace Scenarios
