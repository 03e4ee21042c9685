/*
 * Wraps the system's process calls. Create hands StartProcess a creator that calls CreateProcessW.
 * EnumerateProcesses walks a Toolhelp snapshot and passes each entry to a callback until the
 * callback returns false. GetProcesIDsByName builds on that walk with an exact comparison. The
 * snapshot is owned by a UniqueHandle, so it is closed on every way out, including when the
 * callback throws.
 */
#include "process_helper/process.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "common_helpers/text.h"
#include "process_helper/unique-handle.h"
#include "start-process.h"
#include "winhost/environment.h"
#include "winhost/errors.h"
#include "winhost/process.h"

namespace ProcessHelper::Process {

std::uint32_t Create(const CreateOptions& options) {
  return StartProcess(options, [](std::wstring& command_line, std::int32_t creation_flags,
                                  winhost::STARTUPINFOW& startup_info, winhost::SECURITY_ATTRIBUTES& security_attributes,
                                  winhost::PROCESS_INFORMATION& process_information) {
    // The same attributes serve both process and thread, handles are not inherited (FALSE), and
    // the command line is passed as a writable buffer because CreateProcessW may change its
    // contents.
    return winhost::CreateProcessW(nullptr, command_line.data(), &security_attributes, &security_attributes,
                                   winhost::FALSE, static_cast<winhost::DWORD>(creation_flags), nullptr, nullptr,
                                   &startup_info, &process_information) == winhost::TRUE;
  });
}

void EnumerateProcesses(const ProcessEntryCallback& callback) {
  UniqueHandle snapshot(winhost::CreateToolhelp32Snapshot(winhost::TH32CS_SNAPPROCESS, 0));
  if (snapshot.Get() == winhost::INVALID_HANDLE_VALUE) {
    throw std::runtime_error("failed to create process snapshot. error=" + std::to_string(winhost::GetLastError()));
  }
  winhost::PROCESSENTRY32W entry;
  // dwSize must be set before Process32FirstW, which fails on an entry whose size it does not
  // know.
  entry.dwSize = sizeof entry;
  for (bool more = winhost::Process32FirstW(snapshot.Get(), &entry) != 0; more;
       more = winhost::Process32NextW(snapshot.Get(), &entry) != 0) {
    const wchar_t* name = entry.szExeFile;
    // The name is cut at its first zero, or at the array's end if there is none, so an
    // unterminated name stays in bounds.
    const wchar_t* end = std::find(name, name + std::size(entry.szExeFile), L'\0');
    if (!callback(std::wstring(name, end), entry.th32ProcessID, entry.th32ParentProcessID,
                  static_cast<std::int32_t>(entry.dwFlags))) {
      break;
    }
  }
}

std::vector<std::int32_t> GetProcesIDsByName(const std::wstring& name) {
  std::vector<std::int32_t> ids;
  EnumerateProcesses([&](const std::wstring& executable, std::uint32_t process_id, std::uint32_t, std::int32_t) {
    if (executable == name) ids.push_back(static_cast<std::int32_t>(process_id));
    return true;
  });
  return ids;
}

std::filesystem::path GetCurrentExecutablePath() {
  auto path = winhost::GetModuleFileNameW();
  if (path.empty()) {
    throw std::runtime_error("failed to get module file name. error=" + std::to_string(winhost::GetLastError()));
  }
  return WStringToPath(path);
}

}  // namespace ProcessHelper::Process
