/*
 * Starts programs for the emulated shell on the Linux host. StartOpener reads the opener command
 * line from the profile and checks that its program is a regular file that can be made runnable.
 * It appends the file as the last argument and spawns the program without waiting. When a user is
 * given and this process runs as root, StartAsDesktopUser moves the spawn to that user's uid and
 * gid, taken from the profile keys user.<name>.uid and .gid, and to an environment rebuilt for
 * that user.
 */
#include "shell-opener.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "spawn.h"
#include "winhost/command-line.h"
#include "winhost/errors.h"
#include "winhost/profile.h"
#include "winhost/shell.h"
#include "winhost/text.h"

extern char** environ;

namespace winhost {
namespace fs = std::filesystem;
namespace {

// Empty or non-numeric values read as absent; std::stoul parses a leading number, so "12abc" gives
// 12.
std::optional<unsigned long> ProfileNumber(const std::string& key) {
  auto value = GetProfileValue(key);
  if (!value || value->empty()) return std::nullopt;
  try {
    return std::stoul(*value);
  } catch (...) {
    return std::nullopt;
  }
}

// The environment of a program run as another Linux user: its home and session variables.
std::vector<std::string> EnvironmentFor(uid_t uid, const std::wstring& user) {
  // The profile folder and the Windows name are used only when passwd has no entry for the uid.
  std::string home = ToUtf8(GetUserProfileFolder(user));
  std::string name = ToUtf8(user);
  if (const passwd* entry = ::getpwuid(uid)) {
    home = entry->pw_dir;
    name = entry->pw_name;
  }
  std::string runtime = "/run/user/" + std::to_string(uid);
  std::error_code error;
  bool has_runtime = fs::is_directory(runtime, error);
  std::vector<std::string> environment;
  // Keeps this process's environment but drops the five session variables, then sets them for the
  // target user. The runtime directory and bus address are added only if /run/user/<uid> exists.
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string text = *entry;
    auto key = text.substr(0, text.find('='));
    if (key == "HOME" || key == "USER" || key == "LOGNAME" || key == "XDG_RUNTIME_DIR" ||
        key == "DBUS_SESSION_BUS_ADDRESS") {
      continue;
    }
    environment.push_back(text);
  }
  environment.push_back("HOME=" + home);
  environment.push_back("USER=" + name);
  environment.push_back("LOGNAME=" + name);
  if (has_runtime) {
    environment.push_back("XDG_RUNTIME_DIR=" + runtime);
    environment.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + runtime + "/bus");
  }
  return environment;
}

}  // namespace

std::string UserUidProfileKey(const std::wstring& user) { return "user." + ToUtf8(user) + ".uid"; }
std::string UserGidProfileKey(const std::wstring& user) { return "user." + ToUtf8(user) + ".gid"; }

void StartAsDesktopUser(SpawnRequest& request, const std::wstring& user) {
  // Running as root: drop to the desktop user's identity when the profile names it.
  if (::geteuid() != 0) return;
  // Without a uid key nothing changes, and the spawn keeps this process's identity.
  if (auto uid = ProfileNumber(UserUidProfileKey(user))) {
    request.uid = static_cast<uid_t>(*uid);
    auto gid = ProfileNumber(UserGidProfileKey(user));
    const passwd* entry = gid ? nullptr : ::getpwuid(*request.uid);
    // Group: the profile's gid if set, else the passwd primary group, else the uid's number. For
    // uid 1000 with neither, the gid is 1000.
    request.gid = gid ? static_cast<gid_t>(*gid) : entry ? entry->pw_gid : static_cast<gid_t>(*uid);
    request.environment = EnvironmentFor(*request.uid, user);
  }
}

DWORD StartOpener(const std::wstring& file, const std::optional<std::wstring>& user) {
  auto opener = GetProfileValue(kOpenerProfileKey);
  if (!opener || opener->empty()) return ERROR_NO_ASSOCIATION;
  auto tokens = SplitCommandLine(FromUtf8(*opener));
  if (tokens.empty()) return ERROR_NO_ASSOCIATION;

  SpawnRequest request;
  // All tokens, the first included, become arguments, so the program path as written is also the
  // first argument.
  request.program = fs::path(ToUtf8(tokens[0]));
  std::error_code error;
  if (!fs::is_regular_file(request.program, error)) return ERROR_FILE_NOT_FOUND;
  if (!MakeRunnable(request.program)) return ERROR_ACCESS_DENIED;
  for (const auto& token : tokens) request.arguments.push_back(ToUtf8(token));
  request.arguments.push_back(ToUtf8(file));  // one argument, whatever it holds

  // Naming a user has an effect only when this process runs as root.
  if (user) StartAsDesktopUser(request, *user);
  int start_error = 0;
  // The errno from the failed start is mapped to a Windows error.
  if (!Spawn(request, &start_error)) return StartErrorFromErrno(start_error);
  return ERROR_SUCCESS;
}

}  // namespace winhost
