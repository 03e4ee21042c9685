#pragma once
// Runs a clean-up callable when the enclosing scope is left, by any way out.
#include <boost/function.hpp>

#include <utility>

class ScopeGuard {
 public:
  explicit ScopeGuard(boost::function<void()> callback) : callback_(std::move(callback)) {}
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;

  // A throwing callable ends the process: clean-up code must not throw.
  ~ScopeGuard() noexcept {
    if (callback_) {
      callback_();
      callback_.clear();
    }
  }

 private:
  boost::function<void()> callback_;
};
