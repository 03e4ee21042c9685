/*
 * Tests the host's emulation of Windows Installer calls. Products added with AddMsiProduct carry
 * an upgrade code, properties and a JSON removal script, and are enumerated, queried and removed
 * through the Msi* functions. The MsiTest fixture registers Handler::Entry as the external record
 * handler before each test and clears it after, so each message a removal delivers lands in
 * handler.seen, and the handler's answer steers the removal. A script lists messages to deliver,
 * results returned one per removal call, and the folders, files and registry keys that a
 * succeeding removal deletes. The last test seeds products and scripts through the host tool
 * instead.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>

#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/msi.h"
#include "winhost/registry.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/text.h"

namespace winhost {
namespace {

const std::wstring kUpgrade = L"{6E6D9F62-E9BE-4B33-AD6C-CFDD9094887D}";
const std::wstring kFirst = L"{11111111-2222-3333-4444-555555555555}";
const std::wstring kSecond = L"{AAAAAAAA-2222-3333-4444-555555555555}";

// What the handler saw: message type and the record's fields read back as text.
struct Seen {
  UINT type;
  std::vector<std::wstring> fields;
};

// Collects each delivered message and returns the answer function's value to the emulated
// installer; by default it answers 0.
struct Handler {
  std::vector<Seen> seen;
  std::function<int(UINT type)> answer = [](UINT) { return 0; };

  // Has the record handler signature; context is the Handler given at registration.
  static int Entry(void* context, UINT type, MSIHANDLE record) {
    auto* self = static_cast<Handler*>(context);
    Seen message{type, {}};
    // Record fields are numbered from 1 up to the field count.
    for (UINT i = 1; i <= MsiRecordGetFieldCount(record); ++i) {
      DWORD count = 0;
      // A null buffer only measures: count receives the length without the terminator.
      MsiRecordGetStringW(record, i, nullptr, &count);
      // Example: for RemoveFiles the measure gives 11; the buffer holds 12 characters and count
      // becomes the capacity 12. The read sets count back to 11, and resize drops the terminator.
      std::wstring text(count + 1, L'\0');
      count += 1;
      MsiRecordGetStringW(record, i, text.data(), &count);
      text.resize(count);
      message.fields.push_back(text);
    }
    self->seen.push_back(message);
    // The removal acts on this return value, such as IDRETRY or IDCANCEL.
    return self->answer(type);
  }
};

class MsiTest : public ::testing::Test {
 protected:
  // Registered before each test so messages reach this fixture's handler; TearDown clears it so no
  // later call reaches a destroyed Handler.
  void SetUp() override { MsiSetExternalUIRecord(&Handler::Entry, 0x7B7, &handler, nullptr); }
  void TearDown() override { MsiSetExternalUIRecord(nullptr, 0x7B7, nullptr, nullptr); }

  // Uninstalls by setting the product absent; the default command line suppresses the reboot, and
  // tests pass another to see how command lines are logged.
  static UINT Remove(const std::wstring& code, const wchar_t* command_line = L"REBOOT=ReallySuppress ") {
    return MsiConfigureProductExW(code.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT, command_line);
  }

  testing::ScopedHostRoot root;
  Handler handler;
};

TEST_F(MsiTest, RelatedProductsComeInTheOrderAdded) {
  // kSecond is added before kFirst although it sorts after it, so the indexes below prove the
  // order of addition.
  AddMsiProduct({kSecond, kUpgrade, {}});
  AddMsiProduct({kFirst, kUpgrade, {}});
  // Thirty-nine characters fit a 38-character braced GUID plus the terminator.
  wchar_t buffer[39] = {};
  EXPECT_EQ(MsiEnumRelatedProductsW(kUpgrade.c_str(), 0, 0, buffer), ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(buffer), kSecond);
  // The lower-case upgrade code still matches, so matching ignores case.
  EXPECT_EQ(MsiEnumRelatedProductsW(L"{6e6d9f62-e9be-4b33-ad6c-cfdd9094887d}", 0, 1, buffer), ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(buffer), kFirst);
  EXPECT_EQ(MsiEnumRelatedProductsW(kUpgrade.c_str(), 0, 2, buffer), ERROR_NO_MORE_ITEMS);
  // A malformed GUID is a parameter error, while a well-formed but unknown one simply has no
  // items.
  EXPECT_EQ(MsiEnumRelatedProductsW(L"{6E6D9F62}", 0, 0, buffer), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(MsiEnumRelatedProductsW(L"{00000000-0000-0000-0000-000000000000}", 0, 0, buffer), ERROR_NO_MORE_ITEMS);
  // A bad product code makes AddMsiProduct throw rather than store the product.
  EXPECT_THROW(AddMsiProduct({L"{not-a-guid}", kUpgrade, {}}), std::invalid_argument);
}

TEST_F(MsiTest, ProductPropertiesFollowTheMeasureAndReadProtocol) {
  AddMsiProduct({kFirst, kUpgrade, {{L"VersionString", L"9.1.2.3"}, {L"InstallDate", L""}}});
  DWORD count = 0;
  EXPECT_EQ(MsiGetProductInfoW(kFirst.c_str(), L"VersionString", nullptr, &count), ERROR_SUCCESS);
  EXPECT_EQ(count, 7u);
  wchar_t small[4] = {};
  // Four characters cannot hold 7 plus the terminator, so ERROR_MORE_DATA comes back with count
  // set to the needed length.
  count = 4;
  EXPECT_EQ(MsiGetProductInfoW(kFirst.c_str(), L"VersionString", small, &count), ERROR_MORE_DATA);
  EXPECT_EQ(count, 7u);
  wchar_t buffer[8] = {};
  // Eight characters, 7 plus the terminator, is the smallest capacity that succeeds.
  count = 8;
  EXPECT_EQ(MsiGetProductInfoW(kFirst.c_str(), L"VersionString", buffer, &count), ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(buffer), L"9.1.2.3");

  count = 0;
  // A property stored as empty is known: it succeeds with length 0.
  EXPECT_EQ(MsiGetProductInfoW(kFirst.c_str(), L"InstallDate", nullptr, &count), ERROR_SUCCESS);
  EXPECT_EQ(count, 0u);
  count = 5;
  // An unknown property and an unknown product both reset count to 0, so the stale 5 does not
  // survive the failure.
  EXPECT_EQ(MsiGetProductInfoW(kFirst.c_str(), L"InstallLocation", nullptr, &count), ERROR_UNKNOWN_PROPERTY);
  EXPECT_EQ(count, 0u);
  count = 5;
  EXPECT_EQ(MsiGetProductInfoW(kSecond.c_str(), L"VersionString", nullptr, &count), ERROR_UNKNOWN_PRODUCT);
  EXPECT_EQ(count, 0u);
}

TEST_F(MsiTest, RecordFieldsReadAsIntegersAndTexts) {
  // Three fields, so setting field 4 fails below.
  MSIHANDLE record = MsiCreateRecord(3);
  MsiRecordSetInteger(record, 1, 42);
  MsiRecordSetStringW(record, 2, L"setup (Process Id: 1)");
  MsiRecordSetStringW(record, 3, L"-7");
  EXPECT_EQ(MsiRecordGetFieldCount(record), 3u);
  EXPECT_EQ(MsiRecordGetInteger(record, 1), 42);
  // Text that does not parse as an integer reads as MSI_NULL_INTEGER, and so does a field past the
  // count; -7 parses as a number.
  EXPECT_EQ(MsiRecordGetInteger(record, 2), MSI_NULL_INTEGER);
  EXPECT_EQ(MsiRecordGetInteger(record, 3), -7);
  EXPECT_EQ(MsiRecordGetInteger(record, 9), MSI_NULL_INTEGER);
  wchar_t empty[1] = {L'x'};
  DWORD count = 0;
  // A capacity of 0 has no room even for the terminator, so the call reports the 21-character
  // length of field 2.
  EXPECT_EQ(MsiRecordGetStringW(record, 2, empty, &count), ERROR_MORE_DATA);
  EXPECT_EQ(count, 21u);
  wchar_t number[3] = {};
  count = 3;
  // An integer field reads as its decimal text; 3 characters fit 42 and the terminator.
  EXPECT_EQ(MsiRecordGetStringW(record, 1, number, &count), ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(number), L"42");
  EXPECT_EQ(MsiRecordSetInteger(record, 4, 1), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(MsiCloseHandle(record), ERROR_SUCCESS);
  // After closing, the field count comes back with all bits set, and reads fail with
  // ERROR_INVALID_HANDLE.
  EXPECT_EQ(MsiRecordGetFieldCount(record), 0xFFFFFFFFu);
  EXPECT_EQ(MsiRecordGetStringW(record, 1, number, &count), ERROR_INVALID_HANDLE);
}

TEST_F(MsiTest, UiSettingsKeepTheirPreviousValues) {
  // MsiSetInternalUI returns the level in force before the call; NOCHANGE only reads it, so the
  // third call still sees NONE.
  EXPECT_EQ(MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr), INSTALLUILEVEL_DEFAULT);
  EXPECT_EQ(MsiSetInternalUI(INSTALLUILEVEL_NOCHANGE, nullptr), INSTALLUILEVEL_NONE);
  EXPECT_EQ(MsiSetInternalUI(INSTALLUILEVEL_DEFAULT, nullptr), INSTALLUILEVEL_NONE);
  INSTALLUI_HANDLER_RECORD previous = nullptr;
  // Clearing the handler hands back, through previous, the one SetUp registered.
  MsiSetExternalUIRecord(nullptr, 0x7B7, nullptr, &previous);
  EXPECT_EQ(previous, &Handler::Entry);
  // The stored settings confirm that both the handler and its context are cleared.
  auto settings = GetMsiUiSettings();
  EXPECT_EQ(settings.handler, nullptr);
  EXPECT_EQ(settings.context, nullptr);
}

TEST_F(MsiTest, MessagesReachTheHandlerOnlyWhenTheFilterTakesThem) {
  // Five scripted messages, but only action-start and progress pass the filter set below; the
  // scripted 1603 still comes back as ERROR_INSTALL_FAILURE.
  AddMsiProduct({kFirst, kUpgrade, {}, R"({"messages": [
      {"kind": "action-start", "fields": ["RemoveFiles", "Removing files", "[1]"]},
      {"kind": "progress", "fields": [0, 1000, 0, 0]},
      {"kind": "error", "fields": ["oops"]},
      {"kind": "action-data", "fields": ["x.dll"]},
      {"kind": 50331648, "fields": [null, "user"]}
    ], "results": [1603]})"});
  // Registering again replaces SetUp's filter with just these two kinds.
  MsiSetExternalUIRecord(&Handler::Entry, INSTALLLOGMODE_ACTIONSTART | INSTALLLOGMODE_PROGRESS, &handler, nullptr);
  EXPECT_EQ(Remove(kFirst), ERROR_INSTALL_FAILURE);
  ASSERT_EQ(handler.seen.size(), 2u);
  EXPECT_EQ(handler.seen[0].type, INSTALLMESSAGE_ACTIONSTART);
  EXPECT_THAT(handler.seen[0].fields, ::testing::ElementsAre(L"RemoveFiles", L"Removing files", L"[1]"));
  EXPECT_EQ(handler.seen[1].type, INSTALLMESSAGE_PROGRESS);
  // Numeric script fields reach the handler as decimal text.
  EXPECT_THAT(handler.seen[1].fields, ::testing::ElementsAre(L"0", L"1000", L"0", L"0"));
  EXPECT_EQ(ListMsiProducts().size(), 1u);  // a failed removal keeps the product
}

// Answers the handler gives and what the removal makes of them.
struct AnswerCase {
  const char* name;
  // JSON text of one or more messages, spliced into the script's messages array.
  const char* step;
  int answer;
  UINT result;
  // How many messages the handler should have seen when the removal ends.
  size_t deliveries;
};

class MsiAnswerTest : public MsiTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(MsiAnswerTest, AnswersAreHonoured) {
  const auto& c = GetParam();
  // The script's own result is 0, so any non-zero result comes from the handler's answer.
  AddMsiProduct({kFirst, kUpgrade, {}, std::string(R"({"messages": [)") + c.step + R"(], "results": [0]})"});
  handler.answer = [&](UINT) { return c.answer; };
  EXPECT_EQ(Remove(kFirst), c.result);
  EXPECT_EQ(handler.seen.size(), c.deliveries);
}

// Example: OutOfDiskCancelEnds scripts times 2, but the first IDCANCEL stops the removal, so one
// delivery is seen and the result is 1602, ERROR_INSTALL_USEREXIT.
const AnswerCase kAnswerCases[] = {
    {"FilesInUseRetryRepeatsUpToItsCount",
     R"j({"kind": "files-in-use", "fields": ["a", "setup (Process Id: 4242)"], "times": 3})j", IDRETRY, 0, 3},
    {"FilesInUseIgnoreGoesOn", R"j({"kind": "files-in-use", "times": 3})j", IDIGNORE, 0, 1},
    {"FilesInUseCancelEnds", R"j({"kind": "files-in-use"})j", IDCANCEL, 1602, 1},
    {"OutOfDiskRetryRepeats", R"j({"kind": "out-of-disk-space", "times": 2})j", IDRETRY, 0, 2},
    {"OutOfDiskCancelEnds", R"j({"kind": "out-of-disk-space", "times": 2})j", IDCANCEL, 1602, 1},
    {"ActionDataCancelEnds", R"j({"kind": "action-data"}, {"kind": "action-data"})j", IDCANCEL, 1602, 1},
    {"ProgressCancelEnds", R"j({"kind": "progress", "fields": [2, 5]})j", IDCANCEL, 1602, 1},
    {"ProgressOkGoesOn", R"j({"kind": "progress", "fields": [2, 5]})j", 0, 0, 1},
    {"ErrorAnswersChangeNothing", R"j({"kind": "error"})j", IDCANCEL, 0, 1},
};

// Each instance is named after its case's name field.
INSTANTIATE_TEST_SUITE_P(Msi, MsiAnswerTest, ::testing::ValuesIn(kAnswerCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MsiTest, ResultsComeOnePerCallAndSuccessRemovesWhatTheProductOwned) {
  auto owned = root.path() / "Program Files (x86)/Telmoor/Gearwise";
  std::filesystem::create_directories(owned);
  std::ofstream(owned / "Gearwise.exe") << "x";
  const auto link = root.path() / "Users/Public/Desktop/Gearwise.lnk";
  std::filesystem::create_directories(link.parent_path());
  std::ofstream(link) << "x";
  // An ASSERT inside a lambda returning void ends only the lambda, not the test.
  auto create = [](HKEY root, const wchar_t* path, REGSAM view) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key, nullptr), 0);
    RegCloseKey(key);
  };
  auto exists = [](HKEY root, const wchar_t* path, REGSAM view) {
    HKEY key = nullptr;
    bool found = RegOpenKeyExW(root, path, 0, KEY_READ | view, &key) == ERROR_SUCCESS;
    if (found) RegCloseKey(key);
    return found;
  };
  create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Telmoor\\Gearwise\\Settings", KEY_WOW64_32KEY);
  // The same path in the 64-bit view; the checks below show that a script entry without a view
  // touches only the 32-bit one.
  create(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Telmoor\\Gearwise", KEY_WOW64_64KEY);
  create(HKEY_CURRENT_USER, L"Software\\Telmoor\\Gearwise", 0);
  // A sibling under the same parent, which must survive the removal.
  create(HKEY_CURRENT_USER, L"Software\\Telmoor\\Other", 0);
  AddMsiProduct({kFirst, kUpgrade, {}, R"({"results": [2, 1618, 3010],
      "removes": {"folders": ["Program Files (x86)/Telmoor/Gearwise"],
                  "files": ["Users/Public/Desktop/Gearwise.lnk"],
                  "registry": [{"root": "HKEY_LOCAL_MACHINE", "key": "SOFTWARE\\Telmoor\\Gearwise"},
                               {"root": "HKCU", "view": 64, "key": "Software\\Telmoor\\Gearwise"},
                               {"root": "HKCU", "key": "Software\\Never\\There"}]}})"});
  // Results go one per call, 2 then 1618 then 3010, and only the call that returns 3010 deletes
  // what the script lists.
  EXPECT_EQ(Remove(kFirst), 2u);
  EXPECT_EQ(Remove(kFirst), ERROR_INSTALL_ALREADY_RUNNING);
  EXPECT_TRUE(std::filesystem::exists(owned));
  // 3010 is success with a reboot required, so the listed removals run; the empty command line is
  // logged as given.
  EXPECT_EQ(Remove(kFirst, L""), ERROR_SUCCESS_REBOOT_REQUIRED);
  EXPECT_FALSE(std::filesystem::exists(owned));
  EXPECT_FALSE(std::filesystem::exists(link));
  // Only the named entries go; their parent folders remain.
  EXPECT_TRUE(std::filesystem::exists(link.parent_path()));
  EXPECT_TRUE(std::filesystem::exists(owned.parent_path()));
  EXPECT_FALSE(exists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Telmoor\\Gearwise", KEY_WOW64_32KEY));
  EXPECT_TRUE(exists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Telmoor\\Gearwise", KEY_WOW64_64KEY));  // other view
  EXPECT_FALSE(exists(HKEY_CURRENT_USER, L"Software\\Telmoor\\Gearwise", 0));
  EXPECT_TRUE(exists(HKEY_CURRENT_USER, L"Software\\Telmoor\\Other", 0));
  // The removal drops the product, so a fourth call finds no product.
  EXPECT_TRUE(ListMsiProducts().empty());
  EXPECT_EQ(Remove(kFirst), ERROR_UNKNOWN_PRODUCT);

  // Every call is logged with its command line and result, including the failing and
  // unknown-product ones.
  auto operations = GetMsiOperations();
  ASSERT_EQ(operations.size(), 4u);
  EXPECT_EQ(operations[0].command_line, L"REBOOT=ReallySuppress ");
  EXPECT_EQ(operations[0].result, 2u);
  EXPECT_EQ(operations[2].command_line, L"");
  EXPECT_EQ(operations[3].result, ERROR_UNKNOWN_PRODUCT);
}

TEST_F(MsiTest, ProgressUntilCancelStopsAtTheCancellingAnswer) {
  // One step that keeps sending progress every interval_ms until an answer cancels it.
  AddMsiProduct({kFirst, kUpgrade, {}, R"({"messages": [{"kind": "progress-until-cancel", "interval_ms": 1}]})"});
  // Cancels on the fifth delivery: Entry pushes the message before asking for the answer, so seen
  // already holds 5 at that point.
  handler.answer = [&](UINT) { return handler.seen.size() == 5 ? IDCANCEL : 0; };
  EXPECT_EQ(Remove(kFirst), ERROR_INSTALL_USEREXIT);
  EXPECT_EQ(handler.seen.size(), 5u);
  EXPECT_EQ(handler.seen[0].fields[0], L"2");
  // Nobody to answer: the step cannot be cancelled and is passed over.
  MsiSetExternalUIRecord(nullptr, 0, nullptr, nullptr);
  EXPECT_EQ(Remove(kFirst), ERROR_SUCCESS);
}

TEST_F(MsiTest, ScriptsAreCheckedWhenStored) {
  AddMsiProduct({kFirst, kUpgrade, {}});
  // Rejected in turn: invalid JSON, a top level that is not an object, an unknown message kind, a
  // fractional field, folders leaving the root by .. or by an absolute path, an unknown registry
  // root, and an empty key.
  for (const char* bad : {"[", "[]", R"({"messages": [{"kind": "dance"}]})",
                          R"({"messages": [{"kind": "info", "fields": [1.5]}]})",
                          R"({"removes": {"folders": ["../outside"]}})", R"({"removes": {"folders": ["/etc"]}})",
                          R"({"removes": {"registry": [{"root": "HKEY_NOWHERE", "key": "x"}]}})",
                          R"({"removes": {"registry": [{"root": "HKLM", "key": ""}]}})"}) {
    EXPECT_THROW(SetMsiRemovalScript(kFirst, bad), std::invalid_argument) << bad;
  }
  // A script for a product that was never added is refused too.
  EXPECT_THROW(SetMsiRemovalScript(kSecond, "{}"), std::invalid_argument);
}

TEST_F(MsiTest, InjectedFaultsAnswerInPlaceOfTheProduct) {
  AddMsiProduct({kFirst, kUpgrade, {{L"VersionString", L"1.0"}}, R"({"messages": [{"kind": "info"}]})"});
  // Fields in order are operation, target (none), code and count; the fault answers before the
  // script runs, so no message reaches the handler.
  InjectFault({"MsiConfigureProductExW", std::nullopt, 1603, 1});
  EXPECT_EQ(Remove(kFirst), ERROR_INSTALL_FAILURE);
  EXPECT_TRUE(handler.seen.empty());
  InjectFault({"MsiEnumRelatedProductsW", std::nullopt, 1610, 1});
  wchar_t buffer[39] = {};
  EXPECT_EQ(MsiEnumRelatedProductsW(kUpgrade.c_str(), 0, 0, buffer), 1610u);
  // A fault with a target applies to that property; count is reset to 0 as for a real unknown
  // product.
  InjectFault({"MsiGetProductInfoW", std::string("VersionString"), 1605, 1});
  DWORD count = 9;
  EXPECT_EQ(MsiGetProductInfoW(kFirst.c_str(), L"VersionString", nullptr, &count), ERROR_UNKNOWN_PRODUCT);
  EXPECT_EQ(count, 0u);
}

}  // namespace
}  // namespace winhost

namespace winhost {
namespace {

TEST(MsiTool, SeedsProductsAndScriptsAndShowsThem) {
  testing::ScopedHostRoot root;
  std::string tool = std::string(WINHOST_TOOL) + " --root '" + root.path().string() + "' ";
  // The quoted property reaches the tool as one argument, keeping its spaces and backslashes.
  EXPECT_EQ(testing::RunCommand(tool + "msi add " + ToUtf8(kFirst) + " " + ToUtf8(kUpgrade) +
                                " VersionString=9.1.2.3 'InstallLocation=C:\\Program Files\\Old\\'")
                .status,
            0);
  std::ofstream(root.path() / "script.json") << R"({"results": [1603]})";
  // A leading @ makes the tool read the script from that file.
  EXPECT_EQ(testing::RunCommand(tool + "msi script " + ToUtf8(kFirst) + " @'" + (root.path() / "script.json").string() + "'").status, 0);
  // messages must be an array, so the tool refuses this script with status 2.
  EXPECT_EQ(testing::RunCommand(tool + "msi script " + ToUtf8(kFirst) + " '{\"messages\": 1}' 2>/dev/null").status, 2);
  EXPECT_EQ(testing::RunCommand(tool + "msi add {bad} " + ToUtf8(kUpgrade) + " 2>/dev/null").status, 2);
  // A direct call from this process sees the product the tool seeded and returns the script's
  // 1603.
  EXPECT_EQ(MsiConfigureProductExW(kFirst.c_str(), 0, INSTALLSTATE_ABSENT, L"REBOOT=ReallySuppress "), 1603u);

  auto list = testing::RunCommand(tool + "msi list");
  // Properties print sorted by name rather than in the order given, then the stored script text,
  // then each logged removal with its bracketed command line and result.
  EXPECT_EQ(list.output, "  " + ToUtf8(kFirst) + " upgrade " + ToUtf8(kUpgrade) +
                             "\n    InstallLocation = C:\\Program Files\\Old\\\n    VersionString = 9.1.2.3\n"
                             "    removal script {\"results\": [1603]}\n"
                             "  removal of " + ToUtf8(kFirst) + " [REBOOT=ReallySuppress ] -> 1603\n");
  EXPECT_THAT(testing::RunCommand(tool + "show").output, ::testing::HasSubstr("== windows installer\n"));
}

}  // namespace
}  // namespace winhost
