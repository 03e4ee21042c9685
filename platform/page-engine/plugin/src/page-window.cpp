#include "page-window.h"

#include <nlohmann/json.hpp>

#include "window.h"

namespace page_engine {
namespace {

GdkRectangle WorkArea(GtkWidget* widget) {
  GdkRectangle area{0, 0, 1024, 768};
  GdkDisplay* display = gtk_widget_get_display(widget);
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor && display) monitor = gdk_display_get_monitor(display, 0);
  if (monitor) gdk_monitor_get_workarea(monitor, &area);
  return area;
}

// Keypad positions: 7 8 9 along the top, 4 5 6 through the middle, 1 2 3 along the bottom.
void Align(GtkWindow* window, int alignment, int width, int height) {
  if (alignment < 1 || alignment > 9) return;
  const GdkRectangle area = WorkArea(GTK_WIDGET(window));
  const int column = (alignment - 1) % 3;  // 0 left, 1 centre, 2 right
  const int row = 2 - (alignment - 1) / 3;  // 0 top, 1 middle, 2 bottom
  const int x = area.x + column * (area.width - width) / 2;
  const int y = area.y + row * (area.height - height) / 2;
  gtk_window_move(window, x, y);
}

std::string Answer(const char* error) {
  return error ? nlohmann::json{{"error", error}}.dump() : nlohmann::json{{"ok", true}}.dump();
}

}  // namespace

std::string HandleWindowRequest(EngineWindow* window, const std::string& request) {
  const auto json = nlohmann::json::parse(request, nullptr, false);
  if (!json.is_object()) return Answer("bad window request");
  GtkWindow* gtk_window = GTK_WINDOW(window->gtk_window);
  if (json.contains("state")) {
    const std::string state = json["state"].is_string() ? json["state"].get<std::string>() : "";
    if (state == "shown") {
      ExecWindow(window, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN);
    } else if (state == "hidden") {
      ExecWindow(window, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_HIDDEN);
    } else {
      return Answer("unknown window state");
    }
    return Answer(nullptr);
  }
  if (json.contains("move")) {
    const auto& point = json["move"];
    if (!point.is_array() || point.size() != 2 || !point[0].is_number() || !point[1].is_number())
      return Answer("bad move request");
    gtk_window_begin_move_drag(gtk_window, GDK_BUTTON_PRIMARY, point[0].get<int>(), point[1].get<int>(),
                               GDK_CURRENT_TIME);
    return Answer(nullptr);
  }
  const int width = json.value("width", 0);
  const int height = json.value("height", 0);
  if (width <= 0 || height <= 0) return Answer("window size missing");
  if (json.contains("frame")) gtk_window_set_decorated(gtk_window, json.value("frame", "") != "extended");
  if (json.contains("resizable")) gtk_window_set_resizable(gtk_window, json.value("resizable", false));
  // A window that may not be resized by the user still takes the page's size.
  gtk_widget_set_size_request(window->gtk_window, width, height);
  gtk_window_resize(gtk_window, width, height);
  Align(gtk_window, json.value("alignment", 0), width, height);
  return Answer(nullptr);
}

}  // namespace page_engine
