/*
 * Registers this object for every window's engine output, with a trampoline that turns the
 * parameter back into this object for output().
 */
#include "sciter/debug-output.h"

#include "sciter/api.h"

namespace sciter {

// The null window handle makes this one registration apply to every window.
debug_output::debug_output() { api()->SciterSetupDebugOutput(nullptr, this, &debug_output::trampoline); }

void debug_output::trampoline(void* param, std::uint32_t subsystem, std::uint32_t severity, const char16_t* text,
                              std::uint32_t length) {
  static_cast<debug_output*>(param)->output(subsystem, severity, text, length);
}

}  // namespace sciter
