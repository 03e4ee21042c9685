#include <gtest/gtest.h>

#include "winhost/environment.h"
#include "winhost/errors.h"
#include "winhost/folders.h"
#include "winhost/identity.h"
#include "winhost/profile.h"
#include "winhost/testing/scoped-host-root.h"

namespace winhost {
namespace {
namespace fs = std::filesystem;

std::wstring Folder(int csidl) {
  std::wstring path;
  EXPECT_EQ(SHGetFolderPathW(nullptr, csidl, nullptr, 0, path), S_OK);
  return path;
}

TEST(Folders, SpecialFoldersOfA64BitMachine) {
  testing::ScopedHostRoot root;
  const auto& r = root.path();
  EXPECT_EQ(Folder(CSIDL_COMMON_APPDATA), (r / "ProgramData").wstring());
  EXPECT_EQ(Folder(CSIDL_PROGRAM_FILES), (r / "Program Files (x86)").wstring());
  EXPECT_EQ(Folder(CSIDL_PROGRAM_FILESX86), (r / "Program Files (x86)").wstring());
  EXPECT_EQ(Folder(CSIDL_DESKTOP), (r / "Users/bob/Desktop").wstring());
  EXPECT_EQ(Folder(CSIDL_COMMON_PROGRAMS), (r / "ProgramData/Microsoft/Windows/Start Menu/Programs").wstring());
  EXPECT_EQ(GetEnvironmentVariableW(L"programw6432"), (r / "Program Files").wstring());
  EXPECT_EQ(GetEnvironmentVariableW(L"TEMP"), (r / "Windows/Temp").wstring());
  for (int csidl : {CSIDL_COMMON_APPDATA, CSIDL_DESKTOP, CSIDL_COMMON_DESKTOPDIRECTORY}) {
    EXPECT_TRUE(fs::is_directory(Folder(csidl)));
  }
  std::wstring path;
  EXPECT_EQ(SHGetFolderPathW(nullptr, 0x05, nullptr, 0, path), E_INVALIDARG);
}

TEST(Folders, ThirtyTwoBitMachineHasOneProgramFilesAndNoProgramW6432) {
  testing::ScopedHostRoot root;
  auto os = GetOsVersionInfo();
  os.is_64bit = false;
  SetOsVersionInfo(os);
  EXPECT_EQ(Folder(CSIDL_PROGRAM_FILES), (root.path() / "Program Files").wstring());
  EXPECT_FALSE(GetEnvironmentVariableW(L"ProgramW6432"));
}

TEST(Folders, PerUserFoldersFollowTheImpersonatedUser) {
  testing::ScopedHostRoot root;
  AddUserAccount({L"alice", L"S-1-5-21-1-2-3-1002", L"PC1"});
  SetThreadImpersonation(L"alice");
  EXPECT_EQ(Folder(CSIDL_APPDATA), (root.path() / "Users/alice/AppData/Roaming").wstring());
  SetThreadImpersonation(std::nullopt);
  EXPECT_EQ(Folder(CSIDL_APPDATA), (root.path() / "Users/bob/AppData/Roaming").wstring());
}

TEST(Errors, MessagesForCodesAndHresults) {
  EXPECT_EQ(FormatMessage(5), "Access is denied.");
  EXPECT_EQ(FormatMessage(static_cast<std::uint32_t>(0x80070005)), "Access is denied.");
  EXPECT_EQ(FormatMessage(static_cast<std::uint32_t>(RPC_E_CHANGED_MODE)), "Cannot change thread mode after it is set.");
  EXPECT_EQ(FormatMessage(0x12345), "Unknown error (0x12345)");
  EXPECT_EQ(std::system_error(MakeErrorCode(2)).code().message(), "The system cannot find the file specified.");
  EXPECT_EQ(HRESULT_FROM_WIN32(2), static_cast<HRESULT>(0x80070002));
}

}  // namespace
}  // namespace winhost
