// The older Varn edition's registry data, copied into one JSON document for its partner
// parameters.
#include <string>
#include <vector>

#include "common_helpers/text.h"
#include "impersonation_helper/registry-key-location.h"
#include "installer-kernel/base-action.h"
#include "installer-kernel/migration-helper.h"
#include "logging/logging.h"
#include "modules_common/unique-user-id.h"

namespace InstallerKernel {

namespace {

constexpr winhost::DWORD kVarnProductKeyAccess = winhost::KEY_READ | winhost::KEY_WOW64_64KEY;  // 0x20119
constexpr winhost::DWORD kVarnUninstallKeyAccess = winhost::KEY_READ;                         // 0x20019

// One value as a JSON member; other types than text, number and bytes are left out.
void CopyValue(const winreg::RegKey& key, const std::wstring& name, winhost::DWORD type, nlohmann::json& document) {
  const std::string member = Utf16ToUtf8(name);
  LOG_TRACE("value_name={}. value_type={}", member, type);
  switch (type) {
    case winhost::REG_SZ:
      document[member] = Utf16ToUtf8(key.GetStringValue(name));
      break;
    case winhost::REG_DWORD:
      document[member] = static_cast<std::uint32_t>(key.GetDwordValue(name));
      break;
    case winhost::REG_BINARY: {
      nlohmann::json bytes = nlohmann::json::array();
      for (const auto byte : key.GetBinaryValue(name)) bytes.push_back(static_cast<unsigned>(byte));
      document[member] = std::move(bytes);
      break;
    }
    default:
      LOG_ERROR("unsupported value type={}", type);
  }
}

}  // namespace

nlohmann::json BaseAction::GetVarnRegistryData() {
  LOG_DEBUG("");
  nlohmann::json data;
  data["machine_id"] = ModulesCommon::UniqueUserId::Get();
  MigrateRegistryKey(winhost::HKEY_CURRENT_USER, GetVarnGwRegistryKeyPath(), kVarnProductKeyAccess, "product", &data);
  // No view flag: the 32-bit process reads the 32-bit view, where the older setup program wrote.
  MigrateRegistryKey(winhost::HKEY_LOCAL_MACHINE, GetVarnGwUninstallKeyPath(), kVarnUninstallKeyAccess, "uninstall",
                     &data);
  return data;
}

void BaseAction::MigrateRegistryKey(winhost::HKEY root, const std::wstring& sub_key, winhost::DWORD access,
                                    const std::string& member, nlohmann::json* object) const {
  LOG_DEBUG("path={}", Utf16ToUtf8(sub_key));
  // Left out only when the key is not there; one that cannot be opened throws.
  const auto read = RegistryKeyLocation{root, sub_key, access}.Read();
  const auto& key = read.Decided();
  if (!key) return;
  nlohmann::json document;  // null for a key without values
  // The list is taken whole before any value is read.
  for (const auto& [name, type] : key->EnumValues()) CopyValue(*key, name, type, document);
  (*object)[member] = std::move(document);
}

}  // namespace InstallerKernel
