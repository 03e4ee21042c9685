#pragma once
// What the stand-in desktop application is asked to do, from its command line.
#include <optional>
#include <string>
#include <vector>

namespace desktop_app {

struct Options {
  // Closes after this many WM_CLOSE messages; 0 ignores them all.
  int close_after = 1;
  // TerminateProcess of this program fails (access denied) while it runs.
  bool refuse_termination = false;
  // "--initial-window-state=minimized" starts with the window hidden.
  bool minimized = false;
};

// Reads "--close-after=K", "--ignore-close", "--refuse-termination" and
// "--initial-window-state=STATE"; the real application's other options are accepted and ignored.
// Empty for a malformed "--close-after".
std::optional<Options> ParseOptions(const std::vector<std::string>& arguments);

}  // namespace desktop_app
