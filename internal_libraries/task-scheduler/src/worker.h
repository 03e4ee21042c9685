#pragma once
#include <functional>
#include <string>

namespace TaskSchedulerWrapper {

// Runs `work` on a new thread and waits for it. A std::exception there is logged as
// `failure_pattern` with its text and thrown here as std::runtime_error with that text. The work
// owns what it uses: when the wait is interrupted, the thread runs on by itself.
void RunOnWorker(const char* failure_pattern, std::function<void()> work);

}  // namespace TaskSchedulerWrapper
