/*
 * Registers every host COM class once per process, through call_once, before any class lookup.
 */
#include "com-classes.h"

#include <mutex>

namespace winhost {

void RegisterHostComClasses() {
  static std::once_flag registered;
  std::call_once(registered, [] {
    RegisterShellLinkClass();
    RegisterShellWindowsClass();
    RegisterTaskSchedulerClass();
    RegisterWmiClasses();
  });
}

}  // namespace winhost
