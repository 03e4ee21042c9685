#pragma once
// Starting Linux processes for the host's process facilities, and the table of the children
// this process started (their exit codes once reaped).
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "winhost/types.h"

namespace winhost {

struct SpawnRequest {
  std::filesystem::path program;       // resolved, existing file
  std::vector<std::string> arguments;  // argv, the program's own name first
  std::filesystem::path directory;     // empty: inherited
  bool suspended = false;              // held until Release
  std::optional<uid_t> uid;            // run as this identity (a process running as root)
  std::optional<gid_t> gid;
  std::vector<std::string> environment;  // empty: this process's environment
};

// One child of this process. Shared by its process and thread handles.
class ChildProcess {
 public:
  ChildProcess(pid_t pid, int gate) : pid_(pid), gate_(gate) {}
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  // Lets a suspended child go on; false when it was not suspended.
  bool Release();
  bool IsSuspended();
  // Reaps the child when it has ended; the exit code then.
  std::optional<DWORD> Poll();
  void SetTerminateCode(DWORD code);
  // Records a status reaped by ReapGroup (which holds the reap lock).
  void Reaped(int status);

 private:
  std::optional<DWORD> CodeFrom(int status) const;

  std::mutex mutex_;
  pid_t pid_;
  int gate_;  // write end of the pipe the suspended child reads before it runs; -1 when released
  std::optional<DWORD> exit_code_;
  std::optional<DWORD> terminate_code_;
};

// Makes the program executable (Windows would simply run it); false when it cannot be run.
bool MakeRunnable(const std::filesystem::path& program);

// Starts the program (a program image from a memory copy of its Linux program, told the image's
// path); the child, or null with errno_out set (the exec's error for a child that is not
// suspended).
std::shared_ptr<ChildProcess> Spawn(const SpawnRequest& request, int* errno_out);

// The child record of a pid this process started, if any.
std::shared_ptr<ChildProcess> FindChild(pid_t pid);

// Reaps children that have ended and that nobody waits for.
void ReapEndedChildren();

// Reaps the ended children of this process in a process group (a job's tree).
void ReapGroup(pid_t group);

// Win32 code for an errno of a start.
DWORD StartErrorFromErrno(int error);

}  // namespace winhost
