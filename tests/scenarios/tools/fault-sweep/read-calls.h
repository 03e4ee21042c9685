#pragma once
// Which recorded host calls read the machine, and the access denial each answers in its own
// family of codes.
#include <cstdint>
#include <optional>

#include "winhost/faults.h"

namespace FaultSweep {

// The code a failed read of this kind answers with: Win32 5, STATUS_ACCESS_DENIED for an Nt call,
// E_ACCESSDENIED for a COM call. None for a write (an open that may create, a removal, a change),
// or a look-up the sweep leaves alone (special folders, processes, the system's version).
std::optional<std::int64_t> ReadDenial(const winhost::RecordedCall& call);

// Whether the call waits on another process that may never answer (the desktop shell's start of
// a program): it is also a point held for good.
bool MayNeverAnswer(const winhost::RecordedCall& call);

}  // namespace FaultSweep
