/*
 * Secures the ProgramData folder through the administrators-only helper.
 */
#include "data-folder.h"

#include "brand/folders.h"
#include "filesystem_helper/folder-security.h"

std::vector<std::string> SecureDataFolder() { return FilesystemHelper::SecureAdministratorsFolder(GetProgramDataDir()); }
