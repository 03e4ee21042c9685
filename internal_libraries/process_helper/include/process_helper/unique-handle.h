/*
 * Holds one Windows handle with move-only ownership and closes it on destruction or reassignment;
 * an empty holder carries INVALID_HANDLE_VALUE.
 */
#pragma once
// Owns one Windows handle and closes it.
#include <utility>

#include "winhost/types.h"

class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(winhost::HANDLE handle) : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, winhost::INVALID_HANDLE_VALUE)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    // Without this check, a self-move would close the handle it is about to keep.
    if (this != &other) {
      Close();
      handle_ = std::exchange(other.handle_, winhost::INVALID_HANDLE_VALUE);
    }
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { Close(); }

  winhost::HANDLE Get() const { return handle_; }
  // Null and INVALID_HANDLE_VALUE both count as empty, because system calls report failure with
  // either.
  bool IsValid() const { return handle_ != winhost::INVALID_HANDLE_VALUE && handle_ != nullptr; }
  // Closes a held handle; the holder is then empty.
  void Close();

 private:
  winhost::HANDLE handle_ = winhost::INVALID_HANDLE_VALUE;
};
