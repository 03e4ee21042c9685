/*
 * Creates or opens the named mutex and records whether it already existed. Only the creator keeps
 * its handle, and Release or the destructor closes it once.
 */
#include "process_helper/single-instance-guard.h"

#include <stdexcept>
#include <string>

#include "winhost/errors.h"
#include "winhost/handles.h"
#include "winhost/mutex.h"

namespace ProcessHelper {

SingleInstanceGuard::SingleInstanceGuard(const std::wstring& mutex_name) {
  handle = winhost::CreateMutexW(nullptr, winhost::FALSE, mutex_name);
  if (!handle) throw std::runtime_error("couldn't create mutex. error=" + std::to_string(winhost::GetLastError()));
  // Read straight after CreateMutexW, which sets ERROR_ALREADY_EXISTS even when it succeeds by
  // opening the existing mutex.
  if (winhost::GetLastError() == winhost::ERROR_ALREADY_EXISTS) {
    already_exists = true;
    // Holding it would keep the other instance's mark alive after that instance ends.
    winhost::CloseHandle(handle);
    handle = nullptr;
  }
}

SingleInstanceGuard::~SingleInstanceGuard() { Release(); }

void SingleInstanceGuard::Release() {
  if (handle) {
    winhost::CloseHandle(handle);
    handle = nullptr;
  }
}

}  // namespace ProcessHelper
