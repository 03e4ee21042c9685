#pragma once
// Starting other programs, waiting for them, and finding running ones by executable name.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ProcessHelper::Process {

// One process start.
struct CreateOptions {
  std::filesystem::path path;      // executable; may be empty
  std::wstring arguments;          // after the executable, as they are; may be empty
  std::int32_t wait_mode = 0;      // 0: return at once; 1: wait for the process; 2: for it and all it starts
  std::uint32_t creation_flags = 0;  // handed to the system unchanged (wait mode 2 adds CREATE_SUSPENDED)
  std::int32_t show_command = -1;  // window show command; negative: not set
  // Wait modes 1 and 2 wait at most this long: another program may never end. Past it Create
  // throws and leaves the program running.
  std::chrono::milliseconds wait_limit = std::chrono::seconds(30);
};

// The start failed because the program needs elevation.
struct permission_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Called for each running process: executable name, process id, parent id, entry flags.
// Returning false ends the enumeration.
using ProcessEntryCallback =
    std::function<bool(const std::wstring& name, std::uint32_t process_id, std::uint32_t parent_id, std::int32_t flags)>;

// Starts the process; its exit code for wait modes 1 and 2, 0 for wait mode 0. Throws
// std::runtime_error when it cannot be started or does not end within `wait_limit`.
std::uint32_t Create(const CreateOptions& options);

// Ids of the processes whose executable name equals `name` exactly (case matters).
std::vector<std::int32_t> GetProcesIDsByName(const std::wstring& name);

void EnumerateProcesses(const ProcessEntryCallback& callback);

// Opens the process with the termination right alone and ends it with `exit_code`. False when it
// cannot be opened or the termination fails.
bool Terminate(std::uint32_t process_id, std::uint32_t exit_code);

// Full path of the running program's executable.
std::filesystem::path GetCurrentExecutablePath();

}  // namespace ProcessHelper::Process
