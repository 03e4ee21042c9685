#pragma once
// A host call held at its start until the test lets it go (a pause rule, faults.h): the test makes
// its change at that exact moment, then releases the call.
#include <chrono>
#include <optional>
#include <string>

namespace winhost::testing {

class PausedCall {
 public:
  // Pauses the next call of `operation` (on `target`, when given) in any process on the root.
  explicit PausedCall(std::string operation, std::optional<std::string> target = std::nullopt);
  // Releases a call still waiting and drops the rule if it never fired.
  ~PausedCall();
  PausedCall(const PausedCall&) = delete;
  PausedCall& operator=(const PausedCall&) = delete;

  // Whether a process reached the call within `limit`.
  bool WaitUntilReached(std::chrono::milliseconds limit = std::chrono::seconds(60));
  void Release();

 private:
  std::string operation_;
  std::optional<std::string> target_;
};

}  // namespace winhost::testing
