#pragma once
// A sink for everything the engine reports; registered for all windows when constructed. It
// must outlive the engine: it is never unregistered.
#include <cstdint>

#include "page-engine/engine-api.h"

namespace sciter {

class debug_output {
 public:
  debug_output();
  virtual ~debug_output() = default;
  debug_output(const debug_output&) = delete;
  debug_output& operator=(const debug_output&) = delete;

  // Called on whatever thread the engine reports from.
  virtual void output(std::uint32_t subsystem, std::uint32_t severity, const char16_t* text, std::uint32_t length) = 0;

 private:
  static void trampoline(void* param, std::uint32_t subsystem, std::uint32_t severity, const char16_t* text,
                         std::uint32_t length);
};

}  // namespace sciter
