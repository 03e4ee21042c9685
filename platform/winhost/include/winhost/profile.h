#pragma once
// The machine profile: what the simulated Windows says about itself (OS version, names,
// locale, users and sessions). Stored in the host database; tests and the host tool change it.
#include <optional>
#include <string>
#include <vector>

#include "winhost/types.h"

namespace winhost {

struct OsVersionInfo {
  DWORD major = 10;
  DWORD minor = 0;
  DWORD build = 19045;
  DWORD platform_id = 2;
  BYTE product_type = 1;  // 1 workstation, 2 domain controller, 3 server
  WORD suite_mask = 0x100;
  bool is_64bit = true;
};

struct UserAccount {
  std::wstring name;
  std::wstring sid;
  std::wstring domain;
  DWORD elevation_type = 2;  // 1 default, 2 full, 3 limited
};

struct Session {
  DWORD id = 0;
  DWORD state = 0;  // 0 active, 4 disconnected, ...
  std::wstring user;  // empty: nobody signed in
};

// Raw key/value access; unknown keys give std::nullopt.
std::optional<std::string> GetProfileValue(const std::string& key);
void SetProfileValue(const std::string& key, const std::string& value);
void RemoveProfileValue(const std::string& key);

OsVersionInfo GetOsVersionInfo();
void SetOsVersionInfo(const OsVersionInfo& info);

std::wstring GetProfileComputerName();
LCID GetProfileLcid();
UINT GetProfileAnsiCodePage();

// The account the process runs as and the session it runs in.
std::wstring GetProcessAccountName();
DWORD GetProcessSessionId();

std::optional<UserAccount> FindUserAccount(const std::wstring& name);
void AddUserAccount(const UserAccount& account);
std::vector<Session> GetSessions();
void SetSessions(const std::vector<Session>& sessions);

// The Linux home of a user's profile under the host root ("Users/<name>").
std::wstring GetUserProfileFolder(const std::wstring& name);

}  // namespace winhost
