/*
 * Waits for programs that started programs leave behind: while an AdoptedPrograms exists, this
 * process is a child subreaper, so orphaned descendants become its children and waitpid can reap
 * them.
 */
#include "scenarios/adopted-programs.h"

#include <sys/prctl.h>
#include <sys/wait.h>

#include <thread>

#include "common_helpers/text.h"
#include "winhost/process.h"

namespace Scenarios {

AdoptedPrograms::AdoptedPrograms() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

AdoptedPrograms::~AdoptedPrograms() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }

int AdoptedPrograms::WaitFor(int pid, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The exit code as the program returned it, or 128 plus the signal number, so a program killed
  // by signal 9 gives 137; -1 above means the deadline passed first.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int AdoptedPrograms::WaitForStarted(const std::string& name, std::chrono::seconds timeout) {
  for (const auto& start : winhost::GetProcessStarts()) {
    if (start.command_line.find(StringToWString(name)) != std::wstring::npos) {
      return WaitFor(static_cast<int>(start.pid), timeout);
    }
  }
  return -1;
}

}  // namespace Scenarios
