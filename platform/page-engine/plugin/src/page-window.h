#pragma once
// What a page may do with the window that shows it, beyond the standard window.close()
// (this://app/__window). The request is a JSON object with one of these keys:
//   "state": "shown" | "hidden" | "maximized"   show it; a placed window first shown is mapped
//                                                unseen, answered with "reveal": true
//   "reveal": true                               the page has drawn itself: to its place
//   "move": [screen x, screen y]                 the user drags it from there, left button held
//   "place": {width, height, alignment 1-9, frame "extended"|"transparent"|"standard",
//             resizable, topmost, minWidth, minHeight}
//            any of them; sizes in CSS pixels, alignment as on a numeric keypad (5 centred, 3 the
//            lower right corner of the screen's work area), taken with the size
//   "rootPath": text                             where windows opened from it find shared files
//   "query": "window"                            answers {rootPath, parentRootPath, parameters}
//   "open": {url, title, width, height, alignment, frame, resizable, parameters, onClosed}
//            a pop-up window over this one, modal, placed before it is first shown; `onClosed`
//            (a page function) gets the value it was closed with, or nothing
//   "close": encoded value                       closes this window with the value
// Answers {"ok": true, ...} or {"error": text}; a refused request is also logged.
#include <string>

struct EngineWindow;

namespace page_engine {

std::string HandleWindowRequest(EngineWindow* window, const std::string& request);

}  // namespace page_engine
