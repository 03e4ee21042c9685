/*
 * Tests AppInfoHolder against a scoped host root with injectable Windows faults. The holder keeps
 * the record under the "app-info" key of a file in the program data folder. That file holds hex
 * text, decrypted here with the openssl command line as an independent check. The tests cover the
 * rules that reject a stored record and delete the file, the failures to read or check that keep
 * the file, and the uninstall mark. They also cover the dates derived from install_date, the key
 * and IV never reaching the log, and reads during writes on another thread.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "common_helpers/text.h"
#include "logging/testing/log-capture.h"
#include "brand/folders.h"
#include "installer-kernel/app-info-holder.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/testing/test-files.h"

namespace InstallerKernel {
namespace {

using winhost::testing::ReadTextFile;
namespace fs = std::filesystem;
using nlohmann::json;

// Each byte becomes two lowercase digits, high nibble first: byte 0x3A gives "3a".
std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

class AppInfoHolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install_dir_ = root_.path() / "Program Files" / "Quenmark" / "Gearwise";
    // A record is accepted only if both the install folder and its version subfolder exist, so
    // both are created before each test.
    fs::create_directories(install_dir_ / "11.0.20575.1481");
  }

  AppInfo Record() const {
    AppInfo info;
    info.revision = 1;
    info.install_id = "3f1e2d4c-0000-4000-8000-000000000001";
    info.deploy_platform = "prod";
    info.version = "11.0.20575.1481";
    info.install_dir = PathToWString(install_dir_);
    info.create_desktop_shortcut = true;
    info.launch_app = true;
    info.install_date = 1709647629;
    info.update_date = 1709647700;
    return info;
  }

  // The file's hex text through the openssl command-line cipher.
  std::string DecryptWithOpenssl(const fs::path& file) const {
    const std::string hex = ReadTextFile(file);
    // The stored file must hold only lowercase hex digits.
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
    const fs::path cipher = root_.path() / "cipher.bin";
    {
      std::ofstream out(cipher, std::ios::binary);
      // Digit pairs are read; a trailing odd digit would be dropped.
      for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.put(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
      }
    }
    // openssl takes the key and IV as hex. Only the first 16 bytes of the IV are used, one AES
    // block.
    const auto result = winhost::testing::RunCommand(
        std::string(OPENSSL_EXE) + " enc -d -aes-256-cbc -K " + Hex(GW_APP_INFO_KEY) + " -iv " +
        Hex(std::string(GW_APP_INFO_IV).substr(0, 16)) + " -in '" + cipher.string() + "'");
    EXPECT_EQ(result.status, 0);
    return result.output;
  }

  fs::path AppInfoFile() const { return GetProgramDataDir() / "app-info"; }

  // A plain JSON document is accepted by the encrypted store, which keeps tests readable.
  void WriteDocument(const json& document) const {
    fs::create_directories(AppInfoFile().parent_path());
    std::ofstream(AppInfoFile()) << document.dump(2);
  }

  // The install folder and program data folder of each test lie under this root.
  winhost::testing::ScopedHostRoot root_;
  fs::path install_dir_;
};

// What the holder writes is the documented format, checked with an independent cipher.
TEST_F(AppInfoHolderTest, WrittenFileDecryptsWithOpensslToTheRecord) {
  AppInfoHolder holder;
  holder.Set(Record());

  // The record sits under the "app-info" key of the decrypted document.
  const json document = json::parse(DecryptWithOpenssl(AppInfoFile()));
  const json expected = json::parse(R"({"app-info": {
      "revision": 1, "install_id": "3f1e2d4c-0000-4000-8000-000000000001", "deploy_platform": "prod",
      "version": "11.0.20575.1481", "install_dir": ")" + install_dir_.string() + R"(",
      "create_desktop_shortcut": true, "launch_app": true,
      "install_date": 1709647629, "update_date": 1709647700}})");
  EXPECT_EQ(document, expected);

  // A fresh holder reads back exactly what the first one stored.
  AppInfoHolder next;
  EXPECT_TRUE(next.IsAppInstalled());
  EXPECT_EQ(next.Get(), Record());
}

// change edits the record or the disk before loading. accepted is the expected IsAppInstalled
// result, file_kept says whether the file survives, and log_line is a text the log must contain.
struct AcceptanceCase {
  const char* name;
  std::function<void(json& record, const fs::path& install_dir)> change;
  bool accepted;
  bool file_kept;
  const char* log_line;
};

TEST_F(AppInfoHolderTest, AcceptanceRules) {
  // Only "cannot be checked" and "cannot be read" keep the file; every other rejection deletes it.
  // An empty install_id logs at debug level while the other field checks log errors. A wrongly
  // typed install_date fails reading and shows only "not found". "no update_date" expects an empty
  // text, which any log contains.
  const std::vector<AcceptanceCase> cases = {
      {"complete", [](json&, const fs::path&) {}, true, true, "[debug] [AppInfoHolder] app_info="},
      {"no update_date", [](json& r, const fs::path&) { r.erase("update_date"); }, true, true, ""},
      {"empty install_id", [](json& r, const fs::path&) { r["install_id"] = ""; }, false, false,
       "[debug] [IsValid] no install id\n"},
      {"empty deploy_platform", [](json& r, const fs::path&) { r["deploy_platform"] = ""; }, false, false,
       "[error] [IsValid] deploy_platform not set\n"},
      {"no version", [](json& r, const fs::path&) { r.erase("version"); }, false, false,
       "[error] [IsValid] version not set\n"},
      {"empty install_dir", [](json& r, const fs::path&) { r["install_dir"] = ""; }, false, false,
       "[error] [IsValid] install_dir not set\n"},
      {"install folder gone", [](json&, const fs::path& dir) { fs::remove_all(dir); }, false, false,
       "[error] [IsValid] install_dir doesn't exist\n"},
      {"version folder gone", [](json&, const fs::path& dir) { fs::remove_all(dir / "11.0.20575.1481"); }, false,
       false, "[error] [IsValid] app_version_install_dir doesn't exist\n"},
      {"install folder is a file",
       [](json&, const fs::path& dir) {
         fs::remove_all(dir);
         // A plain file takes the install folder's place, and the failure is reported by the
         // version-folder check.
         std::ofstream(dir) << "x";
       },
       false, false, "[error] [IsValid] app_version_install_dir doesn't exist\n"},
      {"install_date not a number", [](json& r, const fs::path&) { r["install_date"] = true; }, false, false,
       "[debug] [AppInfoHolder] app info not found\n"},
      {"install folder cannot be checked",
       [](json&, const fs::path& dir) {
         winhost::InjectFault({"GetFileAttributesW", dir.string(), winhost::ERROR_ACCESS_DENIED, 1});
       },
       false, true, "[error] [IsValid] install_dir can't be checked. error=5\n"},
      {"file cannot be read",
       [](json&, const fs::path&) {
         const auto file = (GetProgramDataDir() / "app-info").string();
         winhost::InjectFault({"ReadFile", file, winhost::ERROR_SHARING_VIOLATION, 1});
       },
       false, true, "failed to read settings file. path="},
  };
  // Each case recreates the folders, then clears faults and removes the folder and the file, so no
  // case inherits another's disk or faults.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(install_dir_ / "11.0.20575.1481");
    json record = Record();
    c.change(record, install_dir_);
    // An unrelated "other" key sits beside the record, as in a shared document.
    WriteDocument({{"app-info", record}, {"other", 1}});

    Logging::testing::LogCapture log{Logging::testing::kWithOperationPattern};
    AppInfoHolder holder;
    EXPECT_EQ(holder.IsAppInstalled(), c.accepted);
    EXPECT_EQ(fs::exists(AppInfoFile()), c.file_kept);
    EXPECT_TRUE(log.Contains(c.log_line)) << log.Text();
    if (!c.accepted) {
      EXPECT_TRUE(log.Contains("[debug] [AppInfoHolder] app info not found\n"));
      // Even with no accepted record, GetDeployPlatform gives "prod" and GetInstalledVersion gives
      // empty text, including in the case whose record held an empty platform.
      EXPECT_EQ(holder.GetDeployPlatform(), "prod");
      EXPECT_EQ(holder.GetInstalledVersion(), "");
    }
    winhost::ClearFaults();
    fs::remove_all(install_dir_);
    fs::remove_all(AppInfoFile());
  }
}

TEST_F(AppInfoHolderTest, MissingOrUnreadableFile) {
  {
    Logging::testing::LogCapture log{Logging::testing::kWithOperationPattern};
    AppInfoHolder holder;
    EXPECT_FALSE(holder.IsAppInstalled());
    EXPECT_TRUE(log.Contains("[debug] [AppInfoHolder] app info not found\n"));
    // A missing file neither throws nor creates the program data folder.
    EXPECT_FALSE(fs::exists(GetProgramDataDir()));
  }
  fs::create_directories(AppInfoFile().parent_path());
  std::ofstream(AppInfoFile()) << "0123abcd";  // hex that does not decrypt
  AppInfoHolder holder;
  EXPECT_FALSE(holder.IsAppInstalled());
  // A file that fails to decrypt is deleted, like a rejected record.
  EXPECT_FALSE(fs::exists(AppInfoFile()));
}

TEST_F(AppInfoHolderTest, NoCommonFolderIsLoggedNotThrown) {
  winhost::InjectFault({"SHGetFolderPathW", "35", winhost::E_ACCESSDENIED});
  Logging::testing::LogCapture log{Logging::testing::kWithOperationPattern};
  AppInfoHolder holder;
  EXPECT_FALSE(holder.IsAppInstalled());
  // The constructor logs the folder failure and carries on with no record.
  EXPECT_TRUE(log.Contains("[error] [AppInfoHolder] failed to create json serializer. error=failed to get special folder path."));
  EXPECT_ANY_THROW(holder.Set(Record()));
  EXPECT_TRUE(holder.IsAppInstalled());  // replaced before the store failed
}

TEST_F(AppInfoHolderTest, EmptyValueRemovesOnlyTheRecord) {
  WriteDocument({{"app-info", Record()}, {"other", "kept"}});
  AppInfoHolder holder;
  ASSERT_TRUE(holder.IsAppInstalled());
  // Setting an empty value removes only the "app-info" key; the other key stays in the file.
  holder.Set(std::nullopt);
  EXPECT_FALSE(holder.IsAppInstalled());

  EXPECT_EQ(json::parse(DecryptWithOpenssl(AppInfoFile())), json::parse(R"({"other": "kept"})"));
  EXPECT_FALSE(AppInfoHolder().IsAppInstalled());
}

// The uninstall's mark: the product counts as installed no more, and the record stays, whatever
// is already gone, until the removal deletes it last. A program that does not know the key reads
// the record as before.
TEST_F(AppInfoHolderTest, AMarkedRecordIsKeptAsTheUninstallsPlanUntilDeleted) {
  {
    AppInfoHolder holder;
    holder.Set(Record());
    // Once marked, the holder reports no installed record.
    ASSERT_TRUE(holder.MarkUninstallStarted());
    EXPECT_FALSE(holder.Get());
  }
  json document = json::parse(DecryptWithOpenssl(AppInfoFile()));
  EXPECT_EQ(document["app-info"]["uninstall_started"], true);
  // Apart from the added uninstall_started key, the stored record still equals Record().
  document["app-info"].erase("uninstall_started");
  EXPECT_EQ(document["app-info"], json(Record()));

  // With the install folder gone, a plain record would be rejected and deleted, but the marked one
  // stays.
  fs::remove_all(install_dir_);
  AppInfo marked = Record();
  marked.uninstall_started = true;
  AppInfoHolder next;
  EXPECT_FALSE(next.IsAppInstalled());
  EXPECT_EQ(next.GetUninstallStarted(), marked);
  EXPECT_TRUE(fs::exists(AppInfoFile()));
  EXPECT_TRUE(next.DeleteRecord());
  EXPECT_FALSE(fs::exists(AppInfoFile()));
  EXPECT_FALSE(next.GetUninstallStarted());
  // Deleting a record that is already gone still reports success.
  EXPECT_TRUE(next.DeleteRecord());  // already gone
}

// Taken with a data folder whose removal then failed, the marked record is written again for the
// next uninstall; without a mark there is nothing to keep.
TEST_F(AppInfoHolderTest, AMarkedRecordGoneWithItsFolderIsWrittenAgain) {
  AppInfoHolder holder;
  // Before any mark there is nothing to keep, so the result is false.
  EXPECT_FALSE(holder.KeepUninstallStarted());
  holder.Set(Record());
  ASSERT_TRUE(holder.MarkUninstallStarted());
  // The file's removal stands in for a data folder that was taken away with it.
  ASSERT_TRUE(fs::remove(AppInfoFile()));

  ASSERT_TRUE(holder.KeepUninstallStarted());
  AppInfo marked = Record();
  marked.uninstall_started = true;
  EXPECT_EQ(AppInfoHolder().GetUninstallStarted(), marked);
}

TEST_F(AppInfoHolderTest, FailedSaveIsAnError) {
  // A folder holding a file where the record should go: nothing can be saved there.
  fs::create_directories(AppInfoFile() / "inside");
  AppInfoHolder holder;
  try {
    holder.Set(Record());
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Failed to save app info");
  }
}

TEST_F(AppInfoHolderTest, DatesAsTextAndDays) {
  using std::chrono::seconds;
  // now is counted in whole seconds since the epoch.
  const auto now = std::chrono::duration_cast<seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  struct DateCase {
    std::int64_t install_date;
    std::int32_t days;
    std::string iso;
  };
  // Days are whole 86400-second periods, truncated. A date 86340 seconds ago counts as 0 days,
  // while one 86405 seconds ago counts as 1. A future date gives 0 and an error log, yet the
  // record is still accepted. Both bounds of the accepted range format without overflow.
  const std::vector<DateCase> cases = {
      {0, static_cast<std::int32_t>(now / 86400), "1970-01-01T00:00:00"},
      {1709647629, static_cast<std::int32_t>((now - 1709647629) / 86400), "2024-03-05T14:07:09"},
      {now - 86400 + 60, 0, ""},  // leaves a minute for the test to run
      {now - 86400 - 5, 1, ""},
      {now + 100, 0, ""},
      {kLatestDate, 0, "9999-12-31T23:59:59"},  // far in the future, no overflow
      {kEarliestDate, static_cast<std::int32_t>((now - kEarliestDate) / 86400), "1601-01-01T00:00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.install_date);
    AppInfo record = Record();
    record.install_date = c.install_date;
    WriteDocument({{"app-info", record}});
    Logging::testing::LogCapture log{Logging::testing::kWithOperationPattern};
    AppInfoHolder holder;
    EXPECT_EQ(holder.GetDaysSinceInstall(), c.days);
    if (!c.iso.empty()) EXPECT_EQ(holder.GetIsoExtendedInstallDate(), c.iso);
    if (c.install_date > now) {
      // The future date is logged as an error and then as "app not installed" for the day count,
      // while IsAppInstalled stays true.
      EXPECT_TRUE(log.Contains("[error] [GetDaysSinceInstall] install_date > now\n[debug] [GetDaysSinceInstall] app not installed\n"));
      EXPECT_TRUE(holder.IsAppInstalled());
    }
  }
  // A record set in this run with a date no clock holds: unknown, not an overflow.
  AppInfoHolder holder;
  AppInfo record = Record();
  // A value set directly skips the reader's range check, so the day count and the date text must
  // handle it themselves.
  record.install_date = INT64_MAX;
  holder.Set(record);
  Logging::testing::LogCapture log{Logging::testing::kWithOperationPattern};
  EXPECT_EQ(holder.GetDaysSinceInstall(), 0);
  EXPECT_EQ(holder.GetIsoExtendedInstallDate(), "");
  EXPECT_TRUE(log.Contains("[error] [GetDaysSinceInstall] install_date unreadable. install_date=9223372036854775807"));

  fs::remove(AppInfoFile());
  // With no file, both derived values fall back to 0 and empty text.
  EXPECT_EQ(AppInfoHolder().GetDaysSinceInstall(), 0);
  EXPECT_EQ(AppInfoHolder().GetIsoExtendedInstallDate(), "");
}

TEST_F(AppInfoHolderTest, KeyAndIvNeverReachTheLog) {
  Logging::testing::LogCapture log{Logging::testing::kWithOperationPattern};
  // Writing, reading back and rejecting a record each log, so the check below covers all three
  // paths.
  AppInfoHolder holder;
  holder.Set(Record());
  AppInfoHolder again;
  fs::remove_all(install_dir_);
  AppInfoHolder rejected;
  ASSERT_FALSE(log.Text().empty());
  EXPECT_FALSE(log.Contains(GW_APP_INFO_KEY));
  // The IV is checked by its first 16 bytes, the part the cipher uses.
  EXPECT_FALSE(log.Contains(std::string(GW_APP_INFO_IV).substr(0, 16)));
}

// The worker writes the record while the main thread and the statistics read it.
TEST_F(AppInfoHolderTest, ReadsDuringWritesOnAnotherThread) {
  AppInfoHolder holder;
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!done) {
      const auto info = holder.Get();
      // A present record with an empty install_id would be a half-written value.
      if (info && info->install_id.empty()) ++bad;
      holder.GetDeployPlatform();
    }
  });
  // The last pass, i = 19, is odd, so the record is set at the end.
  for (int i = 0; i < 20; ++i) holder.Set(i % 2 ? std::optional<AppInfo>(Record()) : std::nullopt);
  done = true;
  reader.join();
  EXPECT_EQ(bad, 0);
}

}  // namespace
}  // namespace InstallerKernel
