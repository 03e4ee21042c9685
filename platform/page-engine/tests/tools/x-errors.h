#pragma once
// X errors as answers, never the end of the probe: a window it looks at can go between two of its
// requests, and Xlib's default handler would end the probe with "BadWindow".
#include <X11/Xlib.h>

#include <string>

namespace window_probe {

// The probe's exit codes.
inline constexpr int kShown = 0;
inline constexpr int kNoneSeen = 1;  // none seen by the end of the wait, or it went while looked at
inline constexpr int kWrongUsage = 2;
inline constexpr int kProbeFailed = 3;  // no display, a lost display, an X error, no picture written

// From now on an X error is counted (the request that caused it answers as failed) and a lost
// connection ends the probe with kProbeFailed and a sentence.
void CatchXErrors();

// Whether a request sent so far failed (its error stays to be taken).
bool XErrorsPending(Display* display);

// The errors of every request sent so far, from the last call on ("" when none): the first one's text.
std::string TakeXErrors(Display* display);

}  // namespace window_probe
