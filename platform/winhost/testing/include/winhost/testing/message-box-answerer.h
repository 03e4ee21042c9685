#pragma once
// Test support: a person at the screen who presses OK on every message box of the current host
// root while the answerer lives, and remembers what each said. A program under test that shows a
// box then goes on instead of waiting for ever.
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "winhost/message-boxes.h"

namespace winhost::testing {

class MessageBoxAnswerer {
 public:
  MessageBoxAnswerer();
  ~MessageBoxAnswerer();
  MessageBoxAnswerer(const MessageBoxAnswerer&) = delete;
  MessageBoxAnswerer& operator=(const MessageBoxAnswerer&) = delete;

  // The boxes answered so far, in the order they opened.
  std::vector<HostMessageBox> Answered() const;

 private:
  void AnswerUntilStopped();

  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<HostMessageBox> answered_;
  std::thread thread_;
};

}  // namespace winhost::testing
