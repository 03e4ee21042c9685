#pragma once
// The mouse wheel on an X display, as the user's hand turns it (window-probe only clicks and drags).
#include <string>

namespace setup_window_testing {

// Moves the pointer to (`x`, `y`) of the screen and turns the wheel towards the user `notches`
// times. False when the display cannot be opened.
bool ScrollDown(const std::string& display_name, int x, int y, int notches);

}  // namespace setup_window_testing
