#include "process_helper/spawn-as-user.h"

#include <fmt/format.h>

#include <future>
#include <stdexcept>
#include <string>

#include "common_helpers/text.h"
#include "logging/logging.h"
#include "process_helper/com-initializer.h"
#include "winhost/errors.h"
#include "winhost/folders.h"

namespace ProcessHelper::Shell::SpawnAsUser {
namespace {

using winhost::ComPtr;
using winhost::HRESULT;

std::string Message(HRESULT result) { return winhost::system_category().message(result); }

std::runtime_error StepFailure(const char* step, HRESULT result) {
  return std::runtime_error(fmt::format("{}. result={}", step, Message(result)));
}

HRESULT RunTask(const CreationOptions& options) {
  try {
    ComInitializer com(winhost::COINIT_MULTITHREADED);
    ComPtr<winhost::IShellView> view;
    GetDesktopShellView(view);

    ComPtr<winhost::IDispatch> background;
    HRESULT result = view->GetItemObject(winhost::SVGIO_BACKGROUND, winhost::IDispatch::kIid, background.PutVoid());
    if (winhost::FAILED(result)) throw StepFailure("IShellView::GetItemObject has failed.", result);
    ComPtr<winhost::IShellFolderViewDual> folder_view;
    result = background.As(folder_view);
    if (winhost::FAILED(result)) throw StepFailure("QueryInterface has failed.", result);
    background.Reset();
    view.Reset();

    ComPtr<winhost::IDispatch> application;
    result = folder_view->get_Application(application.Put());
    if (winhost::FAILED(result)) {
      LOG_ERROR("IShellFolderViewDual::get_Application has failed. result={}. message={}", result, Message(result));
      return result;
    }
    ComPtr<winhost::IShellDispatch2> shell;
    if (winhost::FAILED(application.As(shell)) || !shell) {
      LOG_ERROR("Failed to query IShellDispatch2 interface.");
      return winhost::E_NOINTERFACE;
    }

    // Allocation failures throw winhost::ComException, which is no std::exception: it leaves
    // the task and reaches the caller.
    winhost::ComBstr file(options.what);
    winhost::ComVariant arguments(options.parameters);
    winhost::ComVariant directory(options.directory);
    winhost::ComVariant operation(to_wstring(options.action));
    winhost::ComVariant show(static_cast<winhost::LONG>(options.show));
    result = shell->ShellExecute(file.Get(), arguments.Get(), directory.Get(), operation.Get(), show.Get());
    if (winhost::FAILED(result)) {
      LOG_ERROR("IShellDispatch2::ShellExecute has failed. reuslt={}. message={}", result, Message(result));
    } else {
      LOG_DEBUG("ShellExecute succeeded. HRESULT={}", result);
    }
    return result;
  } catch (const std::exception& e) {
    LOG_ERROR("failed to execute. error={}", e.what());
    return winhost::E_UNEXPECTED;
  }
}

}  // namespace

void GetDesktopShellView(ComPtr<winhost::IShellView>& view) {
  ComPtr<winhost::IShellWindows> windows;
  HRESULT result = winhost::CoCreateInstance(winhost::CLSID_ShellWindows, nullptr, winhost::CLSCTX_ALL,
                                             winhost::IShellWindows::kIid, windows.PutVoid());
  if (winhost::FAILED(result)) throw StepFailure("IShellWindows::CoCreateInstance has failed.", result);

  winhost::VARIANT location;
  location.vt = winhost::VT_I4;
  location.lVal = winhost::CSIDL_DESKTOP;
  winhost::VARIANT root;
  winhost::LONG window = 0;
  ComPtr<winhost::IDispatch> desktop;
  result = windows->FindWindowSW(&location, &root, winhost::SWC_DESKTOP, &window, winhost::SWFO_NEEDDISPATCH,
                                 desktop.Put());
  if (result == winhost::S_FALSE) throw StepFailure("IShellWindow::FindWindowSW couldn't find SWC_DESKTOP.", result);
  if (winhost::FAILED(result)) throw StepFailure("IShellWindow::FindWindowSW has failed.", result);

  ComPtr<winhost::IServiceProvider> provider;
  if (winhost::FAILED(desktop.As(provider)) || !provider) {
    throw std::runtime_error("CComQIPtr<IServiceProvider> has failed.");
  }
  ComPtr<winhost::IShellBrowser> browser;
  result = provider->QueryService(winhost::SID_STopLevelBrowser, winhost::IShellBrowser::kIid, browser.PutVoid());
  if (winhost::FAILED(result)) throw StepFailure("IServiceProvider::QueryService has failed.", result);
  ComPtr<winhost::IShellView> active;
  result = browser->QueryActiveShellView(active.Put());
  if (winhost::FAILED(result)) throw StepFailure("IShellBrowser::QueryActiveShellView has failed.", result);
  result = active.As(view);
  if (winhost::FAILED(result)) throw StepFailure("IShellView::QueryInterface has failed.", result);
}

bool Execute(const CreationOptions& options) {
  LOG_DEBUG("execute. what={}. param={}", WStringToString(options.what), WStringToString(options.parameters));
  // The COM work runs in the multithreaded apartment of a thread of its own, whatever the
  // caller's apartment.
  auto task = std::async(std::launch::async, [options] { return RunTask(options); });
  return task.get() == winhost::S_OK;
}

}  // namespace ProcessHelper::Shell::SpawnAsUser
