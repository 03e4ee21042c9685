#pragma once
// The COM classes of the host. Each facility registers its own class (and interface names) in a
// function of its file; RegisterHostComClasses calls them all, once, from CoCreateInstance. So a
// program that creates a class links the file that makes it, whatever else it references:
// registration from a static object was dropped by the linker from programs that did not.
// A new class adds its function here.

namespace winhost {

void RegisterHostComClasses();

void RegisterShellLinkClass();
void RegisterShellWindowsClass();
void RegisterTaskSchedulerClass();
void RegisterWmiClasses();

}  // namespace winhost
