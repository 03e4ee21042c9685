#pragma once
// Initialises COM for the calling thread for the object's lifetime. Destroy it on that thread.
#include <cstdint>
#include <functional>

class ComInitializer {
 public:
  // Flags as for CoInitializeEx. A thread already in the other apartment mode goes on in it.
  // Throws std::runtime_error "failed to initialize com. result = <signed result>" otherwise.
  explicit ComInitializer(std::uint32_t flags);
  ~ComInitializer();
  ComInitializer(const ComInitializer&) = delete;
  ComInitializer& operator=(const ComInitializer&) = delete;

 private:
  std::function<void()> uninitialize_;  // set when this object owes one CoUninitialize
};
