#pragma once
// Named mutexes: a mark that exists while any handle to it is open, in any process of the host.
#include <string>

#include "winhost/types.h"

namespace winhost {

// Opens or creates the named mutex. Returns a handle; last error 183 when it already existed
// (some handle to it, of this or another process, was still open). Null with the last error on
// failure (fault "CreateMutexW"). Ownership is not kept: callers only ask whether it exists.
// Names without a "Global\" prefix belong to the process session.
HANDLE CreateMutexW(void* security_attributes, BOOL initial_owner, const std::wstring& name);

}  // namespace winhost
