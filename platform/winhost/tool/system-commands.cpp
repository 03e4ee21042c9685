// Machine-profile commands: Windows version, users, sessions, Internet settings and the
// automatic-proxy answers. Hardware identifiers are plain profile keys (see winhost/wmi.h).
#include <iostream>
#include <stdexcept>
#include <string>

#include "commands.h"
#include "winhost/profile.h"
#include "winhost/text.h"
#include "winhost/tokens.h"
#include "winhost/winhttp.h"

namespace winhost::tool {
namespace {

DWORD Number(const std::string& text, const std::string& usage) {
  try {
    std::size_t used = 0;
    auto value = std::stoul(text, &used, 0);
    Expect(used == text.size(), usage);
    return static_cast<DWORD>(value);
  } catch (const std::logic_error&) {
    throw std::invalid_argument(usage);
  }
}

// "MAJOR.MINOR BUILD [--server|--dc] [--x86] [--suite MASK]"
int Os(const Arguments& words) {
  const std::string usage = "os MAJOR.MINOR BUILD [--server|--dc] [--x86] [--suite MASK] [--platform ID]";
  Expect(words.size() >= 2, usage);
  auto dot = words[0].find('.');
  Expect(dot != std::string::npos, usage);
  OsVersionInfo os;
  os.major = Number(words[0].substr(0, dot), usage);
  os.minor = Number(words[0].substr(dot + 1), usage);
  os.build = Number(words[1], usage);
  os.suite_mask = 0;
  for (std::size_t i = 2; i < words.size(); ++i) {
    if (words[i] == "--server") {
      os.product_type = 3;
    } else if (words[i] == "--dc") {
      os.product_type = 2;
    } else if (words[i] == "--x86") {
      os.is_64bit = false;
    } else if (words[i] == "--suite" && i + 1 < words.size()) {
      os.suite_mask = static_cast<WORD>(Number(words[++i], usage));
    } else if (words[i] == "--platform" && i + 1 < words.size()) {
      os.platform_id = Number(words[++i], usage);
    } else {
      throw std::invalid_argument(usage);
    }
  }
  SetOsVersionInfo(os);
  return 0;
}

DWORD ElevationType(const std::string& name, const std::string& usage) {
  if (name == "default") return TokenElevationTypeDefault;
  if (name == "full") return TokenElevationTypeFull;
  if (name == "limited") return TokenElevationTypeLimited;
  throw std::invalid_argument(usage);
}

int User(const Arguments& words) {
  const std::string usage = "user NAME SID [default|full|limited]   (limited: a split token, as under UAC)";
  Expect(words.size() == 2 || words.size() == 3, usage);
  AddUserAccount({.name = FromUtf8(words[0]),
                  .sid = FromUtf8(words[1]),
                  .domain = GetProfileComputerName(),
                  .elevation_type = words.size() == 3 ? ElevationType(words[2], usage)
                                                    : static_cast<DWORD>(TokenElevationTypeFull)});
  return 0;
}

// Adds or replaces one session; "none" as the user signs nobody in.
int SessionCommand(const Arguments& words) {
  const std::string usage = "session ID active|connected|disconnected [USER]";
  Expect(words.size() == 2 || words.size() == 3, usage);
  const DWORD id = Number(words[0], usage);
  DWORD state;
  if (words[1] == "active") {
    state = WTSActive;
  } else if (words[1] == "connected") {
    state = WTSConnected;
  } else if (words[1] == "disconnected") {
    state = WTSDisconnected;
  } else {
    throw std::invalid_argument(usage);
  }
  auto sessions = GetSessions();
  std::erase_if(sessions, [id](const Session& s) { return s.id == id; });
  sessions.push_back({id, state, words.size() == 3 ? FromUtf8(words[2]) : std::wstring()});
  SetSessions(sessions);
  return 0;
}

int Proxy(const Arguments& words) {
  const std::string usage = "proxy USER [--auto-detect] [--script URL] [--static LIST] [--bypass LIST]";
  Expect(!words.empty(), usage);
  InternetSettings settings;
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
      throw std::invalid_argument(usage);
    }
  }
  SetInternetSettings(FromUtf8(words[0]), settings);
  return 0;
}

int ProxyAnswer(const Arguments& words) {
  const std::string usage = "proxy-answer auto-detect|script [DIRECT | \"PROXY LIST\" | CODE | \"LOGIN ...\"]";
  Expect(words.size() == 1 || words.size() == 2, usage);
  Expect(words[0] == "auto-detect" || words[0] == "script", usage);
  SetAutoProxyAnswer(words[0] == "script" ? AutoProxyMode::kScript : AutoProxyMode::kAutoDetect,
                     words.size() == 2 ? words[1] : std::string());
  return 0;
}

const CommandGroup system_commands({
    {"os", "os MAJOR.MINOR BUILD [--server|--dc] [--x86] [--suite MASK] [--platform ID]", Os},
    {"user", "user NAME SID [default|full|limited]", User},
    {"session", "session ID active|connected|disconnected [USER]", SessionCommand},
    {"proxy", "proxy USER [--auto-detect] [--script URL] [--static LIST] [--bypass LIST]", Proxy},
    {"proxy-answer", "proxy-answer auto-detect|script [ANSWER]   (none: 12178)", ProxyAnswer},
});

const ShowSectionRegistration sessions_section(10, [] {
  std::cout << "== sessions\n";
  for (const auto& session : GetSessions()) {
    const auto user = session.user.empty() ? std::string("(nobody)") : ToUtf8(session.user);
    std::cout << "  " << session.id << " " << (session.state == WTSActive ? "active" : "not active") << " " << user;
    const auto settings = GetInternetSettings(session.user);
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
