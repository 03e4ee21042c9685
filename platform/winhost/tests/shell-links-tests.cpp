/*
 * Tests shortcut files. They are written through a CLSID_ShellLink object and its
 * IPersistFile::Save, then read back three ways: by ReadShellLink, by IPersistFile::Load with
 * GetPath, and by an external reader command whose report LnkInfo turns into a map. The fixture
 * opens a COM apartment for each test and gives each test its own host root, under which every
 * file is created.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "winhost/errors.h"
#include "winhost/shell-links.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/text.h"

namespace winhost {
namespace {
namespace fs = std::filesystem;

// Fields of an independent reader's report ("Local path", "Working directory", ...); "#exit" holds
// its exit status.
std::map<std::string, std::string> LnkInfo(const fs::path& file) {
  // Standard error is merged into the output, so the reader's error messages are parsed along with
  // its report.
  auto result = testing::RunCommand("lnkinfo '" + file.string() + "' 2>&1");
  std::map<std::string, std::string> fields{{"#exit", std::to_string(result.status)}};
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) {
    // Only "label: value" lines count. The split is at the first ": ", so a value may itself
    // contain colons.
    auto colon = line.find(": ");
    if (colon == std::string::npos) continue;
    auto label = line.substr(0, colon);
    label.erase(0, label.find_first_not_of(" \t"));
    // A label made only of blanks ends up empty, because npos + 1 wraps to 0 and the second erase
    // then removes nothing.
    label.erase(label.find_last_not_of(" \t") + 1);
    // If a label repeats, the later line overwrites the earlier one.
    fields[label] = line.substr(colon + 2);
  }
  return fields;
}

// Returns the first failing HRESULT. An empty working directory or empty arguments are skipped
// rather than set to empty strings.
HRESULT SaveLink(const ShellLinkData& data, const fs::path& file) {
  ComPtr<IShellLinkW> link;
  HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.PutVoid());
  if (FAILED(hr)) return hr;
  if (FAILED(hr = link->SetPath(data.target.c_str()))) return hr;
  if (!data.working_directory.empty() && FAILED(hr = link->SetWorkingDirectory(data.working_directory.c_str()))) {
    return hr;
  }
  if (!data.arguments.empty() && FAILED(hr = link->SetArguments(data.arguments.c_str()))) return hr;
  ComPtr<IPersistFile> persist;
  if (FAILED(hr = link.As(persist))) return hr;
  // The UTF-8 path is widened for Save. TRUE makes the saved file the object's current file.
  return persist->Save(FromUtf8(file.string()).c_str(), TRUE);
}

class ShellLinks : public ::testing::Test {
 protected:
  // Members are built before this body runs and destroyed after the destructor body, so root_
  // exists before COM is initialised and outlives CoUninitialize.
  ShellLinks() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  ~ShellLinks() override { CoUninitialize(); }
  testing::ScopedHostRoot root_;
};

TEST_F(ShellLinks, SavedLinksReadBackHereAndInAnIndependentReader) {
  auto exe = root_.path() / "Program Files (x86)/Quenmark/Gearwise/Gearwise.exe";
  fs::create_directories(exe.parent_path());
  std::ofstream(exe) << "binary";
  // The cases cover a full link, a link without a working directory, a target alone, and non-ASCII
  // text with embedded quotes.
  const ShellLinkData cases[] = {
      {FromUtf8(exe.string()), FromUtf8(exe.parent_path().string()), L"--initial-window-state=minimized"},
      {L"/opt/installer.exe", L"", L"--uninstall"},
      {L"/opt/target.exe", L"", L""},
      {L"/opt/Caf\u00e9 \u65e5\u672c/app.exe", L"/opt/Caf\u00e9 \u65e5\u672c", L"--name=\"\u00e9\u65e5\""},
  };
  int n = 0;
  for (const auto& data : cases) {
    auto file = root_.path() / ("link" + std::to_string(n++) + ".lnk");
    SCOPED_TRACE(ToUtf8(data.target));
    ASSERT_EQ(SaveLink(data, file), S_OK);
    EXPECT_EQ(ReadShellLink(file), data);

    auto fields = LnkInfo(file);
    EXPECT_EQ(fields["#exit"], "0");
    EXPECT_EQ(fields["Local path"], ToUtf8(data.target));
    // The external reader leaves out fields that are empty, so a missing label is compared as an
    // empty string.
    EXPECT_EQ(fields.count("Working directory") ? fields["Working directory"] : "", ToUtf8(data.working_directory));
    EXPECT_EQ(fields.count("Command line arguments") ? fields["Command line arguments"] : "",
              ToUtf8(data.arguments));
  }
}

TEST_F(ShellLinks, SaveOverwritesButCreatesNoFolder) {
  auto file = root_.path() / "Users/bob/Desktop/Quenmark Gearwise.lnk";
  ASSERT_EQ(SaveLink({L"/a.exe", L"", L"--old"}, file), S_OK);
  // The second save overwrites the first, and the old arguments do not survive it.
  ASSERT_EQ(SaveLink({L"/b.exe", L"", L""}, file), S_OK);
  EXPECT_EQ(ReadShellLink(file), (ShellLinkData{L"/b.exe", L"", L""}));

  auto nowhere = root_.path() / "missing/folder/x.lnk";
  // A missing parent folder is not created; Save fails with ERROR_PATH_NOT_FOUND instead.
  EXPECT_EQ(SaveLink({L"/a.exe", L"", L""}, nowhere), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
  EXPECT_FALSE(fs::exists(nowhere.parent_path()));

  std::ofstream(root_.path() / "not-a-link.lnk") << "plain text, long enough to pass for a header? no.";
  // A file that is not a link and a file that does not exist both read as nullopt.
  EXPECT_EQ(ReadShellLink(root_.path() / "not-a-link.lnk"), std::nullopt);
  EXPECT_EQ(ReadShellLink(root_.path() / "absent.lnk"), std::nullopt);
}

// What Load and GetPath answer for a link, a file that is no link and a missing file.
TEST_F(ShellLinks, LoadedLinksGiveTheirTarget) {
  const auto link = root_.path() / "Users/bob/Desktop/Quenmark Gearwise.lnk";
  ASSERT_EQ(SaveLink({L"/opt/Gearwise.exe", L"/opt", L""}, link), S_OK);
  std::ofstream(root_.path() / "not-a-link.lnk") << "plain text";
  const struct {
    fs::path file;
    HRESULT loaded;
    std::wstring target;
  } cases[] = {{link, S_OK, L"/opt/Gearwise.exe"},
               {root_.path() / "not-a-link.lnk", E_FAIL, L""},
               {root_.path() / "absent.lnk", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), L""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.string());
    ComPtr<IShellLinkW> object;
    ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, object.PutVoid()),
              S_OK);
    ComPtr<IPersistFile> persist;
    ASSERT_EQ(object.As(persist), S_OK);
    EXPECT_EQ(persist->Load(FromUtf8(c.file.string()).c_str(), 0), c.loaded);
    // The buffer is filled beforehand so the check proves that GetPath writes an empty string even
    // when it returns S_FALSE.
    wchar_t target[64] = L"x";
    EXPECT_EQ(object->GetPath(target, 64, nullptr, 0), c.target.empty() ? S_FALSE : S_OK);
    EXPECT_EQ(std::wstring(target), c.target);
  }
  ComPtr<IShellLinkW> object;
  ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, object.PutVoid()), S_OK);
  ASSERT_EQ(object->SetPath(L"/opt/Gearwise.exe"), S_OK);
  wchar_t short_buffer[4];
  // Four characters cannot hold the path, so GetPath reports the Win32 insufficient-buffer error
  // rather than cutting the path short.
  EXPECT_EQ(object->GetPath(short_buffer, 4, nullptr, 0), HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
}

}  // namespace
}  // namespace winhost
