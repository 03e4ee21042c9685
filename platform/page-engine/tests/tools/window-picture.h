#pragma once
// A window's picture as a person sees it: once the window has drawn its first frame.
#include <X11/Xlib.h>

#include <chrono>
#include <string>

namespace window_probe {

enum class Picture { kWritten, kGone, kXError, kNotWritten };

// Until its program draws it, a mapped window shows one colour everywhere (X leaves there what
// the screen showed, the black of an empty screen): such a picture waits until every part of the
// window has been drawn, at most until `limit`, then is written as it is. kGone when the window is unmapped or destroyed
// meanwhile; kXError, nothing written, when X refused a request (the caller takes the error).
Picture WritePicture(Display* display, Window window, const XWindowAttributes& attributes, const std::string& file,
                     std::chrono::steady_clock::time_point limit);

}  // namespace window_probe
