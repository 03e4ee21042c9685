#include "window-picture.h"

#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <cairo-xlib.h>
#include <cairo.h>
#include <poll.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>

#include "x-errors.h"

namespace window_probe {
namespace {

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

// What the window shows now, copied out of the X server.
Surface Capture(Display* display, Window window, const XWindowAttributes& attributes) {
  Surface shown(cairo_xlib_surface_create(display, window, attributes.visual, attributes.width, attributes.height),
                cairo_surface_destroy);
  Surface picture(cairo_image_surface_create(CAIRO_FORMAT_RGB24, attributes.width, attributes.height),
                  cairo_surface_destroy);
  cairo_t* painter = cairo_create(picture.get());
  cairo_set_source_surface(painter, shown.get(), 0, 0);
  cairo_paint(painter);
  cairo_destroy(painter);
  cairo_surface_flush(picture.get());
  return picture;
}

bool OneColour(cairo_surface_t* picture) {
  const unsigned char* data = cairo_image_surface_get_data(picture);
  const int width = cairo_image_surface_get_width(picture), height = cairo_image_surface_get_height(picture);
  const int stride = cairo_image_surface_get_stride(picture);
  if (!data || width == 0 || height == 0) return true;
  const auto colour = [](const unsigned char* pixel) { return *reinterpret_cast<const std::uint32_t*>(pixel) & 0xFFFFFF; };
  const std::uint32_t first = colour(data);
  for (int y = 0; y < height; ++y) {
    const unsigned char* row = data + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x)
      if (colour(row + 4 * x) != first) return false;
  }
  return true;
}

bool Empty(Display* display, XserverRegion region) {
  int count = 0;
  XRectangle bounds;
  XRectangle* rectangles = XFixesFetchRegionAndBounds(display, region, &count, &bounds);
  if (rectangles) XFree(rectangles);
  return count == 0;
}

// The next event, unless `limit` comes first.
bool NextEvent(Display* display, XEvent& event, std::chrono::steady_clock::time_point limit) {
  while (!XPending(display)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    poll(&connection, 1, static_cast<int>(std::min<long long>(left.count(), INT_MAX)));
  }
  XNextEvent(display, &event);
  return true;
}

}  // namespace

Picture WritePicture(Display* display, Window window, const XWindowAttributes& attributes, const std::string& file,
                     std::chrono::steady_clock::time_point limit) {
  int damage_event = 0, damage_error = 0;
  const bool damage_known = XDamageQueryExtension(display, &damage_event, &damage_error);
  // Subscribed before the first look, so no drawing after it goes unnoticed.
  XSelectInput(display, window, StructureNotifyMask);
  const Damage damage = damage_known ? XDamageCreate(display, window, XDamageReportNonEmpty) : None;
  Surface picture = Capture(display, window, attributes);
  if (damage != None && OneColour(picture.get())) {
    // Not drawn yet: its first frame is there once every part of it has been drawn.
    XRectangle whole{0, 0, static_cast<unsigned short>(attributes.width), static_cast<unsigned short>(attributes.height)};
    const XserverRegion undrawn = XFixesCreateRegion(display, &whole, 1);
    const XserverRegion drawn = XFixesCreateRegion(display, nullptr, 0);
    bool gone = false;
    XEvent event;
    while (!gone && !XErrorsPending(display) && !Empty(display, undrawn) && NextEvent(display, event, limit)) {
      if (event.type == damage_event + XDamageNotify) {
        XDamageSubtract(display, damage, None, drawn);
        XFixesSubtractRegion(display, undrawn, undrawn, drawn);
      }
      gone = (event.type == UnmapNotify && event.xunmap.window == window) ||
             (event.type == DestroyNotify && event.xdestroywindow.window == window);
    }
    if (gone) return Picture::kGone;
    XFixesDestroyRegion(display, undrawn);
    XFixesDestroyRegion(display, drawn);
    picture = Capture(display, window, attributes);
  }
  if (XErrorsPending(display)) return Picture::kXError;
  if (damage != None) XDamageDestroy(display, damage);
  XSelectInput(display, window, NoEventMask);
  return cairo_surface_write_to_png(picture.get(), file.c_str()) == CAIRO_STATUS_SUCCESS ? Picture::kWritten
                                                                                         : Picture::kNotWritten;
}

}  // namespace window_probe
