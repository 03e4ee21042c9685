#pragma once
// Which process a row of the host database belongs to: a pid with its start time names one
// process even after the pid is reused, so a window or a box of an ended owner can be told gone.
#include <cstdint>
#include <optional>

namespace winhost {

// Start time of a process in clock ticks since boot; none for an ended process or a zombie.
std::optional<std::int64_t> ProcessStartTicks(std::int64_t pid);

// The calling process's start time.
std::int64_t OwnStartTicks();

}  // namespace winhost
