/*
 * Locates the setup program and its logs and runs the program. It can make a copy that reports a
 * newer version by patching the version text in its bytes, and a shell wrapper that runs it under
 * a file-size limit. It also gathers log text from the log folder and the temporary folder.
 * RunSetup fills in the arguments and, if none is set, the default log folder before handing off
 * to RunProgram.
 */
#include "scenarios/run-setup.h"

#include <fstream>
#include <set>
#include <stdexcept>

#include "brand/folders.h"
#include "brand/names.h"
#include "common_helpers/version.h"
#include "winhost/environment.h"
#include "winhost/testing/test-files.h"

namespace Scenarios {

std::filesystem::path SetupExecutable() { return GW_SETUP_EXECUTABLE; }

std::filesystem::path SetupLogFolder() { return GetProgramDataDir() / "logs"; }

std::string SetupLogText() {
  std::set<std::filesystem::path> files;
  std::error_code error;
  // The set orders files by path, so the joined text is stable. A missing folder is caught by
  // error and gives empty text.
  for (const auto& entry : std::filesystem::directory_iterator(SetupLogFolder(), error)) files.insert(entry.path());
  std::string text;
  for (const auto& file : files) text += winhost::testing::ReadTextFile(file);
  return text;
}

std::string PrivateLogText() {
  std::string text;
  // There is no error_code here, so a missing temporary folder throws
  // std::filesystem::filesystem_error.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(winhost::GetTempPathW())) {
    if (entry.is_regular_file()) text += winhost::testing::ReadTextFile(entry.path());
  }
  return text;
}

namespace {

Version NewerVersion() {
  Version version = ParseVersionParts(kBuildVersionText);
  // Only the revision moves, e.g. revision 4 becomes 5.
  ++version.revision;
  return version;
}

}  // namespace

std::string NewerSetupProgramVersion() { return NewerVersion().ToString(); }

std::filesystem::path SetupWithFileSizeLimit(const std::filesystem::path& script, std::uint64_t bytes) {
  // trap '' XFSZ ignores the file-size signal, and prlimit --fsize caps each file at the given
  // bytes. exec hands all arguments to the single-quoted setup path.
  winhost::testing::WriteTextFile(script, "#!/bin/sh\ntrap '' XFSZ\nexec prlimit --fsize=" + std::to_string(bytes) +
                                              " '" + SetupExecutable().string() + "' \"$@\"\n");
  return script;
}

std::filesystem::path CopyAsNewerSetupProgram(const std::filesystem::path& path) {
  const std::string own = kBuildVersionText;
  std::string newer = NewerSetupProgramVersion();
  for (auto& c : newer) c = c == '.' ? ',' : c;
  // The patch replaces bytes in place, so the length must not change; a revision going from 9 to
  // 10 would throw.
  if (newer.size() != own.size()) throw std::runtime_error("the newer version text has another length: " + newer);

  std::string bytes = winhost::testing::ReadTextFile(SetupExecutable());
  std::size_t patched = 0;
  // The text with its terminating zero, so a longer text that merely begins with it stays.
  const std::string wanted(own.c_str(), own.size() + 1);
  // Each search resumes after the previous match.
  for (auto at = bytes.find(wanted); at != std::string::npos; at = bytes.find(wanted, at + wanted.size())) {
    // Only own.size() bytes are replaced, so the terminating zero stays.
    bytes.replace(at, own.size(), newer);
    ++patched;
  }
  // Throws when no occurrence was found, so a copy is never written unpatched.
  if (patched == 0) throw std::runtime_error("no build version text in " + SetupExecutable().string());
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

winhost::testing::ProgramRunResult RunSetup(const std::vector<std::string>& arguments,
                                            winhost::testing::ProgramRunOptions options,
                                            const std::filesystem::path& program) {
  options.arguments = arguments;
  // A log folder the caller set is kept.
  if (!options.log_folder) options.log_folder = SetupLogFolder();
  return winhost::testing::RunProgram(program, options);
}

}  // namespace Scenarios
