#pragma once
// What a page may do with the window that shows it, beyond the standard window.close(): show or
// hide it, give it its size, frame and place on the screen, and let the user drag a window that
// draws its own caption (this://app/__window).
#include <string>

struct EngineWindow;

namespace page_engine {

// `request` is a JSON object: {"state": "shown"|"hidden"}, {"move": [screen x, screen y]} (the
// user drags the window from that point with the left button held) or
// {"width": W, "height": H, "alignment": 1-9, "frame": "extended"|"standard", "resizable": bool}
// (sizes in CSS pixels; alignment as on a numeric keypad: 5 centred, 3 the lower right corner of
// the screen's work area). Answers {"ok": true} or {"error": text}.
std::string HandleWindowRequest(EngineWindow* window, const std::string& request);

}  // namespace page_engine
