/*
 * Implements the Seed writers. Registry values go through SetValue, shell links are encoded in
 * memory and then written, special folders come from the common lookup, and plain files are
 * written directly. Each writer creates missing keys or parent folders first, so seeding needs no
 * prior setup.
 */
#include "seed-helpers.h"

#include <fstream>
#include <stdexcept>

#include "common_helpers/folders.h"
#include "common_helpers/text.h"
#include "winhost/shell-links.h"

namespace Scenarios::Seed {
namespace {

// Opens or creates the key with KEY_WRITE plus the view flag and closes it after the write. A
// nonzero status from either step throws with the key, the value name and the code.
void SetValue(winhost::HKEY root, const std::wstring& key, winhost::REGSAM view, const std::wstring& name,
              winhost::DWORD type, const std::vector<winhost::BYTE>& data) {
  winhost::HKEY opened = nullptr;
  auto status = winhost::RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, winhost::KEY_WRITE | view, nullptr, &opened,
                                         nullptr);
  if (status == 0) {
    status = winhost::RegSetValueExW(opened, name.c_str(), 0, type, data.data(), static_cast<winhost::DWORD>(data.size()));
    winhost::RegCloseKey(opened);
  }
  if (status != 0) {
    throw std::runtime_error("cannot seed " + WStringToString(key) + "\\" + WStringToString(name) +
                             ": error " + std::to_string(status));
  }
}

}  // namespace

void SetString(winhost::HKEY root, const std::wstring& key, winhost::REGSAM view, const std::wstring& name,
               const std::wstring& value) {
  SetValue(root, key, view, name, winhost::REG_SZ, winhost::RegStringBytes(value));
}

void SetDword(winhost::HKEY root, const std::wstring& key, winhost::REGSAM view, const std::wstring& name,
              winhost::DWORD value) {
  std::vector<winhost::BYTE> data(4);
  // Stored little-endian, e.g. 0x01020304 becomes 04 03 02 01.
  for (int i = 0; i < 4; ++i) data[i] = static_cast<winhost::BYTE>(value >> (8 * i));
  SetValue(root, key, view, name, winhost::REG_DWORD, data);
}

void Link(const std::filesystem::path& file, const std::filesystem::path& target, const std::filesystem::path& folder,
          const std::wstring& arguments) {
  // The link records the target, the working folder and the arguments.
  auto bytes = winhost::EncodeShellLink({PathToWString(target), PathToWString(folder), arguments});
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

std::filesystem::path Folder(int csidl) { return WStringToPath(GetSpecialFolderPath(csidl)); }

void File(const std::filesystem::path& file, const std::string& content) {
  std::filesystem::create_directories(file.parent_path());
  // An existing file is truncated and replaced.
  std::ofstream(file, std::ios::binary) << content;
}

}  // namespace Scenarios::Seed
