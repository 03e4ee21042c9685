#pragma once
#include <functional>
#include <stdexcept>
#include <string>

#include "winhost/com.h"

namespace TaskSchedulerWrapper {

// A failure of work done on the worker: its text, and the code that caused it (E_FAIL when the
// work failed without one).
class WorkerFailure : public std::runtime_error {
 public:
  WorkerFailure(const std::string& text, winhost::HRESULT result) : std::runtime_error(text), result_(result) {}
  winhost::HRESULT result() const { return result_; }

 private:
  winhost::HRESULT result_;
};

// Runs `work` on a new thread and waits for it. A std::exception there is logged as
// `failure_pattern` with its text and thrown here as WorkerFailure with that text and, for a
// std::system_error, its code. The work owns what it uses: when the wait is interrupted, the
// thread runs on by itself.
void RunOnWorker(const char* failure_pattern, std::function<void()> work);

}  // namespace TaskSchedulerWrapper
