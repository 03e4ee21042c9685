/*
 * From construction until the destructor sets stop_ and joins, a thread lists the host's message
 * boxes every 10 ms, records each under the mutex, then answers it with IDOK.
 */
#include "winhost/testing/message-box-answerer.h"

#include <chrono>

namespace winhost::testing {

// thread_ is declared last, so the members it uses exist before it starts.
MessageBoxAnswerer::MessageBoxAnswerer() : thread_([this] { AnswerUntilStopped(); }) {}

MessageBoxAnswerer::~MessageBoxAnswerer() {
  stop_ = true;
  thread_.join();
}

std::vector<HostMessageBox> MessageBoxAnswerer::Answered() const {
  std::lock_guard lock(mutex_);
  return answered_;
}

void MessageBoxAnswerer::AnswerUntilStopped() {
  while (!stop_) {
    for (const auto& box : GetHostMessageBoxes()) {
      {
        std::lock_guard lock(mutex_);
        answered_.push_back(box);
      }
      AnswerHostMessageBox(box.id, IDOK);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace winhost::testing
