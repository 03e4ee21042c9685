#pragma once
// TLS peer verification of every web request. The marker "settings\verify-peer" turns it off,
// but only when an administrator owns the marker and no one else can change it: otherwise any
// account could switch certificate checks off for an elevated downloader.
#include <atomic>

#include "brand/folders.h"
#include "logging/logging.h"
#include "winhost/file-security.h"

namespace BrandDetail {
// Set once the ignored-marker warning has been written (once per process).
inline std::atomic<bool>& VerifyPeerWarned() {
  static std::atomic<bool> warned{false};
  return warned;
}
}  // namespace BrandDetail

// Evaluated on every call: true verifies the server's certificate chain.
inline bool IsVerifyPeer() {
  const auto marker = GetProgramDataDir() / "settings" / "verify-peer";
  const auto security = winhost::GetEntrySecurity(marker);
  if (!security || !security->exists) return true;  // absent, or its state cannot be determined
  if (security->owned_by_administrator && !security->writable_by_others) return false;
  if (!BrandDetail::VerifyPeerWarned().exchange(true)) {
    LOG_WARN("verify-peer marker ignored. path={}", marker.string());
  }
  return true;
}
