/*
 * Reads a process's start time from field 22 of /proc/<pid>/stat; the calling process's own value
 * is read once and cached.
 */
#include "process-start.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

namespace winhost {

// Field 22 of /proc/<pid>/stat.
std::optional<std::int64_t> ProcessStartTicks(std::int64_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name may contain spaces or ')', so parsing starts after the last ')'.
  auto close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return std::nullopt;
  if (stat[close + 2] == 'Z' || stat[close + 2] == 'X') return std::nullopt;
  // Fields after the command name start with field 3 (the state).
  std::size_t position = close + 2;
  // Each step skips one space: 19 steps move from field 3 to field 22.
  for (int field = 3; field < 22; ++field) {
    position = stat.find(' ', position);
    if (position == std::string::npos) return std::nullopt;
    ++position;
  }
  return std::stoll(stat.substr(position, stat.find(' ', position) - position));
}

std::int64_t OwnStartTicks() {
  // Read once on first call; 0 if the file can't be parsed.
  static const std::int64_t ticks = ProcessStartTicks(::getpid()).value_or(0);
  return ticks;
}

}  // namespace winhost
