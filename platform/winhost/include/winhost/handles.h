#pragma once
// The host's handle table: opaque HANDLE values for objects of any facility.
#include <memory>

#include "winhost/types.h"

namespace winhost {

class HandleObject {
 public:
  virtual ~HandleObject() = default;
};

// Registers an object and returns its new handle (never null, never INVALID_HANDLE_VALUE).
HANDLE RegisterHandle(std::shared_ptr<HandleObject> object);
std::shared_ptr<HandleObject> LookupHandle(HANDLE handle);

template <typename T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}

// Drops the handle; the object goes with its last reference. FALSE + 6 for an unknown handle.
BOOL CloseHandle(HANDLE handle);

}  // namespace winhost
