#pragma once
// Shell execution by the signed-in desktop user's shell, so that what it opens runs as that
// user and not elevated like this program.
#include <chrono>
#include <string>

#include "process_helper/shell.h"
#include "winhost/com.h"
#include "winhost/shell-windows.h"

namespace ProcessHelper::Shell::SpawnAsUser {

// How long a caller waits for the desktop shell: another process, which may never answer.
inline constexpr std::chrono::seconds kShellAnswerLimit{30};

// What the desktop shell made of a request.
struct Answer {
  enum class Outcome {
    kStarted,    // ShellExecute answered S_OK
    kFailed,     // the shell or the way to it answered `result`
    kNoDesktop,  // no desktop window: nobody signed in at the desktop
    kNoAnswer,   // nothing came back within the limit; the request may still be carried out
  };
  Outcome outcome = Outcome::kFailed;
  winhost::HRESULT result = winhost::E_UNEXPECTED;  // the shell's or the failing step's HRESULT
};

// Runs the options' verb through the desktop shell on a worker thread of its own and waits for
// it at most `limit`. A worker still held by the shell then is left to end by itself: it holds
// nothing of the caller's, and the process may end while it waits. `wait` is not used.
// Failures of the chain are logged; only a string that cannot be allocated
// (winhost::ComException) and a worker that cannot be started throw.
Answer Start(const CreationOptions& options, std::chrono::milliseconds limit = kShellAnswerLimit);

// Start with the usual limit: true when the shell's ShellExecute answered S_OK.
bool Execute(const CreationOptions& options);

// The answer in words for a log line: the shell's HRESULT and its text, or what stood instead.
std::string Describe(const Answer& answer);

// The active shell view of the desktop window; throws std::runtime_error on any failure.
void GetDesktopShellView(winhost::ComPtr<winhost::IShellView>& view);

}  // namespace ProcessHelper::Shell::SpawnAsUser
