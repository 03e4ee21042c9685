/*
 * Tests the brand headers under a ScopedHostRoot. The tests cover the fixed names and User-Agent,
 * folder paths under the simulated shell folders, shell failures reaching the caller, the shape of
 * every service origin, the process-wide dev-mode flag, and the verify-peer marker rules for
 * ownership and permissions. Cases that set file ownership skip unless the effective uid is 0.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "logging/testing/log-capture.h"
#include "brand/builds-download-url.h"
#include "brand/dev-mode.h"
#include "brand/folders.h"
#include "brand/hosts.h"
#include "brand/names.h"
#include "brand/verify-peer.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/identity.h"
#include "winhost/testing/scoped-host-root.h"

namespace {
namespace fs = std::filesystem;

TEST(BrandNames, FixedTexts) {
  EXPECT_EQ(GetCompanyName(), L"Quenmark");
  EXPECT_EQ(GetProductName(), L"Gearwise");
  EXPECT_EQ(GetFullProductName(), L"Quenmark Gearwise");
  EXPECT_EQ(GetDesktopAppExeName(), L"Gearwise.exe");
  // The comma-separated build version comes out with dots through ParseVersionParts and ToString.
  EXPECT_EQ(GetUserAgent(), "Quenmark-Gearwise-11.0.20575.1481");
}

TEST(BrandFolders, UnderTheShellFoldersAndNotCreated) {
  winhost::testing::ScopedHostRoot root;
  EXPECT_EQ(GetProgramDataDir(), root.path() / "ProgramData" / "Quenmark" / "Gearwise");
  const auto settings = GetAppDataSettingsDir();
  // Three steps up from the settings folder pass the product and company folders and land on
  // "Roaming".
  EXPECT_EQ(settings.parent_path().parent_path().parent_path().filename(), "Roaming");
  EXPECT_EQ(settings.lexically_relative(settings.parent_path().parent_path().parent_path()),
            fs::path("Quenmark/Gearwise/settings"));
  // Computing the path must not create the folder.
  EXPECT_FALSE(fs::exists(GetProgramDataDir()));
}

TEST(BrandFolders, UserWithANonAsciiName) {
  winhost::testing::ScopedHostRoot root;
  // A user name with a non-ASCII letter must come out UTF-8 encoded in the path without throwing.
  // Impersonation is cleared before the comparison.
  winhost::SetThreadImpersonation(L"J\u00fcrgen");
  fs::path settings;
  EXPECT_NO_THROW(settings = GetAppDataSettingsDir());
  winhost::SetThreadImpersonation(std::nullopt);
  EXPECT_EQ(settings, root.path() / "Users" / "J\xC3\xBCrgen" / "AppData" / "Roaming" / "Quenmark" / "Gearwise" / "settings");
}

TEST(BrandFolders, ShellFailurePassesToTheCaller) {
  winhost::testing::ScopedHostRoot root;
  // The fault targets folder 35, the one GetProgramDataDir asks for. IsVerifyPeer builds the same
  // path, so it throws instead of treating the marker as absent.
  winhost::InjectFault({"SHGetFolderPathW", "35", winhost::E_ACCESSDENIED});
  EXPECT_THROW(GetProgramDataDir(), std::runtime_error);
  EXPECT_THROW(IsVerifyPeer(), std::runtime_error);
}

TEST(BrandHosts, EveryHostIsAnHttpsOriginOfTheMaker) {
  for (auto host : BrandHosts::kAll) {
    SCOPED_TRACE(std::string(host));
    ASSERT_TRUE(host.starts_with("https://"));
    const auto name = host.substr(8);
    EXPECT_EQ(name.find('/'), std::string_view::npos);
    EXPECT_TRUE(name.ends_with(".quenmark.com") || name.ends_with(".quenmark-stage.com"));
  }
}

// The flag is kept for the process, so the whole story is one test.
TEST(BrandDevMode, AFolderMarkerCountsAndIsLookedAtOnce) {
  winhost::testing::ScopedHostRoot root;
  Logging::testing::LogCapture log{Logging::testing::kWithOperationPattern};
  // The marker is a folder here, which still counts, since only existence is tested.
  fs::create_directories(GetProgramDataDir() / "dev-mode");
  EXPECT_TRUE(IsDevMode());
  fs::remove(GetProgramDataDir() / "dev-mode");
  // Still true after removal because the answer is kept for the process. Any earlier IsDevMode
  // call in the process would fix the answer instead.
  EXPECT_TRUE(IsDevMode());
  // The lookup ran once, so the flag was logged once.
  EXPECT_EQ(log.Count("dev_mode=true"), 1);

  const auto url = BuildsDownloadUrl::Get();
  EXPECT_EQ(url, BrandHosts::kBuildsStaging);
  EXPECT_FALSE(url.ends_with("/"));
}

// `make` builds the marker's state under a fresh root, and `verify_peer` is the expected answer.
struct MarkerCase {
  const char* name;
  std::function<void(const fs::path& marker)> make;
  bool verify_peer;
};

// Creates the parent folders, writes one byte, then sets exactly `perms`, replacing whatever the
// creation mode was.
void WriteFile(const fs::path& path, fs::perms perms) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "1";
  fs::permissions(path, perms);
}

constexpr uid_t kOtherUser = 4242;

TEST(BrandVerifyPeer, OnlyAnAdministratorsUnsharedMarkerTurnsVerificationOff) {
  // Ownership cases need root, both for a root-owned marker and for lchown to another uid.
  if (::geteuid() != 0) GTEST_SKIP() << "ownership cases need root";
  const std::vector<MarkerCase> cases = {
      {"absent", [](const fs::path& m) { fs::create_directories(m.parent_path()); }, true},
      {"no product folder", [](const fs::path&) {}, true},
      {"root file 0644", [](const fs::path& m) { WriteFile(m, fs::perms(0644)); }, false},
      {"root folder 0755",
       [](const fs::path& m) {
         fs::create_directories(m);
         fs::permissions(m, fs::perms(0755));
       },
       false},
      {"root file 0666", [](const fs::path& m) { WriteFile(m, fs::perms(0666)); }, true},
      {"root file 0664", [](const fs::path& m) { WriteFile(m, fs::perms(0664)); }, true},
      {"other owner 0644",
       [](const fs::path& m) {
         WriteFile(m, fs::perms(0644));
         ASSERT_EQ(::lchown(m.c_str(), kOtherUser, kOtherUser), 0);
       },
       true},
      {"other owner's link to a root file",
       [](const fs::path& m) {
         WriteFile(m.parent_path() / "real", fs::perms(0644));
         fs::create_symlink(m.parent_path() / "real", m);
         ASSERT_EQ(::lchown(m.c_str(), kOtherUser, kOtherUser), 0);
       },
       true},
  };
  // Each case gets its own ScopedHostRoot, so no marker carries over between cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    winhost::testing::ScopedHostRoot root;
    const auto marker = GetProgramDataDir() / "settings" / "verify-peer";
    c.make(marker);
    EXPECT_EQ(IsVerifyPeer(), c.verify_peer);
  }
}

TEST(BrandVerifyPeer, UndeterminedStateVerifies) {
  winhost::testing::ScopedHostRoot root;
  const auto marker = GetProgramDataDir() / "settings" / "verify-peer";
  WriteFile(marker, fs::perms(0644));
  winhost::InjectFault({"GetNamedSecurityInfoW", marker.string(), winhost::ERROR_ACCESS_DENIED, 1});
  EXPECT_TRUE(IsVerifyPeer());
  // The fault is used up by the first call. The second call sees the real file: root's unshared
  // 0644 file turns verification off, while another user's keeps it on.
  EXPECT_EQ(IsVerifyPeer(), ::geteuid() != 0);
}

TEST(BrandVerifyPeer, MarkerChangesTakeEffectAtOnceAndTheWarningComesOnce) {
  if (::geteuid() != 0) GTEST_SKIP() << "an administrator's marker needs root";
  winhost::testing::ScopedHostRoot root;
  Logging::testing::LogCapture log{Logging::testing::kWithOperationPattern};
  // The warned flag is per process, so it is reset to make the warning count independent of
  // earlier tests.
  BrandDetail::VerifyPeerWarned() = false;
  const auto marker = GetProgramDataDir() / "settings" / "verify-peer";

  WriteFile(marker, fs::perms(0644));
  EXPECT_FALSE(IsVerifyPeer());
  // Making the marker world-writable takes effect on the very next call, with no caching. The call
  // warns once, and the repeat call does not warn again.
  fs::permissions(marker, fs::perms(0666));
  EXPECT_TRUE(IsVerifyPeer());
  EXPECT_TRUE(IsVerifyPeer());
  fs::remove(marker);
  // A removed marker verifies silently.
  EXPECT_TRUE(IsVerifyPeer());

  // Exactly one warning line, tagged with the function that wrote it.
  EXPECT_EQ(log.Count("[warning] [IsVerifyPeer] verify-peer marker ignored. path=" + marker.string()), 1);
}

}  // namespace
