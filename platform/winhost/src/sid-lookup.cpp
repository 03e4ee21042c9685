/*
 * Emulates string-SID conversion and account lookup. ConvertStringSidToSidW checks the text and
 * allocates a Sid that keeps it, and LocalFree deletes that Sid again. LookupAccountSidW resolves
 * the text to an account. The two built-in groups and SYSTEM are fixed (a group's name can be
 * replaced from the profile); any other SID is looked up in the users table of the host database.
 */
#include "winhost/sid-lookup.h"

#include <cwctype>
#include <optional>

#include "last-error.h"
#include "schema.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/profile.h"
#include "winhost/text.h"

namespace winhost {
namespace {

// The PSID handed to callers points at one of these, and only the SID's text is kept.
struct Sid {
  std::wstring text;
};

struct Account {
  std::wstring name;
  std::wstring domain;
  SID_NAME_USE use;
};

// "S-1-" followed by decimal sub-authorities separated by "-".
bool IsSidText(const std::wstring& text) {
  // Rejects a bare "S-1-" and a trailing dash. The loop then rejects doubled dashes and
  // non-digits, so "S-1-5-32-544" passes while "S-1-5--32" and "S-1-5-x" fail.
  if (text.rfind(L"S-1-", 0) != 0 || text.size() == 4 || text.back() == L'-') return false;
  for (size_t i = 4; i < text.size(); ++i) {
    if (text[i] == L'-' ? text[i - 1] == L'-' : !std::iswdigit(static_cast<wint_t>(text[i]))) return false;
  }
  return true;
}

// A built-in group under its local name: the profile value "group_name.<SID>" when set.
Account Group(const std::wstring& sid, const wchar_t* name) {
  auto local = GetProfileValue("group_name." + ToUtf8(sid));
  // The profile value is read as UTF-8 and converted back to wide text.
  return {local ? FromUtf8(*local) : name, L"BUILTIN", SidTypeAlias};
}

std::optional<Account> FindAccount(const std::wstring& sid) {
  if (sid == L"S-1-5-32-544") return Group(sid, L"Administrators");
  if (sid == L"S-1-5-32-545") return Group(sid, L"Users");
  if (sid == L"S-1-5-18") return Account{L"SYSTEM", L"NT AUTHORITY", SidTypeWellKnownGroup};
  // Accounts found in the users table are always reported as SidTypeUser. No row gives nullopt,
  // which becomes ERROR_NONE_MAPPED.
  auto st = HostDatabase().Prepare("SELECT name, domain FROM users WHERE sid = ?");
  st.Bind(1, ToUtf8(sid));
  if (!st.Step()) return std::nullopt;
  return Account{FromUtf8(st.Text(0)), FromUtf8(st.Text(1)), SidTypeUser};
}

}  // namespace

BOOL ConvertStringSidToSidW(const wchar_t* text, PSID* sid) {
  if (!text || !sid) return Fail(ERROR_INVALID_PARAMETER);
  if (!IsSidText(text)) return Fail(ERROR_INVALID_SID);
  *sid = reinterpret_cast<PSID>(new Sid{text});
  return TRUE;
}

// The pointer is deleted as a Sid, so it must come from ConvertStringSidToSidW. Null is returned
// as success.
void* LocalFree(PSID sid) {
  delete reinterpret_cast<Sid*>(sid);
  return nullptr;
}

BOOL LookupAccountSidW(const wchar_t* /*system_name*/, PSID sid, wchar_t* name, DWORD* name_length, wchar_t* domain,
                       DWORD* domain_length, SID_NAME_USE* use) {
  if (!sid || !name_length || !domain_length) return Fail(ERROR_INVALID_PARAMETER);
  const std::wstring& text = reinterpret_cast<Sid*>(sid)->text;
  if (auto fault = TakeFault("LookupAccountSidW", ToUtf8(text))) return Fail(static_cast<DWORD>(*fault));
  auto account = FindAccount(text);
  if (!account) return Fail(ERROR_NONE_MAPPED);
  DWORD name_needed = static_cast<DWORD>(account->name.size() + 1);
  DWORD domain_needed = static_cast<DWORD>(account->domain.size() + 1);
  // Both sizes are reported together, each including its NUL. "Users" and "BUILTIN" need 6 and 8,
  // and on success the caller sees 5 and 7.
  if (!name || !domain || *name_length < name_needed || *domain_length < domain_needed) {
    *name_length = name_needed;
    *domain_length = domain_needed;
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  account->name.copy(name, account->name.size());
  name[account->name.size()] = L'\0';
  account->domain.copy(domain, account->domain.size());
  domain[account->domain.size()] = L'\0';
  *name_length = name_needed - 1;
  *domain_length = domain_needed - 1;
  if (use) *use = account->use;
  return TRUE;
}

}  // namespace winhost
