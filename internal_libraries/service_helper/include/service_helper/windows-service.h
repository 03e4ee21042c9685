#pragma once
// One service opened for reading its state: the manager and service handles, closed on destruction.
#include <cstdint>
#include <string>

#include "winhost/services.h"

namespace ServiceHelper {

class WindowsService {
 public:
  // Opens the manager (SC_MANAGER_CONNECT) and the service (SERVICE_QUERY_STATUS); a failure is
  // logged and leaves the handle null, nothing is thrown.
  explicit WindowsService(const std::wstring& name);
  ~WindowsService();
  WindowsService(const WindowsService&) = delete;
  WindowsService& operator=(const WindowsService&) = delete;

  // dwCurrentState (1 stopped .. 7 paused); std::system_error with the Windows error on failure.
  std::uint32_t GetCurrentState();

  // Logs "<message> system says <last error>"; throws std::system_error with it when asked to.
  void HandleError(const std::string& message, bool throw_error);

 private:
  std::wstring name_;
  winhost::SC_HANDLE manager_ = nullptr;
  winhost::SC_HANDLE service_ = nullptr;
};

}  // namespace ServiceHelper
