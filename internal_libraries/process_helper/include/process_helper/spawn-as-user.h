#pragma once
// Shell execution by the signed-in desktop user's shell, so that what it opens runs as that
// user and not elevated like this program.
#include "process_helper/shell.h"
#include "winhost/com.h"
#include "winhost/shell-windows.h"

namespace ProcessHelper::Shell::SpawnAsUser {

// Runs the options' verb through the desktop shell on a worker thread and waits for it; true
// when the shell's ShellExecute answered S_OK. `wait` is not used. Failures of the chain are
// logged and give false; only a string that cannot be allocated (winhost::ComException) and a
// task that cannot be started throw.
bool Execute(const CreationOptions& options);

// The active shell view of the desktop window; throws std::runtime_error on any failure.
void GetDesktopShellView(winhost::ComPtr<winhost::IShellView>& view);

}  // namespace ProcessHelper::Shell::SpawnAsUser
