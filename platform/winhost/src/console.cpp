/*
 * AllocConsole succeeds unless a test fault sets its error code and makes it return FALSE.
 */
#include "winhost/console.h"

#include "winhost/errors.h"
#include "winhost/faults.h"

namespace winhost {

BOOL AllocConsole() {
  if (auto fault = TakeFault("AllocConsole")) {
    SetLastError(static_cast<DWORD>(*fault));
    return FALSE;
  }
  return TRUE;
}

}  // namespace winhost
