#pragma once
// Small writers the builders share: registry values, shell links, special folders.
#include <filesystem>
#include <string>

#include "winhost/registry.h"

namespace Scenarios::Seed {

// Creates the key as needed; throws std::runtime_error with the Windows code on failure.
void SetString(winhost::HKEY root, const std::wstring& key, winhost::REGSAM view, const std::wstring& name,
               const std::wstring& value);
void SetDword(winhost::HKEY root, const std::wstring& key, winhost::REGSAM view, const std::wstring& name,
              winhost::DWORD value);

// Writes a .lnk file (creating its folder).
void Link(const std::filesystem::path& file, const std::filesystem::path& target, const std::filesystem::path& folder,
          const std::wstring& arguments = L"");

// A special folder of the simulated machine.
std::filesystem::path Folder(int csidl);

// A file with a little content, creating its folder.
void File(const std::filesystem::path& file, const std::string& content = "data\n");

}  // namespace Scenarios::Seed
