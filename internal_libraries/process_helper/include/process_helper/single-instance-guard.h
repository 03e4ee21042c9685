#pragma once
// The mark that a copy of the program is already running: a named mutex, created or opened,
// never acquired.
#include <string>

#include "winhost/types.h"

namespace ProcessHelper {

struct SingleInstanceGuard {
  // Throws std::runtime_error when the mutex cannot be created.
  explicit SingleInstanceGuard(const std::wstring& mutex_name);
  ~SingleInstanceGuard();
  SingleInstanceGuard(const SingleInstanceGuard&) = delete;
  SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

  // Closes this process's handle, so that a program it starts next does not find the mark and
  // take itself for a second instance. Does nothing when no handle is held.
  void Release();

  winhost::HANDLE handle = nullptr;  // null when this process does not hold the mark
  bool already_exists = false;       // another process had created the mutex
};

}  // namespace ProcessHelper
