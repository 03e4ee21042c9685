#pragma once
// The process's console window.
#include "winhost/types.h"

namespace winhost {

// Gives the process a console window; nothing is shown on this host. FALSE + the code of
// fault "AllocConsole".
BOOL AllocConsole();

}  // namespace winhost
