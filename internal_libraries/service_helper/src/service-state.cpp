/*
 * Reads a service's state through a WindowsService and turns failures into answers rather than
 * exceptions. CheckServiceState maps any std::exception to false, and ReadActivity catches
 * std::system_error, telling a missing service (stopped) from an unreadable one (unknown).
 */
#include "service_helper/service-state.h"

#include <exception>
#include <system_error>

#include "logging/logging.h"
#include "service_helper/windows-service.h"
#include "winhost/errors.h"
#include "winhost/services.h"

namespace ServiceHelper {

bool CheckServiceState(const std::wstring& name, const StatePredicate& predicate) {
  try {
    std::uint32_t state = 0;
    {
      WindowsService service(name);
      state = service.GetCurrentState();
    }
    // An empty predicate throws std::bad_function_call when called, which is caught below and
    // answered with false.
    return predicate(state);
  } catch (const std::exception& e) {
    LOG_ERROR("failed to get service state. error={}", e.what());
    return false;
  }
}

bool IsServiceActive(const std::wstring& name) {
  return CheckServiceState(name, [](std::uint32_t state) { return state != winhost::SERVICE_STOPPED; });
}

Activity ReadActivity(const std::wstring& name) {
  try {
    WindowsService service(name);
    return service.GetCurrentState() == winhost::SERVICE_STOPPED ? Activity::kStopped : Activity::kActive;
  } catch (const std::system_error& e) {
    if (e.code() == winhost::MakeErrorCode(winhost::ERROR_SERVICE_DOES_NOT_EXIST)) return Activity::kStopped;
    LOG_ERROR("failed to get service state. error={}", e.what());
    return Activity::kUnknown;
  }
}

}  // namespace ServiceHelper
