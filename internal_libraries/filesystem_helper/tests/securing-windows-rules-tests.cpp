// The securing as Windows names and keeps folders: names compared without letter case, and a
// folder of a standard user's that a stop leaves in the protected folder no longer his.
#include <gtest/gtest.h>

#include <filesystem>

#include "common_helpers/text.h"
#include "filesystem_helper/folder-security.h"
#include "winhost/directories.h"
#include "winhost/file-handles.h"
#include "winhost/file-security.h"
#include "winhost/files.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/testing/standard-user.h"
#include "winhost/testing/test-files.h"

namespace FilesystemHelper {
namespace {
namespace fs = std::filesystem;

class SecuringByWindowsRules : public ::testing::Test {
 protected:
  winhost::testing::ScopedHostRoot root_;
  const fs::path company_ = root_.path() / "ProgramData" / "Quenmark";
  const fs::path product_ = company_ / "Gearwise";
};

// Windows folds letter case: a company folder holding only "GEARWISE" holds only the product's.
TEST_F(SecuringByWindowsRules, ACompanyFolderHoldingOnlyTheProductInOtherLettersIsProtected) {
  fs::create_directories(company_ / "GEARWISE");

  SecureAdministratorsFolder(product_);

  const auto security = winhost::GetEntrySecurity(company_);
  EXPECT_TRUE(security && security->owned_by_administrator && security->protected_rights);
}

// His folder below the protected one, with a file in it held open: the run stops, and his
// folders left there are the Administrators' and protected, so he can add nothing until the next run.
TEST_F(SecuringByWindowsRules, HisFoldersLeftByAStopAreNoLongerHis) {
  fs::create_directories(product_);
  {
    winhost::testing::ScopedStandardUser alice(L"alice");
    ASSERT_TRUE(winhost::CreateDirectoryW(PathToWString(product_ / "his")));
    ASSERT_TRUE(winhost::CreateDirectoryW(PathToWString(product_ / "his" / "sub")));
    // His file, so that the walk removes his folders rather than take them over.
    const auto file = winhost::CreateFileW(PathToWString(product_ / "his" / "sub" / "held.txt"), winhost::GENERIC_WRITE,
                                           winhost::CREATE_NEW);
    ASSERT_NE(file, winhost::INVALID_HANDLE_VALUE);
    winhost::CloseHandle(file);
  }
  winhost::LockPath(product_ / "his" / "sub" / "held.txt");

  EXPECT_THROW(SecureAdministratorsFolder(product_), SecuringError);

  for (const fs::path& left : {product_ / "his", product_ / "his" / "sub"}) {
    const auto security = winhost::GetEntrySecurity(left);
    ASSERT_TRUE(security && security->exists) << left;
    EXPECT_TRUE(security->owned_by_administrator && security->protected_rights) << left;
    EXPECT_EQ(security->changeable_by, L"") << left;
  }
}

}  // namespace
}  // namespace FilesystemHelper
