// Machine-profile commands: Windows version, users, sessions, Internet settings and the
// automatic-proxy answers. Hardware identifiers are plain profile keys (see winhost/wmi.h).
#include <iostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "commands.h"
#include "winhost/profile.h"
#include "winhost/text.h"
#include "winhost/tokens.h"
#include "winhost/volumes.h"
#include "winhost/winhttp.h"

namespace winhost::tool {
namespace {

// Narrows ParseNumber's result to DWORD; what is passed on as the argument's label.
DWORD Number(const std::string& text, const std::string& what) { return static_cast<DWORD>(ParseNumber(text, what)); }

// One of a fixed set of words.
template <typename T>
T Choice(const std::string& word, const std::string& what, const std::vector<std::pair<std::string, T>>& choices) {
  // Returns the value of the first exact, case-sensitive match; otherwise every name is gathered
  // for the message, e.g. "the session state must be one of active, connected, disconnected, not
  // \"idle\"".
  std::string names;
  for (const auto& [name, value] : choices) {
    if (name == word) return value;
    names += (names.empty() ? "" : ", ") + name;
  }
  BadArgument(what + " must be one of " + names + ", not \"" + word + "\"");
}

// "MAJOR.MINOR BUILD [--server|--dc] [--x86] [--suite MASK]"
int Os(const Arguments& words) {
  const std::string usage = "os MAJOR.MINOR BUILD [--server|--dc] [--x86] [--suite MASK] [--platform ID]";
  Expect(words.size() >= 2, usage);
  // Only the first dot splits, so "10.0" gives MAJOR 10 and MINOR 0.
  auto dot = words[0].find('.');
  if (dot == std::string::npos) BadArgument("the version must be MAJOR.MINOR, not \"" + words[0] + "\"");
  OsVersionInfo os;
  os.major = Number(words[0].substr(0, dot), "MAJOR");
  os.minor = Number(words[0].substr(dot + 1), "MINOR");
  os.build = Number(words[1], "BUILD");
  // Fields not set below keep OsVersionInfo's defaults; suite_mask is cleared so no suite is set
  // unless --suite is given.
  os.suite_mask = 0;
  // Flags apply in order, so with both --server and --dc the later one wins; a value-taking flag
  // given last falls through to the usage error.
  for (std::size_t i = 2; i < words.size(); ++i) {
    if (words[i] == "--server") {
      os.product_type = 3;
    } else if (words[i] == "--dc") {
      os.product_type = 2;
    } else if (words[i] == "--x86") {
      os.is_64bit = false;
    } else if (words[i] == "--suite" && i + 1 < words.size()) {
      // 0xFFFF is passed to ParseNumber as the bound, fitting the WORD the mask is stored in.
      os.suite_mask = static_cast<WORD>(ParseNumber(words[++i], "--suite", 0xFFFF));
    } else if (words[i] == "--platform" && i + 1 < words.size()) {
      os.platform_id = Number(words[++i], "--platform");
    } else {
      Expect(false, usage);
    }
  }
  // The whole record replaces the profile's version information in one call.
  SetOsVersionInfo(os);
  return 0;
}

// The folder and all below it behave as a FAT volume: FileDispositionInfoEx takes no flag but
// the deletion.
int Fat(const Arguments& words) {
  Expect(words.size() == 1, "fat FOLDER");
  AddFatFolder(FromUtf8(words[0]));
  return 0;
}

int User(const Arguments& words) {
  const std::string usage = "user NAME SID [default|full|limited]   (limited: a split token, as under UAC)";
  Expect(words.size() == 2 || words.size() == 3, usage);
  // The domain is the profile's computer name, so every added user is a local account; without a
  // third word the elevation is full.
  AddUserAccount({.name = FromUtf8(words[0]),
                  .sid = FromUtf8(words[1]),
                  .domain = GetProfileComputerName(),
                  .elevation_type = words.size() == 3 ? Choice<DWORD>(words[2], "the elevation",
                                                                      {{"default", TokenElevationTypeDefault},
                                                                       {"full", TokenElevationTypeFull},
                                                                       {"limited", TokenElevationTypeLimited}})
                                                    : static_cast<DWORD>(TokenElevationTypeFull)});
  return 0;
}

// Adds or replaces one session; "none" as the user signs nobody in.
int SessionCommand(const Arguments& words) {
  const std::string usage = "session ID active|connected|disconnected [USER]";
  Expect(words.size() == 2 || words.size() == 3, usage);
  const DWORD id = Number(words[0], "the session ID");
  const DWORD state = Choice<DWORD>(words[1], "the session state",
                                    {{"active", WTSActive}, {"connected", WTSConnected}, {"disconnected", WTSDisconnected}});
  // Read, change, write back: a session with the same ID is removed and the new one appended, so a
  // replaced session moves to the end of the list.
  auto sessions = GetSessions();
  std::erase_if(sessions, [id](const Session& s) { return s.id == id; });
  // Without USER the session's user is empty, which the sessions section shows as "(nobody)".
  sessions.push_back({id, state, words.size() == 3 ? FromUtf8(words[2]) : std::wstring()});
  SetSessions(sessions);
  return 0;
}

int Proxy(const Arguments& words) {
  const std::string usage = "proxy USER [--auto-detect] [--script URL] [--static LIST] [--bypass LIST]";
  Expect(!words.empty(), usage);
  // Starts from default settings, so each call replaces the user's earlier settings as a whole
  // instead of merging into them.
  InternetSettings settings;
  // Options start after USER in words[0]; a value-taking option given last is a usage error.
  for (std::size_t i = 1; i < words.size(); ++i) {
    const bool has_value = i + 1 < words.size();
    if (words[i] == "--auto-detect") {
      settings.auto_detect = true;
    } else if (words[i] == "--script" && has_value) {
      settings.auto_config_url = FromUtf8(words[++i]);
    } else if (words[i] == "--static" && has_value) {
      settings.proxy = FromUtf8(words[++i]);
    } else if (words[i] == "--bypass" && has_value) {
      settings.bypass = FromUtf8(words[++i]);
    } else {
      Expect(false, usage);
    }
  }
  SetInternetSettings(FromUtf8(words[0]), settings);
  return 0;
}

int ProxyAnswer(const Arguments& words) {
  const std::string usage = "proxy-answer auto-detect|script [DIRECT | \"PROXY LIST\" | CODE | \"LOGIN ...\"]";
  Expect(words.size() == 1 || words.size() == 2, usage);
  SetAutoProxyAnswer(Choice<AutoProxyMode>(words[0], "the proxy mode",
                                           {{"auto-detect", AutoProxyMode::kAutoDetect}, {"script", AutoProxyMode::kScript}}),
                     words.size() == 2 ? words[1] : std::string());
  return 0;
}

const CommandGroup system_commands({
    {"os", "os MAJOR.MINOR BUILD [--server|--dc] [--x86] [--suite MASK] [--platform ID]", Os},
    {"fat", "fat FOLDER   (the folder and all below it lie on a FAT volume)", Fat},
    {"user", "user NAME SID [default|full|limited]", User},
    {"session", "session ID active|connected|disconnected [USER]", SessionCommand},
    {"proxy", "proxy USER [--auto-detect] [--script URL] [--static LIST] [--bypass LIST]", Proxy},
    {"proxy-answer", "proxy-answer auto-detect|script [ANSWER]   (none: 12178)", ProxyAnswer},
});

const ShowSectionRegistration sessions_section(10, [] {
  std::cout << "== sessions\n";
  for (const auto& session : GetSessions()) {
    const auto user = session.user.empty() ? std::string("(nobody)") : ToUtf8(session.user);
    // Every state but active, connected and disconnected alike, prints as "not active".
    std::cout << "  " << session.id << " " << (session.state == WTSActive ? "active" : "not active") << " " << user;
    const auto settings = GetInternetSettings(session.user);
    // The proxy part appears only for a session with a user and at least one setting; the bypass
    // list is never printed.
    if (!session.user.empty() && (settings.auto_detect || !settings.auto_config_url.empty() || !settings.proxy.empty())) {
      std::cout << "  proxy:" << (settings.auto_detect ? " auto-detect" : "")
                << (settings.auto_config_url.empty() ? "" : " script " + ToUtf8(settings.auto_config_url))
                << (settings.proxy.empty() ? "" : " static " + ToUtf8(settings.proxy));
    }
    std::cout << "\n";
  }
});

}  // namespace
}  // namespace winhost::tool
