#pragma once
// Loading a program library at run time (the page engine's plugin): LoadLibraryW, FreeLibrary
// and GetProcAddress (declared in system-info.h) over dlopen, dlclose and dlsym.
#include "winhost/types.h"

namespace winhost {

// Loads the shared library at `path` (either separator) with every symbol bound at once and
// kept in memory until the process ends (RTLD_NOW | RTLD_NODELETE), so that code of the library
// still running on other threads never loses its text. Loading the same file again gives the
// same module and counts one more reference. Null with 126 when the file (or a library it needs)
// cannot be found, 193 when it is not a loadable library. Fault "LoadLibraryW", target the path.
HMODULE LoadLibraryW(const wchar_t* path);

// Drops one reference of a module LoadLibraryW gave. FALSE + 6 for any other handle.
BOOL FreeLibrary(HMODULE module);

}  // namespace winhost
