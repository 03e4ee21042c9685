#include "sciter/window.h"

#include <string_view>

#include "sciter/api.h"

namespace sciter {

archive& archive::instance() {
  static archive process_archive;
  return process_archive;
}

bool archive::open(const std::uint8_t* data, std::uint32_t size) {
  // Closes any earlier archive first, so reopening never leaks a handle.
  close();
  handle_ = api()->SciterOpenArchive(data, size);
  return handle_ != nullptr;
}

void archive::close() {
  if (handle_) api()->SciterCloseArchive(handle_);
  handle_ = nullptr;
}

std::span<const std::uint8_t> archive::get(const char16_t* path) const {
  const std::uint8_t* data = nullptr;
  std::uint32_t size = 0;
  // A missing archive or a failed look-up gives an empty span; the bytes are not copied here.
  if (!handle_ || !api()->SciterGetArchiveItem(handle_, path, &data, &size)) return {};
  return {data, size};
}

bool event_handler::attach(HWINDOW hwnd) {
  return api()->SciterWindowAttachEventHandler(hwnd, &event_handler::element_proc, this, HANDLE_ALL) != 0;
}

int event_handler::element_proc(void* tag, void*, std::uint32_t group, void* params) {
  // The tag is the event handler passed in attach; the element is not used, and 1 means handled.
  return static_cast<event_handler*>(tag)->handle_event(group, params) ? 1 : 0;
}

template <>
void host<window>::api_setup_callback(HWINDOW hwnd, SciterHostCallback* callback, void* param) {
  api()->SciterSetCallback(hwnd, callback, param);
}

template <>
std::uint32_t host<window>::load_from_archive(SCN_LOAD_DATA* notification) {
  static constexpr std::u16string_view kPrefix = u"this://app/";
  const std::u16string_view uri = notification->uri ? notification->uri : u"";
  // URIs outside the prefix are answered LOAD_OK with no data and are left to the engine.
  if (uri.substr(0, kPrefix.size()) != kPrefix) return LOAD_OK;
  std::u16string path(uri.substr(kPrefix.size()));
  if (path.rfind(u"//", 0) == 0) path.erase(0, 2);
  const auto item = archive::instance().get(path.c_str());
  // A missing item is answered LOAD_DISCARD.
  if (item.empty()) return LOAD_DISCARD;
  api()->SciterDataReady(notification->hwnd, notification->uri, item.data(), static_cast<std::uint32_t>(item.size()));
  return LOAD_OK;
}

window::window(std::uint32_t flags, const ENGINE_RECT* frame) {
  hwnd_ = api()->SciterCreateWindow(flags, frame, &window::delegate, this, nullptr);
  if (hwnd_) add_ref();  // the engine's reference, dropped when the window is destroyed
}

window::~window() {
  // Only reached with a live window when a derived constructor failed: the engine must forget
  // this object before it goes.
  if (hwnd_) {
    // Set before closing, so that messages sent during the close skip on_message and the release
    // in delegate.
    detached_ = true;
    HWINDOW hwnd = hwnd_;
    hwnd_ = nullptr;
    api()->SciterWindowExec(hwnd, SCITER_WINDOW_SET_STATE, SCITER_WINDOW_STATE_CLOSED, 0);
  }
}

bool window::load_file(const char16_t* url) {
  // Installed once, before the first load, so that the page's own archive requests already reach
  // the callback.
  if (!callbacks_installed_) {
    setup_callback(hwnd_);
    attach(hwnd_);
    callbacks_installed_ = true;
  }
  return api()->SciterLoadFile(hwnd_, url) != 0;
}

bool window::set_state(std::uint32_t state) {
  return api()->SciterWindowExec(hwnd_, SCITER_WINDOW_SET_STATE, state, 0) != 0;
}

long window::release() {
  const long left = --references_;
  // The window must come from new, and the caller must not touch it once this returns 0.
  if (left == 0) delete this;
  return left;
}

std::intptr_t window::on_message(HWINDOW, std::uint32_t, std::uintptr_t, std::intptr_t, int*) { return 0; }

std::intptr_t window::delegate(HWINDOW hwnd, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam,
                               void* param, int* handled) {
  auto* self = static_cast<window*>(param);
  // A window that is being destroyed ignores every message.
  if (self->detached_) return 0;
  const std::intptr_t result = self->on_message(hwnd, message, wparam, lparam, handled);
  // On destroy the handle is forgotten and the engine's reference is dropped. This may delete the
  // window, so `result` is read before.
  if (message == WM_ENGINE_DESTROY) {
    self->hwnd_ = nullptr;
    self->release();
  }
  return result;
}

}  // namespace sciter
