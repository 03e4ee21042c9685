#pragma once
// The interactive run's one window: the five script objects registered before the entry page
// loads, the program's icon and title, shown unless the run is minimized. Asked to close, it
// lets go of the script objects; the engine then destroys it and the message loop ends.
#include <memory>

#include "assets-holder.h"
#include "sciter/window.h"

class MainWindow : public sciter::window {
 public:
  // Throws std::runtime_error "failed to create main window" when the engine gives no window.
  MainWindow();

  void SetIcon();
  void SetWindowTitle();
  void LoadHtml();

 protected:
  std::intptr_t on_message(HWINDOW hwnd, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam,
                           int* handled) override;

 private:
  std::unique_ptr<AssetsHolder> assets_holder_;
};
