#pragma once
// What GetProcAddress needs of the loaded libraries.
#include <optional>

#include "winhost/system-info.h"

namespace winhost {

// For a module LoadLibraryW gave: the exported function, or null with 127. None for any other
// module (a built-in one).
std::optional<FARPROC> FindLibraryExport(HMODULE module, const char* name);

}  // namespace winhost
