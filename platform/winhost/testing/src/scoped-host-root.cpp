/*
 * Creates a fresh temporary folder as the simulated machine's root for the object's lifetime and
 * clears the thread-impersonation and module-file-name overrides. On destruction it sends SIGKILL
 * to every process the snapshot lists except this one, then deletes the folder. RunCommand runs a
 * shell command and collects its standard output and exit status.
 */
#include "winhost/testing/scoped-host-root.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "winhost/environment.h"
#include "winhost/handles.h"
#include "winhost/process.h"
#include "winhost/host-root.h"
#include "winhost/identity.h"

namespace winhost::testing {

ScopedHostRoot::ScopedHostRoot() {
  std::string pattern = (std::filesystem::temp_directory_path() / "winhost-test-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in place, so afterwards pattern holds the name of the
  // folder it created.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  UseHostRoot(path_);
  SetThreadImpersonation(std::nullopt);
  SetModuleFileNameOverride(std::nullopt);
}

ScopedHostRoot::~ScopedHostRoot() {
  // Programs a test left running on its root (a fake application, an unkillable copy) end with it.
  try {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
      // Only this process is spared; each other process the snapshot lists gets SIGKILL.
      if (entry.th32ProcessID != static_cast<DWORD>(::getpid())) ::kill(static_cast<pid_t>(entry.th32ProcessID), SIGKILL);
    }
    CloseHandle(snapshot);
  } catch (const std::exception&) {
  }
  std::error_code ignored;
  // Owner permissions are added back to the root before removal, in case a test made it read-only.
  // Errors are ignored so the destructor never throws.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

CommandResult RunCommand(const std::string& command_line) {
  CommandResult result;
  FILE* pipe = ::popen(command_line.c_str(), "r");
  if (!pipe) return result;
  std::array<char, 4096> buffer{};
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), n);
  int status = ::pclose(pipe);
  // A command ended by a signal reports -1. If popen fails, the result keeps its
  // default-constructed values.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace winhost::testing
