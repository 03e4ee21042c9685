/*
 * Carries out the requests a page sends through hostWindow. The text is parsed as JSON, dispatched
 * on the first recognised key it contains, and answered with a JSON object that holds either ok
 * with optional fields or an error. Checks throw Refused, which HandleWindowRequest turns into an
 * error answer and a debug-output line, as it does with JSON errors; other exceptions pass
 * through. Place checks the whole placement before any GTK call. Open builds a placement from its
 * options and copies the opener's host callback. CloseWithValue posts the close to the loop, which
 * finds the window again by serial.
 */
#include "page-window.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>

#include "engine.h"
#include "page-engine-values/bridge-codec.h"
#include "window.h"

namespace page_engine {
namespace {

using nlohmann::json;

// A request the page got wrong: refused with this text.
struct Refused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::optional<int> OptionalInt(const json& object, const char* key, int minimum, int maximum) {
  if (!object.contains(key)) return std::nullopt;
  const json& value = object[key];
  if (!value.is_number()) throw Refused(std::string(key) + " is not a number");
  const double number = value.get<double>();
  if (!(number >= minimum && number <= maximum)) throw Refused(std::string(key) + " is out of range");
  return static_cast<int>(number);
}

std::optional<bool> OptionalBool(const json& object, const char* key) {
  if (!object.contains(key)) return std::nullopt;
  if (!object[key].is_boolean()) throw Refused(std::string(key) + " is not a boolean");
  return object[key].get<bool>();
}

std::optional<std::string> OptionalText(const json& object, const char* key) {
  if (!object.contains(key)) return std::nullopt;
  if (!object[key].is_string()) throw Refused(std::string(key) + " is not a text");
  return object[key].get<std::string>();
}

// Every caller passes a key the request is known to contain; anything but an object under it is
// refused.
const json& Object(const json& request, const char* key) {
  if (!request[key].is_object()) throw Refused(std::string(key) + " is not an object");
  return request[key];
}

GdkRectangle WorkArea(GtkWidget* widget) {
  // Without a display or monitor, the area is 1024×768 at the origin.
  GdkRectangle area{0, 0, 1024, 768};
  GdkDisplay* display = gtk_widget_get_display(widget);
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor && display) monitor = gdk_display_get_monitor(display, 0);
  if (monitor) gdk_monitor_get_workarea(monitor, &area);
  return area;
}

// Keypad positions: 7 8 9 along the top, 4 5 6 through the middle, 1 2 3 along the bottom.
void Align(EngineWindow* window, int alignment, int width, int height) {
  const GdkRectangle area = WorkArea(window->gtk_window);
  // Example: a work area of 1920×1080 at 0,0 and a window of 800×600 with alignment 5 give column
  // 1 and row 1, so x = 1120/2 = 560 and y = 480/2 = 240. Alignment 3 gives column 2 and row 2,
  // the bottom right.
  const int column = (alignment - 1) % 3;  // 0 left, 1 centre, 2 right
  const int row = 2 - (alignment - 1) / 3;  // 0 top, 1 middle, 2 bottom
  window->place = {area.x + column * (area.width - width) / 2, area.y + row * (area.height - height) / 2};
  gtk_window_move(GTK_WINDOW(window->gtk_window), window->place->first, window->place->second);
}

constexpr int kMaxLength = 16384;

// Reads the whole placement first, so a bad one changes nothing.
void Place(EngineWindow* window, const json& placement) {
  const auto width = OptionalInt(placement, "width", 1, kMaxLength);
  const auto height = OptionalInt(placement, "height", 1, kMaxLength);
  const auto alignment = OptionalInt(placement, "alignment", 1, 9);
  const auto min_width = OptionalInt(placement, "minWidth", 0, kMaxLength);
  const auto min_height = OptionalInt(placement, "minHeight", 0, kMaxLength);
  const auto resizable = OptionalBool(placement, "resizable");
  const auto topmost = OptionalBool(placement, "topmost");
  const auto frame = OptionalText(placement, "frame");
  // Width and height come both or neither, and alignment only with the size.
  if (width.has_value() != height.has_value()) throw Refused("width and height go together");
  if (alignment && !width) throw Refused("alignment needs the size");
  if (frame && *frame != "extended" && *frame != "transparent" && *frame != "standard")
    throw Refused("unknown frame " + *frame);

  GtkWindow* gtk_window = GTK_WINDOW(window->gtk_window);
  // Only "standard" keeps decorations; "extended" and "transparent" are undecorated.
  if (frame) gtk_window_set_decorated(gtk_window, *frame == "standard");
  if (resizable) gtk_window_set_resizable(gtk_window, *resizable);
  if (topmost) gtk_window_set_keep_above(gtk_window, *topmost);
  // -1 leaves that dimension unconstrained.
  if (min_width || min_height)
    gtk_widget_set_size_request(window->gtk_window, min_width.value_or(-1), min_height.value_or(-1));
  if (width) {
    // A window that may not be resized by the user still takes the page's size.
    if (!min_width && !min_height) gtk_widget_set_size_request(window->gtk_window, *width, *height);
    gtk_window_resize(gtk_window, *width, *height);
    if (alignment) Align(window, *alignment, *width, *height);
  }
}

// Answers whether the page is to ask for its reveal once it has drawn itself.
bool SetState(EngineWindow* window, const json& request) {
  // A state that is not text becomes "" and is refused below.
  const std::string state = request["state"].is_string() ? request["state"].get<std::string>() : "";
  std::uint32_t engine_state = 0;
  if (state == "shown") {
    engine_state = SCITER_WINDOW_STATE_SHOWN;
  } else if (state == "hidden") {
    engine_state = SCITER_WINDOW_STATE_HIDDEN;
  } else if (state == "maximized") {
    engine_state = SCITER_WINDOW_STATE_MAXIMIZED;
  } else {
    throw Refused("unknown window state");
  }
  // The page has placed its window and says itself what it wants.
  window->awaiting_page = false;
  window->show_when_ready = false;
  if (engine_state != SCITER_WINDOW_STATE_SHOWN) {
    ExecWindow(window, SCITER_WINDOW_SET_STATE, engine_state);
    return false;
  }
  // Shown again for the person to use (a minimized run's error page): the windows it opened stay,
  // but no longer hold it.
  for (EngineWindow* child : ChildWindows(window)) gtk_window_set_modal(GTK_WINDOW(child->gtk_window), FALSE);
  // True tells the page to draw itself and come back with a reveal request.
  return ShowForPage(window);
}

void BeginMove(EngineWindow* window, const json& request) {
  const json& point = request["move"];
  const auto on_screen = [](const json& value) {
    return value.is_number() && value.get<double>() >= -kMaxLength && value.get<double>() <= kMaxLength;
  };
  // Each coordinate must be a number within ±16384.
  if (!point.is_array() || point.size() != 2 || !on_screen(point[0]) || !on_screen(point[1]))
    throw Refused("bad move request");
  // A button already let go would leave the window manager moving the window until the next
  // click: a press that ended moves nothing.
  GdkWindow* gdk_window = gtk_widget_get_window(window->gtk_window);
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(window->gtk_window));
  GdkModifierType buttons = GdkModifierType(0);
  if (gdk_window && seat) gdk_window_get_device_position(gdk_window, gdk_seat_get_pointer(seat), nullptr, nullptr, &buttons);
  if (!(buttons & GDK_BUTTON1_MASK)) return;
  gtk_window_begin_move_drag(GTK_WINDOW(window->gtk_window), GDK_BUTTON_PRIMARY,
                             static_cast<int>(point[0].get<double>()), static_cast<int>(point[1].get<double>()),
                             GDK_CURRENT_TIME);
}

json Describe(EngineWindow* window) {
  const EngineWindow* parent = window->parent;
  // Parses without throwing: text that is not JSON yields a discarded value and is reported as
  // null.
  json parameters = json::parse(window->parameters, nullptr, false);
  return {{"ok", true},
          {"rootPath", window->root_path},
          {"parentRootPath", parent && !parent->root_path.empty() ? json(parent->root_path) : json(nullptr)},
          {"parameters", parameters.is_discarded() ? json(nullptr) : parameters}};
}

void Open(EngineWindow* opener, const json& request) {
  const json& options = Object(request, "open");
  const auto url = OptionalText(options, "url");
  // rfind from position 0 is a prefix test.
  if (!url || url->rfind("this://", 0) != 0) throw Refused("the window's page must be below this://");
  const auto title = OptionalText(options, "title");
  const auto frame = OptionalText(options, "frame").value_or("extended");
  // Frame defaults to "extended" and alignment to 5 (centred). The alignment's type is checked
  // later by Place.
  json placement = {{"frame", frame}, {"alignment", options.value("alignment", json(5))}};
  for (const char* key : {"width", "height", "resizable", "minWidth", "minHeight"})
    if (options.contains(key)) placement[key] = options[key];
  const bool closable = OptionalBool(options, "closable").value_or(true);
  const json& on_closed = options.contains("onClosed") ? options["onClosed"] : json();
  // Must be the ['F', id] pair that the page script's encode produces for a function.
  if (!on_closed.is_array() || on_closed.size() != 2 || on_closed[0] != "F" || !on_closed[1].is_number_unsigned())
    throw Refused("onClosed is not a page function");

  // SW_ALPHA only for a transparent frame.
  const std::uint32_t flags = SW_POPUP | (frame == "transparent" ? std::uint32_t{SW_ALPHA} : 0u);
  HWINDOW window = CreateEngineWindow(flags, nullptr, nullptr, nullptr, opener);
  if (!window) throw Refused("no window");
  // When the placement is refused, the new window is destroyed before the refusal goes on.
  try {
    Place(window, placement);
  } catch (...) {
    DestroyWindow(window);
    throw;
  }
  // Its pages come from where the opener's come from.
  window->host_callback = opener->host_callback;
  window->host_param = opener->host_param;
  // Kept as JSON text, "null" when absent; Describe parses it back.
  window->parameters = options.contains("parameters") ? options["parameters"].dump() : "null";
  window->opener = opener->page;
  window->on_closed = on_closed[1].get<std::uint64_t>();
  if (title) gtk_window_set_title(GTK_WINDOW(window->gtk_window), title->c_str());
  gtk_window_set_modal(GTK_WINDOW(window->gtk_window), TRUE);
  window->closable = closable;
  window->shown_by_its_page = true;
  LoadUrl(window, Utf8ToUtf16(*url));
  ExecWindow(window, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_SHOWN);
}

void CloseWithValue(EngineWindow* window, const json& request) {
  // The earlier value is cleared first, so repeated closes keep only the last one.
  ClearValues(window->close_value);
  window->close_value = DecodeArguments(json::array({request["close"]}), {});
  // Undefined leaves the list empty, so the window closes without a value.
  if (window->close_value.front().t == T_UNDEFINED) ClearValues(window->close_value);
  // Not inside the request of the page that is going.
  Engine::Instance().Post([serial = window->serial](bool run) {
    // A window destroyed in between is not found by its serial, and at shut-down (run false)
    // nothing is done.
    if (EngineWindow* window = run ? Engine::Instance().FindWindow(serial) : nullptr) CloseWindow(window);
  });
}

// The order of the checks decides which key wins: a request with both "state" and "close" only
// sets the state.
json Handle(EngineWindow* window, const json& request) {
  if (!request.is_object()) throw Refused("not an object");
  if (request.contains("state")) {
    if (SetState(window, request)) return {{"ok", true}, {"reveal", true}};
  } else if (request.contains("reveal")) {
    Reveal(window);
  } else if (request.contains("move")) {
    BeginMove(window, request);
  } else if (request.contains("place")) {
    Place(window, Object(request, "place"));
  } else if (request.contains("rootPath")) {
    // value() cannot throw here, because the key is present and a non-text value is refused first.
    window->root_path = OptionalText(request, "rootPath").value();
  } else if (request.contains("query")) {
    return Describe(window);
  } else if (request.contains("open")) {
    Open(window, request);
  } else if (request.contains("close")) {
    CloseWithValue(window, request);
  } else {
    throw Refused("unknown request");
  }
  return {{"ok", true}};
}

}  // namespace

std::string HandleWindowRequest(EngineWindow* window, const std::string& request) {
  std::string error;
  try {
    // The replace handler substitutes invalid UTF-8 in strings instead of throwing while the
    // answer is written.
    return Handle(window, json::parse(request)).dump(-1, ' ', false, json::error_handler_t::replace);
  } catch (const Refused& refused) {
    error = refused.what();
  } catch (const json::exception& bad) {
    error = std::string("malformed request: ") + bad.what();
  }
  // Only the first 200 bytes of the request go into the log line.
  Engine::Instance().Output(OT_DOM, OS_ERROR, "window request refused: " + error + ". request=" + request.substr(0, 200));
  return json{{"error", error}}.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace page_engine
