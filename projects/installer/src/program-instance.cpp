/*
 * Keeps the handle the entry received in an atomic, readable from any thread.
 */
#include "program-instance.h"

#include <atomic>

namespace {
std::atomic<winhost::HMODULE> program_instance{nullptr};
}

winhost::HMODULE GetProgramInstance() { return program_instance.load(); }

void SetProgramInstance(winhost::HMODULE instance) { program_instance.store(instance); }
