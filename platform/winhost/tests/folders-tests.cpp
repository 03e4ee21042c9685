/*
 * Tests that special folders, environment variables and the module path resolve under the host
 * root. The results depend on the machine's bitness, the impersonated user, profile values and
 * non-ASCII names. The file also tests the text that error codes and HRESULTs format to.
 */
#include <gtest/gtest.h>

#include "winhost/environment.h"
#include "winhost/errors.h"
#include "winhost/folders.h"
#include "winhost/identity.h"
#include "winhost/profile.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/text.h"

namespace winhost {
namespace {
namespace fs = std::filesystem;

// Wraps the host's SHGetFolderPathW overload that fills a std::wstring. A failed call is recorded
// as a test failure, and whatever is left in the string is still returned.
std::wstring Folder(int csidl) {
  std::wstring path;
  EXPECT_EQ(SHGetFolderPathW(nullptr, csidl, nullptr, 0, path), S_OK);
  return path;
}

TEST(Folders, SpecialFoldersOfA64BitMachine) {
  testing::ScopedHostRoot root;
  const auto& r = root.path();
  EXPECT_EQ(Folder(CSIDL_COMMON_APPDATA), FromPath(r / "ProgramData"));
  // On the default 64-bit machine, CSIDL_PROGRAM_FILES gives the x86 folder, as for a 32-bit
  // process, and the native folder is reached only through ProgramW6432.
  EXPECT_EQ(Folder(CSIDL_PROGRAM_FILES), FromPath(r / "Program Files (x86)"));
  EXPECT_EQ(Folder(CSIDL_PROGRAM_FILESX86), FromPath(r / "Program Files (x86)"));
  EXPECT_EQ(Folder(CSIDL_DESKTOP), FromPath(r / "Users/bob/Desktop"));
  EXPECT_EQ(Folder(CSIDL_COMMON_PROGRAMS), FromPath(r / "ProgramData/Microsoft/Windows/Start Menu/Programs"));
  // The lower-case name still finds ProgramW6432, so variable lookup ignores case.
  EXPECT_EQ(GetEnvironmentVariableW(L"programw6432"), FromPath(r / "Program Files"));
  EXPECT_EQ(GetEnvironmentVariableW(L"TEMP"), FromPath(r / "Windows/Temp"));
  // These folders must exist on disk, not only resolve to a path.
  for (int csidl : {CSIDL_COMMON_APPDATA, CSIDL_DESKTOP, CSIDL_COMMON_DESKTOPDIRECTORY}) {
    EXPECT_TRUE(fs::is_directory(ToPath(Folder(csidl))));
  }
  std::wstring path;
  // A folder number the host does not serve gives E_INVALIDARG.
  EXPECT_EQ(SHGetFolderPathW(nullptr, 0x05, nullptr, 0, path), E_INVALIDARG);
}

TEST(Folders, ThirtyTwoBitMachineHasOneProgramFilesAndNoProgramW6432) {
  testing::ScopedHostRoot root;
  auto os = GetOsVersionInfo();
  os.is_64bit = false;
  // Only the bitness flag changes, and the rest of the reported version is kept.
  SetOsVersionInfo(os);
  EXPECT_EQ(Folder(CSIDL_PROGRAM_FILES), FromPath(root.path() / "Program Files"));
  EXPECT_FALSE(GetEnvironmentVariableW(L"ProgramW6432"));
}

TEST(Folders, PerUserFoldersFollowTheImpersonatedUser) {
  testing::ScopedHostRoot root;
  AddUserAccount({L"alice", L"S-1-5-21-1-2-3-1002", L"PC1"});
  // While the thread impersonates, per-user folders come from the impersonated account's profile;
  // clearing impersonation returns them to the default user.
  SetThreadImpersonation(L"alice");
  EXPECT_EQ(Folder(CSIDL_APPDATA), FromPath(root.path() / "Users/alice/AppData/Roaming"));
  SetThreadImpersonation(std::nullopt);
  EXPECT_EQ(Folder(CSIDL_APPDATA), FromPath(root.path() / "Users/bob/AppData/Roaming"));
}

TEST(Folders, NonAsciiUserAndFolderNamesComeBackAsWideText) {
  testing::ScopedHostRoot root;
  // The UTF-8 bytes in the narrow path must come back as the matching wide characters.
  const std::string home = (root.path() / "Users" / "J\xC3\xBCrgen").string();
  AddUserAccount({L"J\u00fcrgen", L"S-1-5-21-1-2-3-1003", L"PC1"});
  SetThreadImpersonation(L"J\u00fcrgen");
  EXPECT_EQ(GetUserProfileFolder(L"J\u00fcrgen"), FromUtf8(home));
  EXPECT_EQ(Folder(CSIDL_DESKTOP), FromUtf8(home + "/Desktop"));
  EXPECT_EQ(Folder(CSIDL_APPDATA), FromUtf8(home + "/AppData/Roaming"));
  SetThreadImpersonation(std::nullopt);

  const std::string temp = (root.path() / "Tempor\xC3\xA4r").string();
  // The temp_dir profile value is what TEMP reports.
  SetProfileValue("temp_dir", temp);
  EXPECT_EQ(GetEnvironmentVariableW(L"TEMP"), FromUtf8(temp));
  SetModuleFileNameOverride(root.path() / "Caf\xC3\xA9" / "setup.exe");
  EXPECT_EQ(GetModuleFileNameW(), FromUtf8((root.path() / "Caf\xC3\xA9/setup.exe").string()));
  SetModuleFileNameOverride(std::nullopt);
}

TEST(Errors, MessagesForCodesAndHresults) {
  EXPECT_EQ(FormatMessage(5), "Access is denied.");
  // An HRESULT that wraps Win32 code 5 formats to the same text as the plain code.
  EXPECT_EQ(FormatMessage(static_cast<std::uint32_t>(0x80070005)), "Access is denied.");
  EXPECT_EQ(FormatMessage(static_cast<std::uint32_t>(RPC_E_CHANGED_MODE)), "Cannot change thread mode after it is set.");
  // An unknown code formats as "Unknown error" followed by its value in hex.
  EXPECT_EQ(FormatMessage(0x12345), "Unknown error (0x12345)");
  EXPECT_EQ(std::system_error(MakeErrorCode(2)).code().message(), "The system cannot find the file specified.");
  EXPECT_EQ(HRESULT_FROM_WIN32(2), static_cast<HRESULT>(0x80070002));
}

TEST(Errors, EveryHostCodeHasItsText) {
  for (DWORD code : {ERROR_BAD_LENGTH, ERROR_INVALID_NAME, ERROR_BAD_EXE_FORMAT, ERROR_NO_UNICODE_TRANSLATION,
                     ERROR_ONLY_IF_CONNECTED, ERROR_NO_SUCH_LOGON_SESSION, ERROR_NONE_MAPPED, ERROR_INVALID_SID}) {
    // rfind with position 0 checks only for a leading "Unknown error", so each code needs its own
    // text, and its HRESULT form must format the same.
    EXPECT_EQ(FormatMessage(code).rfind("Unknown error", 0), std::string::npos) << code;
    EXPECT_EQ(FormatMessage(static_cast<std::uint32_t>(HRESULT_FROM_WIN32(code))), FormatMessage(code)) << code;
  }
}

}  // namespace
}  // namespace winhost
