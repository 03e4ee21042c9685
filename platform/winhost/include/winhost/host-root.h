#pragma once
// The host root: the one folder that holds the whole state of the simulated machine.
#include <cstdint>
#include <filesystem>

namespace winhost {

// Name of the environment variable that names the host root.
inline constexpr const char* kRootVariable = "WINHOST_ROOT";

// The host root of this process; created with the default machine profile on first use.
// Throws std::runtime_error when WINHOST_ROOT is not set.
std::filesystem::path HostRoot();
// A number that changes whenever this process's root does: what a process keeps of its root is
// checked against it, a call per entry need not copy the root's path.
std::uint64_t HostRootGeneration();

// Creates the folder tree and the database of a root (idempotent) with the default profile:
// Windows 10 build 19045 64-bit, computer "PC1", user "bob" signed in to session 1 and running
// the process, LCID 0x0409, code page 1252, and fixed hardware identifiers (see wmi.h).
void InitHostRoot(const std::filesystem::path& root);

// True for a folder that InitHostRoot (or a process's first use) has set up as a root; waits
// while another process is setting it up.
bool IsHostRoot(const std::filesystem::path& root);

// Points this process at another root (tests); also sets WINHOST_ROOT for children.
void UseHostRoot(const std::filesystem::path& root);

}  // namespace winhost
