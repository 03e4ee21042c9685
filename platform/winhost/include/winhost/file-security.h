#pragma once
// Who owns a file system entry and who may change it (the owner and the DACL on Windows).
#include <filesystem>
#include <optional>

namespace winhost {

struct EntrySecurity {
  bool exists = false;
  bool owned_by_administrator = false;  // the Administrators group or the system account
  bool writable_by_others = false;      // anyone but the owner may write it
};

// The entry itself, a link is not followed. Nothing there: exists false. Its state cannot be
// determined: nullopt with the last error set (fault "GetNamedSecurityInfoW", target the path).
std::optional<EntrySecurity> GetEntrySecurity(const std::filesystem::path& path);

}  // namespace winhost
