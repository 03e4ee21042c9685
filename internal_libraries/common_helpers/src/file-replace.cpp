/*
 * Saves a file by writing the whole text to a uniquely named sibling, flushing and closing it,
 * then handing it to the platform's replace call. Leftover siblings of the same name pattern are
 * deleted first. A scope guard closes the handle and deletes the sibling on any throw before the
 * replacement, and two flags tell it which of those steps are already done.
 */
#include "common_helpers/file-replace.h"

#include <stdexcept>
#include <string_view>
#include <system_error>

#include "common_helpers/scope-guard.h"
#include "common_helpers/text.h"
#include "common_helpers/uuid.h"
#include "winhost/errors.h"
#include "winhost/file-io.h"
#include "winhost/files.h"
#include "winhost/handles.h"

namespace {

const std::wstring kTempSuffix = L".tmp";

// Reads the last error at once, before any other call can change it; the guard runs only during
// unwinding, after the code has been taken.
[[noreturn]] void ThrowLastError(const char* what) {
  throw std::system_error(winhost::MakeErrorCode(winhost::GetLastError()), what);
}

// "<name>.<uuid>.tmp": only what this writer makes beside `name`; another's file of a like name
// (another program's, an administrator's notes) stays.
bool IsTempFileOf(std::wstring_view candidate, std::wstring_view name) {
  // For "settings.json" (13 characters) the UUID starts at 14, and a 54-character candidate keeps
  // characters 14 to 49, exactly 36; the length test keeps that span from being empty.
  const std::size_t prefix = name.size() + 1;
  if (candidate.size() <= prefix + kTempSuffix.size() || !candidate.starts_with(name) || candidate[name.size()] != L'.' ||
      !candidate.ends_with(kTempSuffix)) {
    return false;
  }
  return IsUuid(candidate.substr(prefix, candidate.size() - prefix - kTempSuffix.size()));
}

// A write killed between creating its new file and the replacement leaves that file behind; the
// next write of the same file clears it, so nothing outlives one more save.
void RemoveLeftoverTempFiles(const std::filesystem::path& path) {
  const std::wstring name = PathToWString(path.filename());
  // The error_code overloads never throw: an unreadable folder just ends the clean-up and failed
  // deletions are ignored, so the save itself still goes ahead.
  std::error_code error;
  for (std::filesystem::directory_iterator it(path.parent_path(), error), end; !error && it != end;
       it.increment(error)) {
    if (IsTempFileOf(PathToWString(it->path().filename()), name)) winhost::DeleteFileW(PathToWString(it->path()));
  }
}

}  // namespace

void ReplaceFileContent(const std::filesystem::path& path, const std::string& content) {
  // WriteFile takes a 32-bit count, so a longer text would be cut short by the cast below.
  if (content.size() > UINT32_MAX) throw std::length_error("settings text too long");
  RemoveLeftoverTempFiles(path);
  const std::wstring temp_name = PathToWString(path.filename()) + L"." + GenerateUuid() + kTempSuffix;
  const std::wstring temp_text = PathToWString(path.parent_path() / WStringToPath(temp_name));
  const winhost::HANDLE file = winhost::CreateFileW(temp_text, winhost::GENERIC_WRITE, winhost::CREATE_NEW);
  if (file == winhost::INVALID_HANDLE_VALUE) ThrowLastError("failed to create the new settings file");
  bool replaced = false;
  bool closed = false;
  ScopeGuard cleanup([&] {
    if (!closed) winhost::CloseHandle(file);
    if (!replaced) winhost::DeleteFileW(temp_text);
  });
  winhost::DWORD written = 0;
  if (!winhost::WriteFile(file, content.data(), static_cast<winhost::DWORD>(content.size()), &written) ||
      written != content.size()) {
    ThrowLastError("failed to write the settings file");
  }
  // The bytes reach the disk before the new file takes the old one's place.
  if (!winhost::FlushFileBuffers(file)) ThrowLastError("failed to flush the settings file");
  winhost::CloseHandle(file);
  // Marks the handle as closed so the guard does not close it a second time.
  closed = true;
  if (!winhost::ReplaceFileW(PathToWString(path), temp_text)) ThrowLastError("failed to replace the settings file");
  replaced = true;
}
