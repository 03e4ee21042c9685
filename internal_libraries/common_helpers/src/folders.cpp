/*
 * Wraps platform calls for shell folders, the temporary folder, folder creation and environment
 * variables, turning their failures into a throw, an empty result or false, as each declaration's
 * comment states.
 */
#include "common_helpers/folders.h"

#include <stdexcept>

#include "common_helpers/text.h"
#include "common_helpers/uuid.h"
#include "winhost/directories.h"
#include "winhost/environment.h"
#include "winhost/errors.h"
#include "winhost/folders.h"

std::wstring GetSpecialFolderPath(int csidl) {
  std::wstring path;
  const winhost::HRESULT result = winhost::SHGetFolderPathW(nullptr, csidl, nullptr, 0, path);
  if (winhost::FAILED(result)) {
    throw std::runtime_error("failed to get special folder path. error=" +
                             winhost::system_category().message(result) + ". csidl=" + std::to_string(csidl));
  }
  // Drops everything from the first null on; with no null, find gives npos and the whole string
  // stays.
  return path.substr(0, path.find(L'\0'));
}

std::filesystem::path GetUniqueTempPath() {
  try {
    const std::filesystem::path temp = winhost::GetTempPathW();
    if (temp.empty()) return {};
    return temp / WStringToPath(GenerateUuid());
  } catch (...) {
    return {};
  }
}

bool CreatePrivateFolder(const std::filesystem::path& path) {
  if (path.empty()) return false;
  return winhost::CreateDirectoryW(PathToWString(path), true) != winhost::FALSE;
}

std::wstring GetEnvironmentVariableValue(const std::wstring& name) {
  return winhost::GetEnvironmentVariableW(name).value_or(std::wstring());
}
