#pragma once
// Named mutexes: a mark that lives while a handle to it is open in some process.
#include <string>

#include "winhost/types.h"

namespace winhost {

// Opens or creates the named mutex. Returns a handle; last error 183 when it already existed
// (another handle holds it). Null with the last error on failure (fault "CreateMutexW").
// Names without a "Global\" prefix belong to the process session.
HANDLE CreateMutexW(void* security_attributes, BOOL initial_owner, const std::wstring& name);

}  // namespace winhost
