/*
 * Starts Linux child processes with fork and exec, optionally suspended, in another directory or
 * under another uid and gid, and keeps a table of those children by pid. Two pipes link parent and
 * child. The suspended child blocks on the gate pipe until Release writes a byte. The
 * close-on-exec report pipe carries the child's errno when setup or exec fails, and reaches
 * end-of-file when exec succeeds. Every waitpid runs under ReapMutex, so Poll, ReapGroup and
 * Spawn's failure path each record a status before another looks for it. ReapEndedChildren drops
 * table entries once Poll has an exit code; a shared_ptr held elsewhere keeps the exit code
 * readable.
 */
#include "spawn.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <map>
#include <string_view>

#include "winhost/errors.h"
#include "winhost/program-image.h"

extern char** environ;

namespace winhost {
namespace fs = std::filesystem;
namespace {

// Every waitpid of the host happens under this lock, so a status reaped by one path (a job's
// group) is recorded before another path (a handle's wait) looks for it.
std::mutex& ReapMutex() {
  // The mutex is allocated and never freed, so it stays valid even during static destruction.
  static auto* mutex = new std::mutex();
  return *mutex;
}

// Guards only the children table. ReapGroup takes this lock while holding ReapMutex, so that order
// must not be reversed.
std::mutex children_mutex;
std::map<pid_t, std::shared_ptr<ChildProcess>>& Children() {
  static auto* children = new std::map<pid_t, std::shared_ptr<ChildProcess>>();
  return *children;
}

// `base` with the variable that tells a program image where it was started from.
std::vector<std::string> WithImagePath(std::vector<std::string> base, const fs::path& image) {
  // Every existing entry for the variable is removed before one fresh entry is appended, so
  // exactly one copy remains.
  const std::string prefix = std::string(kProgramImageVariable) + "=";
  std::erase_if(base, [&](const std::string& entry) { return entry.starts_with(prefix); });
  base.push_back(prefix + image.string());
  return base;
}

std::vector<std::string> CurrentEnvironment() {
  std::vector<std::string> texts;
  for (char** entry = environ; entry && *entry; ++entry) texts.emplace_back(*entry);
  return texts;
}

// The pointers point into the strings, so the vector must not change while they are in use. The
// trailing null ends the list, as exec requires.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// In the child between fork and exec: async-signal-safe calls only.
[[noreturn]] void RunChild(const SpawnRequest& request, int gate, int report, int image, char* const* argv,
                           char* const* envp) {
  // A suspended start waits here for one byte. End-of-file means the gate's write end closed
  // without a write, and the child exits with 127.
  if (gate >= 0) {
    char go = 0;
    ssize_t n;
    do {
      n = ::read(gate, &go, 1);
    } while (n < 0 && errno == EINTR);
    if (n != 1) ::_exit(127);  // the starter went away without letting us run
  }
  int error = 0;
  // Steps run in order: the directory first, then the groups and gid while the process may still
  // change them, and the uid last. The first errno skips the remaining steps.
  if (!request.directory.empty() && ::chdir(request.directory.c_str()) != 0) error = errno;
  if (!error && request.gid) {
    gid_t gid = *request.gid;
    // Raw calls: they change only this (single) thread, with no library bookkeeping.
    if (::syscall(SYS_setgroups, 1, &gid) != 0 || ::syscall(SYS_setgid, gid) != 0) error = errno;
  }
  if (!error && request.uid && ::syscall(SYS_setuid, *request.uid) != 0) error = errno;
  if (!error) {
    // Windows starts children without inherited handles.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
      for (int fd = 3; fd < 65536; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    // With an image descriptor, execveat with an empty path and AT_EMPTY_PATH runs the opened file
    // itself.
    if (image >= 0) {
      ::syscall(SYS_execveat, image, "", argv, envp, AT_EMPTY_PATH);
    } else {
      ::execve(request.program.c_str(), argv, envp);
    }
    error = errno;
  }
  // Reaching this point means setup or exec failed, so the errno goes to the parent before exiting
  // with 127.
  ssize_t ignored = ::write(report, &error, sizeof error);
  (void)ignored;
  ::_exit(127);
}

}  // namespace

ChildProcess::~ChildProcess() {
  if (gate_ >= 0) ::close(gate_);
}

// The first call writes the byte and closes the gate. Later calls return false.
bool ChildProcess::Release() {
  std::lock_guard lock(ReapMutex());
  if (gate_ < 0) return false;
  char go = 1;
  ssize_t n = ::write(gate_, &go, 1);
  (void)n;
  ::close(gate_);
  gate_ = -1;
  return true;
}

bool ChildProcess::IsSuspended() {
  std::lock_guard lock(ReapMutex());
  return gate_ >= 0;
}

// A recorded exit code is returned at once. WNOHANG means the call never blocks and returns
// nullopt while the child still runs.
std::optional<DWORD> ChildProcess::Poll() {
  std::lock_guard lock(ReapMutex());
  if (exit_code_) return exit_code_;
  int status = 0;
  pid_t result = ::waitpid(pid_, &status, WNOHANG);
  if (result == pid_) {
    exit_code_ = CodeFrom(status);
  } else if (result < 0 && errno == ECHILD) {
    // Reaped behind our back (SIGCHLD ignored): it has ended, its status is lost.
    exit_code_ = terminate_code_.value_or(0);
  }
  return exit_code_;
}

// Once an exit code is known, the terminate code is no longer changed.
void ChildProcess::SetTerminateCode(DWORD code) {
  std::lock_guard lock(ReapMutex());
  if (!exit_code_) terminate_code_ = code;
}

void ChildProcess::Reaped(int status) {
  // Called with the reap lock held by the group reaper.
  if (!exit_code_) exit_code_ = CodeFrom(status);
}

// For example, exit(3) gives 3 and death by signal 15 gives 143. Death by SIGKILL after
// SetTerminateCode(5) gives 5.
std::optional<DWORD> ChildProcess::CodeFrom(int status) const {
  if (WIFEXITED(status)) return static_cast<DWORD>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    if (terminate_code_ && WTERMSIG(status) == SIGKILL) return terminate_code_;
    return static_cast<DWORD>(128 + WTERMSIG(status));
  }
  return std::nullopt;
}

bool MakeRunnable(const fs::path& program) {
  // The user always gains execute permission; group and others gain it only where they can read.
  // So 0644 becomes 0755 and 0600 becomes 0700. The result of chmod is not checked, because the
  // final access call decides.
  if (::access(program.c_str(), X_OK) == 0) return true;
  struct stat info {};
  if (::stat(program.c_str(), &info) != 0) return false;
  // Execute wherever read is allowed, as Windows runs any readable program.
  mode_t mode = info.st_mode | S_IXUSR;
  if (info.st_mode & S_IRGRP) mode |= S_IXGRP;
  if (info.st_mode & S_IROTH) mode |= S_IXOTH;
  ::chmod(program.c_str(), mode & 07777);
  return ::access(program.c_str(), X_OK) == 0;
}

std::shared_ptr<ChildProcess> Spawn(const SpawnRequest& request, int* errno_out) {
  // Pruning ended children first keeps the table from growing with every start.
  ReapEndedChildren();
  // The copies are the strings that Pointers refers to, so they must outlive the exec.
  std::vector<std::string> argument_texts = request.arguments;
  std::vector<char*> argv = Pointers(argument_texts);
  std::vector<std::string> environment_texts = request.environment;
  int image = -1;
  if (IsProgramImage(request.program)) {
    image = OpenProgramImage(request.program);
    if (image < 0) {
      *errno_out = errno;
      return nullptr;
    }
    // A program image gets the image-path variable, added to the request's environment or, when
    // that is empty, to this process's environment.
    environment_texts = WithImagePath(request.environment.empty() ? CurrentEnvironment() : request.environment,
                                      request.program);
  }
  std::vector<char*> environment = Pointers(environment_texts);
  // Only an empty request environment for a non-image program falls through to environ.
  char* const* envp = environment_texts.empty() ? environ : environment.data();

  int gate[2] = {-1, -1};
  int report[2] = {-1, -1};
  // Both pipes are O_CLOEXEC, so a successful exec closes the report's write end in the child.
  if ((request.suspended && ::pipe2(gate, O_CLOEXEC) != 0) || ::pipe2(report, O_CLOEXEC) != 0) {
    *errno_out = errno;
    if (image >= 0) ::close(image);
    for (int fd : {gate[0], gate[1]}) {
      if (fd >= 0) ::close(fd);
    }
    return nullptr;
  }
  pid_t pid = ::fork();
  if (pid == 0) {
    // The child closes the ends it does not use. The parent then holds the only write end of the
    // gate, so its closing reaches the child as end-of-file.
    if (gate[1] >= 0) ::close(gate[1]);
    ::close(report[0]);
    RunChild(request, gate[0], report[1], image, argv.data(), envp);
  }
  // errno is saved before the following close calls can change it.
  int fork_error = errno;
  if (image >= 0) ::close(image);
  ::close(report[1]);
  if (gate[0] >= 0) ::close(gate[0]);
  if (pid < 0) {
    ::close(report[0]);
    if (gate[1] >= 0) ::close(gate[1]);
    *errno_out = fork_error;
    return nullptr;
  }
  // A started child is waited on until its exec outcome is known. A full int is the child's errno:
  // the child is reaped under the lock and null is returned. A suspended child's report pipe is
  // closed unread, so its exec errors appear only as exit code 127 after Release.
  if (!request.suspended) {
    // The report pipe closes on a successful exec; an errno arrives when it failed.
    int error = 0;
    ssize_t n;
    do {
      n = ::read(report[0], &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (n == sizeof error) {
      std::lock_guard lock(ReapMutex());
      ::waitpid(pid, nullptr, 0);
      *errno_out = error;
      return nullptr;
    }
  } else {
    ::close(report[0]);
  }
  // gate[1] is -1 for a child that was not suspended, so IsSuspended reports false for it.
  auto child = std::make_shared<ChildProcess>(pid, gate[1]);
  std::lock_guard lock(children_mutex);
  Children()[pid] = child;
  return child;
}

std::shared_ptr<ChildProcess> FindChild(pid_t pid) {
  std::lock_guard lock(children_mutex);
  auto it = Children().find(pid);
  return it == Children().end() ? nullptr : it->second;
}

void ReapEndedChildren() {
  // A snapshot is taken under children_mutex, and Poll then runs without that lock, so this never
  // holds it while taking ReapMutex.
  std::vector<std::shared_ptr<ChildProcess>> children;
  {
    std::lock_guard lock(children_mutex);
    for (const auto& [pid, child] : Children()) children.push_back(child);
  }
  for (const auto& child : children) {
    if (!child->Poll()) continue;
    // Handles still holding it keep the exit code.
    std::lock_guard lock(children_mutex);
    auto it = Children().find(child->pid());
    // The entry is erased only if it is still this object, in case the pid was reused by a newer
    // child.
    if (it != Children().end() && it->second == child) Children().erase(it);
  }
}

void ReapGroup(pid_t group) {
  std::lock_guard lock(ReapMutex());
  int status = 0;
  pid_t pid;
  // -group waits for any child in that process group. Statuses of pids missing from the table are
  // discarded.
  while ((pid = ::waitpid(-group, &status, WNOHANG)) > 0) {
    if (auto child = FindChild(pid)) child->Reaped(status);
  }
}

DWORD StartErrorFromErrno(int error) {
  switch (error) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case ENOEXEC: return ERROR_BAD_EXE_FORMAT;
    // Every other errno, including EACCES and EPERM, maps to ERROR_ACCESS_DENIED.
    default: return ERROR_ACCESS_DENIED;
  }
}

}  // namespace winhost
