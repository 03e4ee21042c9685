/*
 * Holds the two service-control handles needed to query one service's state. The constructor opens
 * them without throwing and leaves a handle null on failure. GetCurrentState checks the handles
 * and throws, so an opening error is logged once when it happens and again at the query.
 */
#include "service_helper/windows-service.h"

#include <system_error>

#include "common_helpers/text.h"
#include "logging/logging.h"
#include "winhost/errors.h"

namespace ServiceHelper {

WindowsService::WindowsService(const std::wstring& name) : name_(name) {
  manager_ = winhost::OpenSCManagerW(nullptr, nullptr, winhost::SC_MANAGER_CONNECT);
  if (!manager_) HandleError("failed to open service control manager", false);
  // Attempted even after the manager failed; GetCurrentState checks manager_ first, so the thrown
  // message then names the manager.
  service_ = winhost::OpenServiceW(manager_, name_.c_str(), winhost::SERVICE_QUERY_STATUS);
  if (!service_) HandleError("counldn't open service", false);
}

WindowsService::~WindowsService() {
  if (service_) winhost::CloseServiceHandle(service_);
  if (manager_) winhost::CloseServiceHandle(manager_);
}

std::uint32_t WindowsService::GetCurrentState() {
  LOG_DEBUG("get service state. service_name={}", WStringToString(name_));
  if (!manager_) HandleError("GetCurrentState func: service manager is absent", true);
  if (!service_) HandleError("GetCurrentState func: service hanadle is absent", true);
  winhost::SERVICE_STATUS_PROCESS status{};
  winhost::DWORD needed = 0;
  if (!winhost::QueryServiceStatusEx(service_, winhost::SC_STATUS_PROCESS_INFO, reinterpret_cast<winhost::BYTE*>(&status),
                                     sizeof status, &needed)) {
    HandleError("failed to query service status", true);
  }
  LOG_DEBUG("current service state={0}", status.dwCurrentState);
  return status.dwCurrentState;
}

void WindowsService::HandleError(const std::string& message, bool throw_error) {
  // The error is read before logging, which could otherwise change the thread's last error.
  auto error = winhost::GetLastError();
  LOG_ERROR("{} system says {}", message, error);
  // The code is kept in winhost::system_category, so callers can compare it with MakeErrorCode, as
  // ReadActivity does for ERROR_SERVICE_DOES_NOT_EXIST.
  if (throw_error) throw std::system_error(static_cast<int>(error), winhost::system_category(), message);
}

}  // namespace ServiceHelper
