#pragma once
// An engine window with its host behaviour: pages under "this://app/" come from the
// process-wide page archive. The engine holds one reference while the window exists.
#include <atomic>
#include <cstdint>
#include <span>

#include "page-engine/engine-api.h"

namespace sciter {

// The process-wide page archive.
class archive {
 public:
  static archive& instance();
  // Closes an archive that is open, then opens the bytes (which must outlive the archive).
  bool open(const std::uint8_t* data, std::uint32_t size);
  void close();
  // The item's bytes; empty when there is no archive or no such item.
  std::span<const std::uint8_t> get(const char16_t* path) const;

 private:
  HSARCHIVE handle_ = nullptr;
};

class event_handler {
 public:
  virtual ~event_handler() = default;
  // Subscribes to every event group of the window's elements.
  bool attach(HWINDOW hwnd);

 protected:
  virtual bool handle_event(std::uint32_t, void*) { return false; }

 private:
  static int element_proc(void* tag, void* element, std::uint32_t group, void* params);
};

template <class T>
class host {
 public:
  // Installs the host callback for the window.
  void setup_callback(HWINDOW hwnd) { api_setup_callback(hwnd, &host::callback, static_cast<T*>(this)); }

 protected:
  // Answers "this://app/<path>" from the page archive; anything else is left to the engine.
  std::uint32_t on_load_data(SCN_LOAD_DATA* notification) { return load_from_archive(notification); }

 private:
  static std::uint32_t callback(SCITER_CALLBACK_NOTIFICATION* notification, void* param) {
    if (notification->code == SC_LOAD_DATA)
      return static_cast<T*>(param)->on_load_data(reinterpret_cast<SCN_LOAD_DATA*>(notification));
    return 0;
  }
  static void api_setup_callback(HWINDOW hwnd, SciterHostCallback* callback, void* param);
  static std::uint32_t load_from_archive(SCN_LOAD_DATA* notification);
};

class window : public event_handler, public host<window> {
 public:
  // Creates the engine window; get_hwnd() is null when the engine refused.
  explicit window(std::uint32_t flags, const ENGINE_RECT* frame = nullptr);
  ~window() override;
  window(const window&) = delete;
  window& operator=(const window&) = delete;

  HWINDOW get_hwnd() const { return hwnd_; }
  bool load_file(const char16_t* url);
  bool set_state(std::uint32_t state);

  long add_ref() { return ++references_; }
  long release();

 protected:
  // Every message of the window; the last chance to act before the engine's own handling.
  virtual std::intptr_t on_message(HWINDOW hwnd, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam,
                                   int* handled);

 private:
  static std::intptr_t delegate(HWINDOW hwnd, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam,
                                void* param, int* handled);

  HWINDOW hwnd_ = nullptr;
  bool callbacks_installed_ = false;
  bool detached_ = false;
  std::atomic<long> references_{0};
};

}  // namespace sciter
