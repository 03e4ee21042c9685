/*
 * Creates and runs the GTK windows that each hold one WebKit view, and carries native calls into
 * the page loaded in each one. CreateEngineWindow builds the window, restricts the view's
 * settings, keys and navigation, and registers it with the engine. LoadUrl gives the window a
 * fresh Page and allows exactly one navigation. Showing can wait for the page: ExecWindow's
 * "shown" is held by awaiting_page/show_when_ready until PageReady, and ShowForPage maps a placed
 * window with an empty shape until Reveal or a timer. CloseWindow tells the delegate and then
 * calls DestroyWindow, which removes child windows first and then passes the close value to the
 * opener's on_closed function.
 */
#include "window.h"

#include <nlohmann/json.hpp>

#include "bridge.h"
#include "engine.h"
#include "page-engine-values/bridge-codec.h"

namespace page_engine {
namespace {

// Size used when CreateEngineWindow gets no usable frame; the window manager then chooses the
// position.
constexpr int kDefaultWidth = 700;
constexpr int kDefaultHeight = 460;
// Delay for the fallback timer in ShowForPage: a window still unseen after 1500 ms is revealed
// anyway.
constexpr guint kLongestReveal = 1500;  // ms

// Scripts run but cannot open windows themselves. File URLs get no cross-origin access, and audio,
// WebGL and media are off.
void ApplySettings(EngineWindow* window) {
  WebKitSettings* settings = webkit_web_view_get_settings(window->view);
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
  webkit_settings_set_enable_webaudio(settings, FALSE);
  webkit_settings_set_enable_webgl(settings, FALSE);
  webkit_settings_set_enable_media(settings, FALSE);
#ifndef NDEBUG
  // The inspector is for developers' builds only.
  webkit_settings_set_enable_developer_extras(settings, (window->flags & SW_ENABLE_DEBUG) != 0);
#endif
  // The engine's software_rendering option selects "never" rather than "always" for hardware
  // acceleration.
  webkit_settings_set_hardware_acceleration_policy(
      settings, Engine::Instance().GetOptions().software_rendering ? WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER
                                                                   : WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
}

// Returning TRUE stops GTK's default destroy. The window is either torn down through CloseWindow,
// which notifies the delegate, or kept when closable is false.
gboolean OnDeleteEvent(GtkWidget*, GdkEvent*, gpointer data) {
  auto* window = static_cast<EngineWindow*>(data);
  if (window->closable) CloseWindow(window);
  return TRUE;  // destroyed by CloseWindow itself, or kept
}

// Unlike OnDeleteEvent, this handler does not consult closable.
void OnViewClose(WebKitWebView*, gpointer data) { CloseWindow(static_cast<EngineWindow*>(data)); }

// Only the document the program or a page asked for is shown: links, forms, scripts, reloads
// and history moves are refused, so a page never runs twice in one window.
gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  // New-window requests from the page, such as target=_blank or window.open, are always dropped.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // Other decision types, such as responses, get WebKit's default handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* window = static_cast<EngineWindow*>(data);
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A navigation passes only when its URI equals expected_url exactly and it is of type OTHER, not
  // a link, form, reload or back/forward. An empty expected_url lets nothing through.
  const bool expected = uri && !window->expected_url.empty() && window->expected_url == uri &&
                        webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_OTHER;
  if (!expected) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // Cleared after one use, so a later reload or script redirect to the same URL is refused.
  window->expected_url.clear();
  return FALSE;
}

// No browser menu: its Reload would run the pages' start again.
gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) { return TRUE; }

// No browser keys either: reloading, zooming, going back.
gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer) {
  // Returning TRUE consumes the key before the view sees it. Ctrl+R, Ctrl+plus, Ctrl+minus and
  // Ctrl+0 are blocked, and so are Alt+Left and Alt+Right, while the same keys without the
  // modifier still reach the page.
  const bool control = (event->state & GDK_CONTROL_MASK) != 0;
  const bool alt = (event->state & GDK_MOD1_MASK) != 0;
  switch (event->keyval) {
    case GDK_KEY_F5:
    case GDK_KEY_Refresh:
    case GDK_KEY_Back:
    case GDK_KEY_Forward:
    case GDK_KEY_ZoomIn:
    case GDK_KEY_ZoomOut:
      return TRUE;
    case GDK_KEY_r:
    case GDK_KEY_R:
    case GDK_KEY_plus:
    case GDK_KEY_minus:
    case GDK_KEY_equal:
    case GDK_KEY_0:
    case GDK_KEY_KP_Add:
    case GDK_KEY_KP_Subtract:
    case GDK_KEY_KP_0:
      return control;
    case GDK_KEY_Left:
    case GDK_KEY_Right:
      return alt;
    default:
      return FALSE;
  }
}

// Zooming with the wheel.
gboolean OnScroll(GtkWidget*, GdkEventScroll* event, gpointer) { return (event->state & GDK_CONTROL_MASK) != 0; }

// The failure is logged and still counts as the page being ready, so a window waiting on its
// document is shown instead of staying unmapped. FALSE leaves WebKit's own handling in place.
gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  Engine::Instance().Output(OT_DOM, OS_ERROR, std::string("failed to load ") + (uri ? uri : "") + ": " +
                                                  (error ? error->message : ""));
  PageReady(static_cast<EngineWindow*>(data));
  return FALSE;
}

// A document that never asked for a state is shown once it has loaded.
void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // Windows whose page shows them itself (shown_by_its_page) wait for that page's request instead.
  auto* window = static_cast<EngineWindow*>(data);
  if (event == WEBKIT_LOAD_FINISHED && !window->shown_by_its_page) PageReady(window);
}

// An empty shape hides a mapped window from sight and from the mouse; none gives it back whole.
void SetSeen(EngineWindow* window, bool seen) {
  cairo_region_t* nothing = seen ? nullptr : cairo_region_create();
  gtk_widget_shape_combine_region(window->gtk_window, nothing);
  gtk_widget_input_shape_combine_region(window->gtk_window, nothing);
  if (nothing) cairo_region_destroy(nothing);
}

// One unseen showing of a window: a fallback timer left from an earlier one reveals nothing.
struct Showing {
  // The timer looks the window up by serial rather than by pointer, because the window may already
  // be deleted when the timer fires.
  std::uint64_t serial;
  std::uint64_t number;

  // The window, while it is still in that showing and unseen.
  EngineWindow* Unseen() const {
    // Example: a window hidden and then shown unseen again has showing 2, so a leftover timer
    // holding number 1 finds nothing and reveals nothing.
    EngineWindow* window = Engine::Instance().FindWindow(serial);
    return window && window->showing == number && window->unrevealed ? window : nullptr;
  }
};

// Deiconify, unmaximize and present bring the window back from minimized or maximized to its
// normal state and raise it.
void Show(EngineWindow* window) {
  GtkWindow* gtk_window = GTK_WINDOW(window->gtk_window);
  gtk_widget_show_all(window->gtk_window);
  gtk_window_deiconify(gtk_window);
  gtk_window_unmaximize(gtk_window);
  gtk_window_present(gtk_window);
}

// The delegate gets the message with no parameters, and its handled flag is ignored.
void SendMessage(EngineWindow* window, std::uint32_t message) {
  if (!window->delegate) return;
  int handled = 0;
  window->delegate(window, message, 0, 0, window->delegate_param, &handled);
}

// Empty icon slots are skipped. g_list_free frees only the list links; window->icons keeps the
// references.
void ApplyIcons(EngineWindow* window) {
  GList* list = nullptr;
  for (GdkPixbuf* icon : window->icons)
    if (icon) list = g_list_append(list, icon);
  gtk_window_set_icon_list(GTK_WINDOW(window->gtk_window), list);
  g_list_free(list);
}

}  // namespace

// Values owned by a posted call.
struct HeldValues {
  // ClearValues runs when the last owner lets go: after the posted call ran, after it was dropped,
  // or when the page was already gone.
  std::vector<VALUE> values;
  ~HeldValues() { ClearValues(values); }
};

// Arguments are moved into a shared holder so the posted lambda, which may be copied, owns them.
// weak_from_this and the window_ check drop the call if the Page is destroyed or detached before
// the engine thread runs it.
void Page::Invoke(std::uint64_t function_id, std::vector<VALUE> arguments) {
  auto held = std::make_shared<HeldValues>();
  held->values = std::move(arguments);
  Engine::Instance().Post([self = weak_from_this(), function_id, held](bool run) {
    if (!run) return;
    auto page = self.lock();
    if (page && page->window_) page->CallInPage(function_id, held->values);
  });
}

// Each call is appended as [function_id,[arguments]]. For example, two calls leave pending_calls_
// as "[7,[1]],[8,[]]", which is sent as "[[7,[1]],[8,[]]]". The replace handler substitutes
// invalid UTF-8 instead of throwing.
void Page::CallInPage(std::uint64_t function_id, const std::vector<VALUE>& arguments) {
  auto encoded = nlohmann::json::array();
  for (const auto& argument : arguments) encoded.push_back(EncodeValue(argument, this));
  if (!pending_calls_.empty()) pending_calls_ += ',';
  pending_calls_ += nlohmann::json::array({function_id, std::move(encoded)})
                        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // A request already waiting is answered at once; calls made before the page polls again are
  // batched together.
  if (waiting_request_) AnswerWaitingRequest();
}

// At most one request is held: an older one is answered first, with "[]" if nothing is queued. The
// reference keeps the request alive past the scheme handler.
void Page::WaitForCalls(WebKitURISchemeRequest* request) {
  if (waiting_request_) AnswerWaitingRequest();
  waiting_request_ = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
  if (!pending_calls_.empty()) AnswerWaitingRequest();
}

// The waiting request is taken and cleared before it is answered, then the reference taken in
// WaitForCalls is released.
void Page::AnswerWaitingRequest() {
  WebKitURISchemeRequest* request = waiting_request_;
  waiting_request_ = nullptr;
  FinishWithText(request, "[" + pending_calls_ + "]", "application/json");
  pending_calls_.clear();
  g_object_unref(request);
}

// Pending calls are dropped first, so a waiting request is answered with "[]". With window_ null,
// later Invoke calls do nothing.
void Page::Detach() {
  window_ = nullptr;
  pending_calls_.clear();
  if (waiting_request_) AnswerWaitingRequest();
}

Page::~Page() {
  if (waiting_request_) g_object_unref(waiting_request_);
}

// Returns null unless the engine is running and this is the engine thread. Serials start at 1 and
// are never reused.
HWINDOW CreateEngineWindow(std::uint32_t flags, const ENGINE_RECT* frame, SciterWindowDelegate* delegate,
                           void* delegate_param, HWINDOW parent) {
  auto& engine = Engine::Instance();
  if (!engine.IsRunning() || !engine.OnEngineThread()) return nullptr;
  static std::uint64_t next_serial = 0;
  auto* window = new EngineWindow();
  window->serial = ++next_serial;
  window->flags = flags;
  window->delegate = delegate;
  window->delegate_param = delegate_param;
  window->gtk_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // A window opened from another shares its web process: starting a new one takes most of a second.
  const bool has_parent = parent && engine.HasWindow(parent);
  window->view = WEBKIT_WEB_VIEW(has_parent ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", parent->view, nullptr)
                                            : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", engine.Context(), nullptr));
  GdkScreen* screen = gtk_widget_get_screen(window->gtk_window);
  // Transparency needs both SW_ALPHA and a compositing screen.
  if ((flags & SW_ALPHA) && gdk_screen_is_composited(screen)) {
    // The page's own shape (rounded corners): what it leaves clear stays clear. Without a
    // compositor clear would show black, so the view's white stays there instead.
    GdkVisual* visual = gdk_screen_get_rgba_visual(screen);
    if (visual) gtk_widget_set_visual(window->gtk_window, visual);
    gtk_widget_set_app_paintable(window->gtk_window, TRUE);
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(window->view, &clear);
  }
  // A pop-up is hinted as a dialog and kept off the taskbar and pager.
  if (flags & SW_POPUP) {
    gtk_window_set_type_hint(GTK_WINDOW(window->gtk_window), GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window->gtk_window), TRUE);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(window->gtk_window), TRUE);
  }
  // This lets WindowOfView map the view back to its window; DestroyWindow clears it.
  g_object_set_data(G_OBJECT(window->view), "engine-window", window);
  ApplySettings(window);
  // The bootstrap script is injected into the top frame at document start, so it runs before the
  // document's own scripts.
  WebKitUserScript* bootstrap = webkit_user_script_new(PageBootstrapScript(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(window->view), bootstrap);
  webkit_user_script_unref(bootstrap);
  gtk_container_add(GTK_CONTAINER(window->gtk_window), GTK_WIDGET(window->view));
  // The frame is used only when its width and height are positive. For example, {10,20,810,620}
  // gives an 800x600 window at (10,20).
  if (frame && frame->right > frame->left && frame->bottom > frame->top) {
    gtk_window_set_default_size(GTK_WINDOW(window->gtk_window), frame->right - frame->left, frame->bottom - frame->top);
    gtk_window_move(GTK_WINDOW(window->gtk_window), frame->left, frame->top);
  } else {
    gtk_window_set_default_size(GTK_WINDOW(window->gtk_window), kDefaultWidth, kDefaultHeight);
  }
  gtk_window_set_resizable(GTK_WINDOW(window->gtk_window), (flags & SW_RESIZEABLE) != 0);
  gtk_window_set_decorated(GTK_WINDOW(window->gtk_window), (flags & SW_TITLEBAR) != 0);
  if (has_parent) {
    window->parent = parent;
    // The owner is named to the window system even while it has never been shown.
    gtk_widget_realize(parent->gtk_window);
    gtk_window_set_transient_for(GTK_WINDOW(window->gtk_window), GTK_WINDOW(parent->gtk_window));
  }
  g_signal_connect(window->gtk_window, "delete-event", G_CALLBACK(OnDeleteEvent), window);
  g_signal_connect(window->gtk_window, "key-press-event", G_CALLBACK(OnKeyPress), window);
  g_signal_connect(window->view, "scroll-event", G_CALLBACK(OnScroll), window);
  g_signal_connect(window->view, "close", G_CALLBACK(OnViewClose), window);
  g_signal_connect(window->view, "decide-policy", G_CALLBACK(OnDecidePolicy), window);
  g_signal_connect(window->view, "context-menu", G_CALLBACK(OnContextMenu), window);
  g_signal_connect(window->view, "load-failed", G_CALLBACK(OnLoadFailed), window);
  g_signal_connect(window->view, "load-changed", G_CALLBACK(OnLoadChanged), window);
  // The window is registered only after every signal is connected.
  engine.AddWindow(window);
  return window;
}

// Only SET_STATE is handled; the result is 1 when done and 0 for an unknown window, command or
// state.
int ExecWindow(HWINDOW window, std::uint32_t command, std::uintptr_t state) {
  if (!Engine::Instance().HasWindow(window) || command != SCITER_WINDOW_SET_STATE) return 0;
  GtkWindow* gtk_window = GTK_WINDOW(window->gtk_window);
  switch (state) {
    case SCITER_WINDOW_STATE_SHOWN:
      // While the document is awaited, "shown" is only recorded, and PageReady performs it.
      if (window->awaiting_page) {
        window->show_when_ready = true;
      } else {
        Show(window);
      }
      return 1;
    // Minimize and maximize show the window at once, even while awaiting_page is set.
    case SCITER_WINDOW_STATE_MINIMIZED:
      gtk_widget_show_all(window->gtk_window);
      gtk_window_iconify(gtk_window);
      return 1;
    case SCITER_WINDOW_STATE_MAXIMIZED:
      gtk_widget_show_all(window->gtk_window);
      gtk_window_maximize(gtk_window);
      return 1;
    case SCITER_WINDOW_STATE_HIDDEN:
      // This cancels a deferred show. Restoring the shape and clearing unrevealed lets a later
      // show start a new unseen showing, and it makes any old timer find nothing to reveal.
      window->show_when_ready = false;
      gtk_widget_hide(window->gtk_window);
      // Shown again later, it waits for its page again.
      if (window->unrevealed) SetSeen(window, true);
      window->unrevealed = false;
      return 1;
    case SCITER_WINDOW_STATE_CLOSED:
      CloseWindow(window);
      return 1;
    default:
      return 0;
  }
}

// The old Page is detached so its queued calls and waiting request are dropped. Only a window that
// is not yet visible waits for its document; a visible one simply navigates.
int LoadUrl(HWINDOW window, const std::u16string& url) {
  if (!Engine::Instance().HasWindow(window)) return 0;
  if (window->page) window->page->Detach();
  window->page = std::make_shared<Page>(window);
  window->expected_url = Utf16ToUtf8(url);
  // A window not yet shown waits for its document (see EngineWindow::awaiting_page).
  window->awaiting_page = !gtk_widget_get_visible(window->gtk_window);
  webkit_web_view_load_uri(window->view, window->expected_url.c_str());
  return 1;
}

int SetTitle(HWINDOW window, const std::u16string& title) {
  if (!Engine::Instance().HasWindow(window)) return 0;
  gtk_window_set_title(GTK_WINDOW(window->gtk_window), Utf16ToUtf8(title).c_str());
  return 1;
}

// kind indexes the two icon slots. A failed decode returns 0 and keeps the old icon.
int SetIcon(HWINDOW window, std::uint32_t kind, const std::uint8_t* png, std::uint32_t size) {
  if (!Engine::Instance().HasWindow(window) || kind > ENGINE_ICON_BIG || !png || !size) return 0;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  const bool loaded = gdk_pixbuf_loader_write(loader, png, size, nullptr) && gdk_pixbuf_loader_close(loader, nullptr);
  // The loader owns the pixbuf, so the window takes its own reference before the loader is
  // released.
  GdkPixbuf* icon = loaded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (icon) {
    if (window->icons[kind]) g_object_unref(window->icons[kind]);
    window->icons[kind] = GDK_PIXBUF(g_object_ref(icon));
    ApplyIcons(window);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return icon ? 1 : 0;
}

// The closing flag stops re-entry when the delegate's close handler closes the window again. The
// delegate cannot veto the close.
void CloseWindow(EngineWindow* window) {
  if (!Engine::Instance().HasWindow(window) || window->closing) return;
  window->closing = true;
  SendMessage(window, WM_ENGINE_CLOSE);
  DestroyWindow(window);
}

// Children are destroyed first and recursively; ChildWindows returns a copy, so their removal does
// not disturb the loop.
void DestroyWindow(EngineWindow* window) {
  auto& engine = Engine::Instance();
  if (!engine.HasWindow(window)) return;
  // The windows it opened end with it.
  for (EngineWindow* child : ChildWindows(window)) DestroyWindow(child);
  const bool main = (window->flags & SW_MAIN) != 0;
  engine.RemoveWindow(window, main);
  if (window->page) window->page->Detach();
  window->page.reset();
  g_object_set_data(G_OBJECT(window->view), "engine-window", nullptr);
  // Signal handlers are disconnected before the widget is destroyed, so no callback reaches the
  // window after it is deleted.
  g_signal_handlers_disconnect_by_data(window->view, window);
  g_signal_handlers_disconnect_by_data(window->gtk_window, window);
  gtk_widget_destroy(window->gtk_window);
  for (GdkPixbuf* icon : window->icons)
    if (icon) g_object_unref(icon);
  SendMessage(window, WM_ENGINE_DESTROY);
  // The opener learns the value the window closed with (no argument: closed otherwise), and the
  // window it was opened over is the top one again.
  if (auto opener = window->opener.lock(); opener && window->on_closed) {
    opener->Invoke(window->on_closed, std::move(window->close_value));
    window->close_value.clear();
  }
  ClearValues(window->close_value);
  EngineWindow* parent = window->parent;
  // The parent is raised only if it is still registered and visible.
  if (parent && engine.HasWindow(parent) && gtk_widget_get_visible(parent->gtk_window))
    gtk_window_present(GTK_WINDOW(parent->gtk_window));
  delete window;
}

// Acts once per waiting period, and shows the window only if "shown" arrived in the meantime.
void PageReady(EngineWindow* window) {
  if (!Engine::Instance().HasWindow(window) || !window->awaiting_page) return;
  window->awaiting_page = false;
  if (window->show_when_ready) Show(window);
  window->show_when_ready = false;
}

// The page showing its window ends any deferred show. The unseen path needs a place, a window not
// already unseen and not visible, and a first mapping. The timer owns its Showing, which the
// destroy notify frees. The result is true when the page must still request "reveal".
bool ShowForPage(EngineWindow* window) {
  window->awaiting_page = false;
  window->show_when_ready = false;
  const bool first = !gtk_widget_get_realized(window->gtk_window) || !gtk_widget_get_mapped(window->gtk_window);
  if (first && window->place && !window->unrevealed && !gtk_widget_get_visible(window->gtk_window)) {
    // In its place but unseen, so that the person's first frame of it is the page.
    window->unrevealed = true;
    ++window->showing;
    SetSeen(window, false);
    // A page that never draws (or never says so) is not kept out of sight.
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, kLongestReveal,
        [](gpointer data) -> gboolean {
          if (EngineWindow* late = static_cast<Showing*>(data)->Unseen()) {
            Engine::Instance().Output(OT_DOM, OS_WARNING, "the page did not say it was drawn: shown as it is");
            Reveal(late);
          }
          return G_SOURCE_REMOVE;
        },
        new Showing{window->serial, window->showing}, [](gpointer data) { delete static_cast<Showing*>(data); });
  }
  Show(window);
  return window->unrevealed;
}

// Does nothing unless the window is unseen; otherwise it restores the shape and raises the window.
void Reveal(EngineWindow* window) {
  if (!window->unrevealed) return;
  window->unrevealed = false;
  SetSeen(window, true);
  gtk_window_present(GTK_WINDOW(window->gtk_window));
}

// Children come in the order the engine's Windows() lists them.
std::vector<EngineWindow*> ChildWindows(EngineWindow* window) {
  std::vector<EngineWindow*> children;
  for (EngineWindow* other : Engine::Instance().Windows())
    if (other->parent == window) children.push_back(other);
  return children;
}

// Gives null for a null view or for a view whose window has been destroyed, because DestroyWindow
// clears the data.
EngineWindow* WindowOfView(WebKitWebView* view) {
  return view ? static_cast<EngineWindow*>(g_object_get_data(G_OBJECT(view), "engine-window")) : nullptr;
}

}  // namespace page_engine
