/*
 * Builds the main engine window with title bar, resizing, controls and debug enabled. The
 * constructor registers the script objects, sets the icon and title, loads the pages from the
 * packed archive, and shows the window unless the run is minimized. When the engine sends its
 * close message, the script objects are unregistered.
 */
#include "main-window.h"

#include <stdexcept>

#include "brand/names.h"
#include "installer-kernel/kernel-holder.h"
#include "logging/logging.h"
#include "page-archive.h"
#include "sciter/api.h"
#include "sciter/value.h"
#include "winhost/errors.h"
#include "window-icon.h"

namespace {
constexpr std::uint32_t kMainWindowFlags = SW_TITLEBAR | SW_RESIZEABLE | SW_CONTROLS | SW_MAIN | SW_ENABLE_DEBUG;
}

MainWindow::MainWindow() : sciter::window(kMainWindowFlags) {
  // Without a window nothing could end the message loop.
  if (!get_hwnd()) throw std::runtime_error("failed to create main window");
  LOG_DEBUG("");
  // The globals are registered before the page loads, so they already exist when its scripts run.
  assets_holder_ = std::make_unique<AssetsHolder>();
  SetIcon();
  SetWindowTitle();
  LoadHtml();
  // A minimized run leaves the window hidden.
  if (!KernelHolder::Instance()->GetCmd()->IsMinimized()) set_state(SCITER_WINDOW_STATE_SHOWN);
}

void MainWindow::SetIcon() {
  LOG_DEBUG("");
  const auto icon = LoadProgramIcon();
  if (icon.empty()) {
    LOG_ERROR("failed to load icon. error={}", winhost::GetLastError());
    return;
  }
  SendSetIcon(get_hwnd(), icon);
}

void MainWindow::SetWindowTitle() {
  LOG_DEBUG("");
  const std::u16string title = sciter::to_utf16(GetProductName() + L" Installer");
  if (!sciter::api()->SciterSetWindowTitle(get_hwnd(), title.c_str()))
    LOG_ERROR("failed to set window title. error={}", winhost::GetLastError());
}

void MainWindow::LoadHtml() {
  LOG_DEBUG("");
  const auto pages = GetPageArchive();
  sciter::archive::instance().open(pages.data(), static_cast<std::uint32_t>(pages.size()));
  load_file(u"this://app/index.html");
}

std::intptr_t MainWindow::on_message(HWINDOW, std::uint32_t message, std::uintptr_t, std::intptr_t, int*) {
  if (message == WM_ENGINE_CLOSE) {
    LOG_DEBUG("close window request");
    // Releasing here, while the window and engine are still up, unregisters the globals before the
    // window goes away.
    assets_holder_.reset();
  }
  return 0;
}
