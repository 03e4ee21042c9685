#include "data-folder.h"

#include "brand/folders.h"
#include "filesystem_helper/folder-security.h"

std::vector<std::string> SecureDataFolder() {
  const auto product_dir = GetProgramDataDir();
  auto removed = FilesystemHelper::SecureAdministratorsFolder(product_dir.parent_path());
  for (auto& line : FilesystemHelper::SecureAdministratorsFolder(product_dir)) removed.push_back(std::move(line));
  return removed;
}
