/*
 * Starts a process through a supplied creator and then waits according to the wait mode. For mode
 * 2 it creates a job bound to a completion port, starts the process suspended, places it in the
 * job and only then resumes it, and waits until the job has no processes left. Mode 1 waits on the
 * process handle, and any other mode returns 0 at once. Scope guards close the job, port and
 * process handles on every exit, whether by return or by throw.
 */
#include "start-process.h"

#include <boost/thread/thread.hpp>
#include <fmt/format.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "common_helpers/scope-guard.h"
#include "common_helpers/text.h"
#include "logging/logging.h"
#include "winhost/errors.h"
#include "winhost/handles.h"

namespace ProcessHelper::Process {
namespace {

constexpr std::int32_t kWaitForProcess = 1;
constexpr std::int32_t kWaitForProcessTree = 2;
// Each wait on the port lasts at most this long, so the deadline and interruption are checked
// about once a second.
constexpr winhost::DWORD kPollMilliseconds = 1000;

std::string LastError() { return std::to_string(winhost::GetLastError()); }

void CloseIfSet(winhost::HANDLE handle) {
  if (handle) winhost::CloseHandle(handle);
}

std::wstring BuildCommandLine(const CreateOptions& options) {
  std::wstring command_line;
  // The path is quoted so that spaces inside it do not split it, and the arguments follow after
  // one space: path a b.exe with arguments -x gives "a b.exe" -x.
  if (!options.path.empty()) command_line = L"\"" + PathToWString(options.path) + L"\"";
  if (!options.arguments.empty()) {
    if (!command_line.empty()) command_line += L" ";
    command_line += options.arguments;
  }
  return command_line;
}

std::runtime_error NotEndedInTime(std::chrono::milliseconds limit) {
  return std::runtime_error(
      fmt::format("process did not end in time, not waited for any longer. limit_ms={}", limit.count()));
}

// Waits until no process of the job is left, the port fails, or the calling thread is asked
// to stop (the caller meets the interruption at its next interruption point); throws past `limit`.
void WaitForJob(winhost::HANDLE job, winhost::HANDLE port, std::chrono::milliseconds limit) {
  if (boost::this_thread::interruption_requested()) return;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // The deadline is checked only at the top of each round, so the throw can come up to one poll
    // interval after the limit.
    if (std::chrono::steady_clock::now() >= deadline) throw NotEndedInTime(limit);
    winhost::DWORD message = 0;
    winhost::ULONG_PTR key = 0;
    winhost::OVERLAPPED* overlapped = nullptr;
    bool ok = winhost::GetQueuedCompletionStatus(port, &message, &key, &overlapped, kPollMilliseconds) != 0;
    if (ok && key == reinterpret_cast<winhost::ULONG_PTR>(job) &&
        message == winhost::JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO) {
      return;
    }
    // A failure that still hands back an overlapped pointer ends the wait; a failure with a null
    // pointer is taken as the poll timing out, and the loop goes on.
    if (!ok && overlapped) return;
    if (boost::this_thread::interruption_requested()) return;
  }
}

}  // namespace

std::uint32_t StartProcess(const CreateOptions& options, const ProcessCreator& creator) {
  auto creation_flags = options.creation_flags;
  winhost::HANDLE job = nullptr;
  winhost::HANDLE port = nullptr;
  ScopeGuard close_job([&job] { CloseIfSet(job); });
  ScopeGuard close_port([&port] { CloseIfSet(port); });
  if (options.wait_mode == kWaitForProcessTree) {
    // Suspended so that the process cannot start children before it is in the job.
    creation_flags |= winhost::CREATE_SUSPENDED;
    job = winhost::CreateJobObjectW(nullptr, nullptr);
    port = winhost::CreateIoCompletionPort(winhost::INVALID_HANDLE_VALUE, nullptr, 0, 1);
    if (!job) throw std::runtime_error("failed to create job object");
    if (!port) throw std::runtime_error("failed to create IO object");
    winhost::JOBOBJECT_ASSOCIATE_COMPLETION_PORT association;
    // The job handle serves as the completion key, which WaitForJob compares to pick out this
    // job's messages.
    association.CompletionKey = job;
    association.CompletionPort = port;
    if (!winhost::SetInformationJobObject(job, winhost::JobObjectAssociateCompletionPortInformation, &association,
                                          sizeof association)) {
      throw std::runtime_error("failed to set completition port for job object");
    }
  }

  std::wstring command_line = BuildCommandLine(options);

  winhost::STARTUPINFOW startup_info;
  startup_info.cb = sizeof startup_info;
  if (options.show_command >= 0) {
    startup_info.dwFlags = winhost::STARTF_USESHOWWINDOW;
    startup_info.wShowWindow = static_cast<winhost::WORD>(options.show_command);
  }
  winhost::SECURITY_ATTRIBUTES security_attributes;
  winhost::PROCESS_INFORMATION process_information;
  // Thread handle first, then the process handle, on every way out.
  ScopeGuard close_process([&process_information] { CloseIfSet(process_information.hProcess); });
  ScopeGuard close_thread([&process_information] { CloseIfSet(process_information.hThread); });

  LOG_DEBUG("creating process \"{}\"", WStringToString(command_line));
  // Rejected only after the job and port exist; the scope guards still close them.
  if (!creator) throw std::bad_function_call();
  if (!creator(command_line, static_cast<std::int32_t>(creation_flags), startup_info, security_attributes,
               process_information)) {
    auto error = winhost::GetLastError();
    if (error == winhost::ERROR_ELEVATION_REQUIRED || error == winhost::ERROR_NO_TOKEN) {
      throw permission_error("failed to create process. elevation required");
    }
    throw std::runtime_error("failed to create process. error=" + std::to_string(error));
  }

  if (options.wait_mode == kWaitForProcess) {
    const auto limit = static_cast<winhost::DWORD>(options.wait_limit.count());
    if (winhost::WaitForSingleObject(process_information.hProcess, limit) == winhost::WAIT_TIMEOUT) {
      throw NotEndedInTime(options.wait_limit);
    }
  } else if (options.wait_mode == kWaitForProcessTree) {
    if (winhost::AssignProcessToJobObject(job, process_information.hProcess) != 1 ||
        winhost::ResumeThread(process_information.hThread) == 0xFFFFFFFF) {
      throw std::runtime_error("failed to assign process to job. error=" + LastError());
    }
    WaitForJob(job, port, options.wait_limit);
  }

  if (options.wait_mode != kWaitForProcess && options.wait_mode != kWaitForProcessTree) return 0;
  winhost::DWORD exit_code = 0;
  // Read through the still-open process handle before the guards close it; in mode 2 this is the
  // first process's code, even when other processes in the job ended later.
  winhost::GetExitCodeProcess(process_information.hProcess, &exit_code);
  return exit_code;
}

}  // namespace ProcessHelper::Process
