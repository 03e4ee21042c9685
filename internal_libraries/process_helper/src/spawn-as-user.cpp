/*
 * Runs a shell verb through the desktop shell's own dispatch object. Start launches a detached
 * worker that calls RunTask. RunTask enters a multithreaded apartment, reaches the desktop's
 * active shell view through GetDesktopShellView, gets IShellDispatch2 from the view's background
 * and calls ShellExecute. The Answer comes back through a shared promise, and Start waits on its
 * future up to the limit. Step failures travel as StepFailure with their HRESULT, so that an
 * S_FALSE from the window search becomes kNoDesktop.
 */
#include "process_helper/spawn-as-user.h"

#include <fmt/format.h>

#include <cstdint>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "common_helpers/text.h"
#include "logging/logging.h"
#include "process_helper/com-initializer.h"
#include "winhost/errors.h"
#include "winhost/folders.h"

namespace ProcessHelper::Shell::SpawnAsUser {
namespace {

using winhost::ComPtr;
using winhost::HRESULT;
using Outcome = Answer::Outcome;

// The HRESULT's text from the system error category, for log lines and exception messages.
std::string Message(HRESULT result) { return winhost::system_category().message(result); }

// A step of the way to the desktop shell that failed, with the step's own answer.
struct StepFailure : std::runtime_error {
  StepFailure(const char* step, HRESULT step_result)
      : std::runtime_error(fmt::format("{}. result={}", step, Message(step_result))), result(step_result) {}
  HRESULT result;
};

// StepFailure and any other std::exception raised inside become an Answer; only exceptions outside
// std::exception leave, for Start's worker to forward.
Answer RunTask(const CreationOptions& options) {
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
    // The view and its background are released once the dual view is held, because nothing later
    // needs them.
    background.Reset();
    view.Reset();

    ComPtr<winhost::IDispatch> application;
    result = folder_view->get_Application(application.Put());
    if (winhost::FAILED(result)) {
      LOG_ERROR("IShellFolderViewDual::get_Application has failed. result={}. message={}", result, Message(result));
      return {Outcome::kFailed, result};
    }
    ComPtr<winhost::IShellDispatch2> shell;
    // The null check covers an As that reports success without yielding the interface.
    if (winhost::FAILED(application.As(shell)) || !shell) {
      LOG_ERROR("Failed to query IShellDispatch2 interface.");
      return {Outcome::kFailed, winhost::E_NOINTERFACE};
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
    // Only exactly S_OK counts as started; another success code such as S_FALSE is reported as
    // kFailed with that code.
    return {result == winhost::S_OK ? Outcome::kStarted : Outcome::kFailed, result};
  } catch (const StepFailure& e) {
    LOG_ERROR("failed to execute. error={}", e.what());
    // An S_FALSE here can only come from FindWindowSW finding no desktop window, because every
    // other step throws only on a failing result.
    return {e.result == winhost::S_FALSE ? Outcome::kNoDesktop : Outcome::kFailed, e.result};
  } catch (const std::exception& e) {
    LOG_ERROR("failed to execute. error={}", e.what());
    return {Outcome::kFailed, winhost::E_UNEXPECTED};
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
  // S_FALSE is a success code, so it is tested before FAILED, which would let it through.
  if (result == winhost::S_FALSE) throw StepFailure("IShellWindow::FindWindowSW couldn't find SWC_DESKTOP.", result);
  if (winhost::FAILED(result)) throw StepFailure("IShellWindow::FindWindowSW has failed.", result);

  ComPtr<winhost::IServiceProvider> provider;
  if (winhost::FAILED(desktop.As(provider)) || !provider) {
    // A plain runtime_error, so RunTask reports it as kFailed with E_UNEXPECTED.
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

Answer Start(const CreationOptions& options, std::chrono::milliseconds limit) {
  LOG_DEBUG("execute. what={}. param={}", WStringToString(options.what), WStringToString(options.parameters));
  // The COM work runs in the multithreaded apartment of a thread of its own, whatever the
  // caller's apartment. The worker owns its copy of the options and shares only the promise, so
  // that a worker the shell holds past the limit can be left behind: nothing waits for it, not
  // even the end of the process (a future of std::async would).
  auto promise = std::make_shared<std::promise<Answer>>();
  auto answer = promise->get_future();
  std::thread([promise, options] {
    try {
      promise->set_value(RunTask(options));
    } catch (...) {
      // An exception outside std::exception that escapes RunTask, such as winhost::ComException,
      // is stored here and rethrown by get in the caller.
      promise->set_exception(std::current_exception());
    }
  }).detach();
  // Past the limit the future is simply dropped, and a late set_value lands on a promise that
  // nobody reads.
  if (answer.wait_for(limit) != std::future_status::ready) {
    LOG_ERROR("the desktop shell did not answer in time, not waited for any longer. limit_ms={}. what={}",
              limit.count(), WStringToString(options.what));
    return {Outcome::kNoAnswer, winhost::HRESULT_FROM_WIN32(winhost::ERROR_TIMEOUT)};
  }
  return answer.get();
}

bool Execute(const CreationOptions& options) { return Start(options).outcome == Outcome::kStarted; }

// Each outcome except kFailed has a fixed sentence; kFailed prints the HRESULT as eight hex
// digits, so a result of -2147467259 shows as 0x80004005, followed by its system text.
std::string Describe(const Answer& answer) {
  switch (answer.outcome) {
    case Outcome::kStarted:
      return "started";
    case Outcome::kNoDesktop:
      return "no desktop shell found (no one signed in at the desktop, an unattended run)";
    case Outcome::kNoAnswer:
      return "the desktop shell did not answer in time";
    case Outcome::kFailed:
      break;
  }
  return fmt::format("the desktop shell did not start it. result=0x{:08X}. message={}",
                     static_cast<std::uint32_t>(answer.result), Message(answer.result));
}

}  // namespace ProcessHelper::Shell::SpawnAsUser
