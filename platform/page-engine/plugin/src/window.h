#pragma once
// An engine window: a GTK window holding one web view, its delegate and host callback, and the
// page currently loaded in it.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "page-engine-values/values.h"
#include "page-engine/engine-api.h"

namespace page_engine {

// One loaded document. Page functions handed to native code belong to it; calls to them are
// carried to the engine thread and dropped once the document or its window is gone.
//
// The calls reach the document as the answer to its waiting event request (a long poll on
// this://app/__events), in order, in batches: no script is evaluated from this process.
class Page final : public FunctionTarget, public std::enable_shared_from_this<Page> {
 public:
  explicit Page(EngineWindow* window) : window_(window) {}
  ~Page() override;
  // Any thread.
  void Invoke(std::uint64_t function_id, std::vector<VALUE> arguments) override;
  // Engine thread only.
  EngineWindow* Window() const { return window_; }
  // The document asks for its next calls; answered now when some wait, else when they come.
  void WaitForCalls(WebKitURISchemeRequest* request);
  // The document is gone: a waiting request is answered empty, later calls are dropped.
  void Detach();

 private:
  void CallInPage(std::uint64_t function_id, const std::vector<VALUE>& arguments);
  void AnswerWaitingRequest();

  EngineWindow* window_;
  std::string pending_calls_;  // JSON array elements, comma-separated
  WebKitURISchemeRequest* waiting_request_ = nullptr;
};

}  // namespace page_engine

struct EngineWindow {
  std::uint64_t serial = 0;  // never used twice: calls that run later find the window by it
  std::uint32_t flags = 0;
  GtkWidget* gtk_window = nullptr;
  WebKitWebView* view = nullptr;
  SciterWindowDelegate* delegate = nullptr;
  void* delegate_param = nullptr;
  SciterHostCallback* host_callback = nullptr;
  void* host_param = nullptr;
  ElementEventProc* event_handler = nullptr;
  void* event_tag = nullptr;
  std::shared_ptr<page_engine::Page> page;
  // What SciterDataReady handed over for the request being answered.
  std::u16string pending_uri;
  std::optional<std::vector<std::uint8_t>> pending_data;
  GdkPixbuf* icons[2] = {nullptr, nullptr};
  bool closing = false;
  // Until its document asks for a state (or has loaded), a window is not mapped: the program's
  // "shown" waits for the page to have placed the window, so no blank frame is ever seen.
  bool awaiting_page = false;
  bool show_when_ready = false;
  // Where the page placed the window. Shown by its page the first time, the window is mapped
  // there with an empty shape (nothing of it seen, nothing to click) until the page has drawn
  // itself (Reveal): a window manager keeps a window on the screen, so it cannot wait off it.
  std::optional<std::pair<int, int>> place;
  bool unrevealed = false;
  // Counts the unseen showings, so a fallback timer left from an earlier one reveals nothing.
  std::uint64_t showing = 0;
  // A window opened by a page is shown by that page once it has built its content, not when its
  // document has loaded.
  bool shown_by_its_page = false;
  // False: the person cannot close it (the window manager's close and keys do nothing).
  bool closable = true;
  // The one navigation allowed: the document LoadUrl asked for.
  std::string expected_url;
  // Where windows opened from this one find the shared page files.
  std::string root_path;
  // Windows opened by a page: the window that opened it, what the opener gave it, and the
  // opener's function that learns the value it closed with (nothing when closed otherwise).
  EngineWindow* parent = nullptr;
  std::string parameters = "null";
  std::weak_ptr<page_engine::Page> opener;
  std::uint64_t on_closed = 0;
  std::vector<VALUE> close_value;  // empty, or the one value
};

namespace page_engine {

HWINDOW CreateEngineWindow(std::uint32_t flags, const ENGINE_RECT* frame, SciterWindowDelegate* delegate,
                           void* delegate_param, HWINDOW parent);
int ExecWindow(HWINDOW window, std::uint32_t command, std::uintptr_t p1);
int LoadUrl(HWINDOW window, const std::u16string& url);
int SetTitle(HWINDOW window, const std::u16string& title);
int SetIcon(HWINDOW window, std::uint32_t kind, const std::uint8_t* png, std::uint32_t size);
// WM_CLOSE to the delegate, then the window is destroyed (no veto).
void CloseWindow(EngineWindow* window);
// Destroys without asking (engine shut-down).
void DestroyWindow(EngineWindow* window);
EngineWindow* WindowOfView(WebKitWebView* view);
// The window's page may show it now: maps it when the program or the page asked for that.
void PageReady(EngineWindow* window);
// Shows the window for its page: the first time unseen when the page has placed it, and true
// then (the page calls Reveal once it has drawn itself).
bool ShowForPage(EngineWindow* window);
void Reveal(EngineWindow* window);
// Windows opened from `window`, newest last.
std::vector<EngineWindow*> ChildWindows(EngineWindow* window);

}  // namespace page_engine
