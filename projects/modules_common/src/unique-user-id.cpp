/*
 * Keeps one machine-wide id as a string value under HKLM\SOFTWARE\<company name>, in the 64-bit
 * registry view. Get holds a process-wide mutex while it loads the value. If the value is missing
 * or unreadable, it generates a UUID and writes it back, so later calls and other processes read
 * the same id. Registry and generation failures are logged and give empty strings, and the caller
 * receives that empty text.
 */
#include "modules_common/unique-user-id.h"

#include <exception>
#include <mutex>

#include "brand/names.h"
#include "common_helpers/text.h"
#include "common_helpers/uuid.h"
#include "logging/logging.h"
#include "winhost/registry.h"
#include "winreg/reg-key.h"

namespace ModulesCommon {

namespace {

// A 32-bit and a 64-bit process must see the same value, so both use the native view.
constexpr winhost::REGSAM kReadAccess = winhost::KEY_READ | winhost::KEY_WOW64_64KEY;
constexpr winhost::REGSAM kWriteAccess = winhost::KEY_WRITE | winhost::KEY_WOW64_64KEY;

// A function-local static, so the mutex is constructed on first use whatever the order of static
// initialization.
std::mutex& GetMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

std::wstring UniqueUserId::GetKeyName() {
  LOG_DEBUG("");
  return L"SOFTWARE\\" + GetCompanyName();
}

std::wstring UniqueUserId::GetValueName() {
  LOG_DEBUG("");
  return L"UniqueUserId";
}

std::wstring UniqueUserId::Load() {
  LOG_DEBUG("");
  try {
    winreg::RegKey key;
    key.Open(winhost::HKEY_LOCAL_MACHINE, GetKeyName(), kReadAccess);
    auto value = key.GetStringValue(GetValueName());
    LOG_DEBUG("value={}", WStringToString(value));
    return value;
  } catch (const winreg::RegException& error) {
    // A machine that never stored an id ends here too.
    LOG_DEBUG("failed to load. code={}. error={}", error.code().message(), error.what());
    return {};
  }
}

std::wstring UniqueUserId::Generate() {
  LOG_DEBUG("");
  try {
    auto uuid = GenerateUuid();
    LOG_DEBUG("uuid={}", WStringToString(uuid));
    return uuid;
  } catch (const std::exception& error) {
    LOG_ERROR("failed to generate. error={}", error.what());
    return {};
  }
}

void UniqueUserId::Save(const std::wstring& value) {
  LOG_DEBUG("value={}", WStringToString(value));
  try {
    winreg::RegKey key;
    key.Create(winhost::HKEY_LOCAL_MACHINE, GetKeyName(), kWriteAccess);
    key.SetStringValue(GetValueName(), value);
  } catch (const winreg::RegException& error) {
    LOG_ERROR("failed to save. code={}. error={}", error.code().message(), error.what());
  }
}

std::string UniqueUserId::Get() {
  LOG_DEBUG("");
  // The lock covers load, generate and save together, so two threads of this process cannot both
  // find no value and store different ids. It does nothing to order other processes.
  std::lock_guard lock(GetMutex());
  auto value = Load();
  if (value.empty()) {
    value = Generate();
    // If Generate failed, an empty string is stored, and the next Get sees empty and tries again.
    // If Save fails, the new id is returned but not kept, so the next call produces a different
    // one.
    Save(value);
  }
  const auto text = WStringToString(value);
  LOG_DEBUG("unique_user_id={}", text);
  if (text.empty()) LOG_ERROR("empty unique user id");
  return text;
}

}  // namespace ModulesCommon
