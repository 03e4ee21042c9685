/*
 * Deletes a named task from the scheduler's root folder on a worker thread. The thread initializes
 * COM as multithreaded, sets process-wide COM security, deletes the task and uninitializes COM. A
 * failure at any checked step reaches the caller as the worker's error.
 */
#include "common_helpers/text.h"
#include "logging/logging.h"
#include "task-scheduler/task-scheduler.h"
#include "worker.h"

namespace TaskSchedulerWrapper {
namespace {

constexpr winhost::LONG kAuthenticationServicesChosenByCom = -1;
constexpr winhost::DWORD kAuthnLevelPacketPrivacy = 6;
constexpr winhost::DWORD kImpersonationLevelImpersonate = 3;

void Delete(const std::wstring& name) {
  LOG_DEBUG("creating task scheduler");
  auto service = GetTaskService();
  auto folder = GetRootTaskFolder(service.Get());
  winhost::ComBstr task_name(name);
  CheckComError(folder->DeleteTask(task_name.Get(), 0), "failed to delete TaskScheduler task");
}

}  // namespace

void DeleteTask(const std::wstring& name) {
  RunOnWorker("failed to delete task. error={}", [name] {
    LOG_INFO("deleting scheduler task {}", WStringToString(name));
    LOG_DEBUG("initialize COM");
    CheckComError(winhost::CoInitializeEx(nullptr, winhost::COINIT_MULTITHREADED), "failed to initialize COM");
    winhost::HRESULT security = winhost::CoInitializeSecurity(
        nullptr, kAuthenticationServicesChosenByCom, nullptr, nullptr, kAuthnLevelPacketPrivacy,
        kImpersonationLevelImpersonate, nullptr, 0, nullptr);
    // COM security is set once per process, so a later call in the same process gets
    // RPC_E_TOO_LATE and only warns. Any other failure aborts before the deletion.
    if (security == winhost::RPC_E_TOO_LATE) {
      LOG_WARN("CoInitializeSecurity failed with error code RPC_E_TOO_LATE");
    } else {
      CheckComError(security, "failed to initialize COM security");
    }
    Delete(name);
    winhost::CoUninitialize();
  });
}

}  // namespace TaskSchedulerWrapper
