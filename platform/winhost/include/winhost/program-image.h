#pragma once
// Programs in the host's Windows form: a file that starts with "MZ", as every Windows program
// does, followed by the host's mark and the Linux program the host runs for it. Such a file is
// run from a memory copy of that program; the process still knows the file it was started from
// (GetModuleFileNameW) and is listed under the file's name.
#include <filesystem>

namespace winhost {

// Set by the host for a process started from a program image: the image's path.
inline constexpr const char* kProgramImageVariable = "WINHOST_PROGRAM_IMAGE";

// Writes the Linux executable `program` as a program image at `image`; throws std::runtime_error
// when either cannot be read or written.
void WriteProgramImage(const std::filesystem::path& program, const std::filesystem::path& image);

// Whether `path` is a program image.
bool IsProgramImage(const std::filesystem::path& path);

// A memory file (close-on-exec) holding the Linux program of the image, named after the image's
// file name, ready to be executed through its descriptor; -1 with errno set on failure.
int OpenProgramImage(const std::filesystem::path& image);

// The name a process is listed under, from the target of its /proc/<pid>/exe: the file name,
// also for a deleted file or a program image's memory copy.
std::filesystem::path ProgramFileName(const std::filesystem::path& executable);

}  // namespace winhost
