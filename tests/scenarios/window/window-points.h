#pragma once
// The places a person clicks and looks at in the setup program's windows, in their own
// coordinates: its pages are laid out in CSS pixels at a fixed size.
#include "window-probe-support.h"

namespace window_testing {

// Points of the 700 x 460 main window.
inline constexpr Point kWelcomeInstall{624, 427};
inline constexpr Point kCaptionClose{681, 19};
inline constexpr Point kLanguageFace{626, 41};     // the lowest row of the selector's 80 x 40 face
inline constexpr Point kSecondLanguage{610, 94};  // the list's second item
inline constexpr Point kOnlyButton{350, 399};     // one centred action button
inline constexpr Point kLeftButton{272, 399};     // of two
inline constexpr Point kRightButton{428, 399};
inline constexpr Point kWelcomeBlank{600, 330};   // white on the welcome page
inline constexpr Point kPageBlank{60, 300};       // white on the first page, the panel's blue on the welcome page
// Points of the 400 x 210 cancel dialog.
inline constexpr Point kDialogYes{266, 190};
inline constexpr Point kDialogNo{351, 190};
inline constexpr Point kDialogBlank{388, 60};   // white right of its texts
inline constexpr Point kDialogImage{30, 78};    // its warning image
inline constexpr const char* kDialogImageColour = "#fdba12";
inline constexpr Point kDialogCorner{0, 0};     // outside its rounded corner: no black there

}  // namespace window_testing
