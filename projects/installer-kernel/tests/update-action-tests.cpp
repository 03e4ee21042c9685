#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "common_helpers/folders.h"
#include "crypt-helper/base64.h"
#include "installer-kernel/actions-factory.h"
#include "installer-kernel/actions/old-versions.h"
#include "installer-kernel/actions/update-action.h"
#include "installer-kernel/app-info-holder.h"
#include "installer-kernel/kernel.h"
#include "installer-kernel/update-info.h"
#include "kernel-test-support.h"
#include "maker-services/maker-options.h"
#include "maker-services/server.h"
#include "msi_helper/product.h"
#include "winhost/folders.h"
#include "winhost/msi.h"
#include "winhost/registry.h"
#include "winhost/testing/test-files.h"
#include "winreg/reg-key.h"

namespace InstallerKernel {
namespace {

namespace fs = std::filesystem;
using winhost::testing::ReadTextFile;
using winhost::testing::WriteTextFile;

TEST(UpdateAction, Version10IsTheThreeCharacters10Dot) {
  EXPECT_TRUE(IsVersion10("10.5.0.120"));
  for (const char* other : {"11.0.1.1", "1.0.0.0", "10", "1", "", "010.1", "100.1"}) {
    EXPECT_FALSE(IsVersion10(other)) << other;
  }
}

using testing::kMsiProductCode;
constexpr const wchar_t* kPredecessorKey = L"Software\\Telmoor\\Gearwise";

// The update service's answer offering `version` from the services stand-in.
std::string UpdateAnswer(const MakerServices::Server& server, const std::string& version) {
  nlohmann::json configuration = {{"revision", 1}, {"version", version}, {"components", nlohmann::json::array()}};
  for (const char* platform : {"x86", "x64"}) {
    configuration["components"].push_back(
        {{"id", "application"}, {"url", server.DownloadUrl("application.zip", version, platform)}, {"platform", platform}});
  }
  return Base64Encode(nlohmann::json{{"configuration", configuration.dump()}}.dump());
}

bool KeyExists(const wchar_t* sub_key) {
  winhost::HKEY key = nullptr;
  if (winhost::RegOpenKeyExW(winhost::HKEY_CURRENT_USER, sub_key, 0, winhost::KEY_READ, &key) != 0) return false;
  winhost::RegCloseKey(key);
  return true;
}

// The update run through the kernel, as a silent run starts it after Init.
class UpdateRun : public testing::KernelTest {
 protected:
  UpdateRun() { server_.RegisterWithHost(); }

  // Starts the update with `version` on offer; `while_running` is called on this thread while the
  // action runs. The outcome: "finished", "interrupted" or "failed <error>".
  std::string Run(const std::string& version = "11.0.1.2", const std::function<void(Kernel&)>& while_running = {}) {
    ActionsFactory::testing::ScopedMaker maker(Action::Update, [this, version](const ActionContext& context) {
      UpdateInfoInitParams params;
      params.update_service_info = UpdateAnswer(server_, version);
      context.update_info_holder.lock()->Init(params);
      return std::make_shared<UpdateAction>(context);
    });
    Kernel kernel;
    std::string outcome;
    auto signals = kernel.GetSignals();
    auto finished = signals->AttachOnActionFinished([&](Action) { outcome = "finished"; });
    auto failed = signals->AttachOnActionFailed([&](Action, const std::string& error) { outcome = "failed " + error; });
    auto interrupted = signals->AttachOnActionInterrupted([&](Action) { outcome = "interrupted"; });
    kernel.Start(Action::Update);
    if (while_running) while_running(kernel);
    kernel.Join();
    return outcome;
  }

  fs::path PredecessorFolder() const { return root_.path() / "Program Files (x86)" / "Telmoor" / "Gearwise"; }
  fs::path OldProgramData() const { return root_.path() / "ProgramData" / "Telmoor" / "Gearwise"; }
  fs::path ProgramData() const { return root_.path() / "ProgramData" / "Quenmark" / "Gearwise"; }

  // The predecessor in "...\Telmoor\Gearwise\10.5\bin\", its removal played from `script`.
  void InstallPredecessor(const std::string& script = R"({"results": [0]})", const std::string& version = "10.5.0.120") {
    winhost::AddMsiProduct({kMsiProductCode, MsiHelper::kUpgradeCode,
                            {{L"InstallLocation", PathToWString(PredecessorFolder() / "10.5" / "bin") + L"/"},
                             {L"VersionString", StringToWString(version)}},
                            script});
    WriteTextFile(PredecessorFolder() / "10.5" / "bin" / "Gearwise.exe", "old app");
    WriteTextFile(OldProgramData() / "settings" / "scan", "old scan");
    winreg::RegKey(winhost::HKEY_CURRENT_USER, kPredecessorKey).SetDwordValue(L"x", 1);
  }

  static std::optional<AppInfo> Record() { return AppInfoHolder().Get(); }

  MakerServices::Server server_{MakerServices::MakerOptions()};
};

// Our installation and the predecessor side by side: the record says where we are, so nothing is
// migrated, the predecessor goes, the product key comes and the record is only updated.
TEST_F(UpdateRun, RecordAndPredecessorTogether) {
  Install();
  AppInfo chosen = *Record();
  chosen.create_desktop_shortcut = false;
  AppInfoHolder().Set(chosen);
  InstallPredecessor();
  const fs::path desktop_link = WStringToPath(GetSpecialFolderPath(winhost::CSIDL_DESKTOP)) / "Quenmark Gearwise.lnk";
  WriteTextFile(desktop_link, "stale link");

  EXPECT_EQ(Run(), "finished");
  EXPECT_FALSE(MsiHelper::FindRelatedProduct());
  // Migrated before its removal, nothing of this product's overwritten.
  EXPECT_EQ(ReadTextFile(ProgramData() / "settings" / "scan"), "old scan");
  EXPECT_FALSE(fs::exists(OldProgramData()));
  EXPECT_TRUE(fs::exists(InstallDir() / "11.0.1.2" / "Gearwise.exe"));
  EXPECT_FALSE(fs::exists(InstallDir() / "11.0.20575.1481"));
  EXPECT_FALSE(fs::exists(desktop_link));  // removed and, as chosen, not made again
  EXPECT_TRUE(KeyExists(L"Software\\Quenmark\\Gearwise"));
  const auto record = Record();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->install_id, chosen.install_id);
  EXPECT_EQ(record->install_date, chosen.install_date);
  EXPECT_EQ(record->version, "11.0.1.2");
  EXPECT_FALSE(record->create_desktop_shortcut);
}

// From the step that switches interruption off, a stop request reaches only the installer, which
// is answered cancel: the action ends as interrupted with the predecessor's data still there.
TEST_F(UpdateRun, StopRequestDuringThePredecessorsRemovalEndsItAsInterrupted) {
  InstallPredecessor(R"({"messages": [{"kind": "progress-until-cancel", "interval_ms": 10}], "results": [0]})");
  const auto outcome = Run("11.0.1.2", [](Kernel& kernel) {
    // The product key is the last thing deleted before the installer is called.
    for (int i = 0; i < 3000 && KeyExists(kPredecessorKey); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kernel.Interrupt();
  });
  EXPECT_EQ(outcome, "interrupted");
  const auto operations = winhost::GetMsiOperations();
  ASSERT_EQ(operations.size(), 1u);
  EXPECT_EQ(operations[0].result, 1602u);
  EXPECT_TRUE(MsiHelper::FindRelatedProduct());
  EXPECT_EQ(ReadTextFile(OldProgramData() / "settings" / "scan"), "old scan");
  // Recorded before the predecessor's removal began; the note makes the next run finish it.
  const auto record = Record();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->version, "11.0.1.2");
  const auto pending = ReadOldVersions();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->folders, std::vector<std::string>{PredecessorFolder().string()});
}

constexpr const wchar_t* kUsable = L"usable";

struct RefusalCase {
  const char* name;
  std::optional<std::wstring> install_location;  // the predecessor's (kUsable: a sound one); none: no predecessor
  std::string version;
  std::string outcome;
};

void PrintTo(const RefusalCase& row, std::ostream* out) { *out << row.name; }

class UpdateRefusal : public UpdateRun, public ::testing::WithParamInterface<RefusalCase> {};

// Refused before a step runs: nothing is downloaded, the predecessor and its data stay.
TEST_P(UpdateRefusal, StopsItBeforeAnyStep) {
  const RefusalCase& row = GetParam();
  if (row.install_location) {
    const std::wstring location =
        *row.install_location == kUsable ? PathToWString(PredecessorFolder() / "10.5" / "bin") : *row.install_location;
    winhost::AddMsiProduct({kMsiProductCode, MsiHelper::kUpgradeCode, {{L"InstallLocation", location}}, "{}"});
    WriteTextFile(OldProgramData() / "settings" / "scan", "old scan");
  }
  EXPECT_EQ(Run(row.version), row.outcome);
  EXPECT_TRUE(server_.Requests("application.zip").empty());
  EXPECT_TRUE(winhost::GetMsiOperations().empty());
  if (row.install_location) EXPECT_EQ(ReadTextFile(OldProgramData() / "settings" / "scan"), "old scan");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateRefusal,
    ::testing::Values(RefusalCase{"VersionLeavingTheFolder", kUsable, "../x", "failed invalid version"},
                      RefusalCase{"VersionWithParent", kUsable, "11.0.1.2/..", "failed invalid version"},
                      RefusalCase{"RelativeLocation", L"Telmoor\\Gearwise\\10.5\\bin\\", "11.0.1.2",
                                  "failed invalid predecessor install location"},
                      RefusalCase{"EmptyLocation", L"", "11.0.1.2", "failed invalid predecessor install location"},
                      RefusalCase{"NeitherRecordNorPredecessor", std::nullopt, "11.0.1.2", "failed wrong logic"}),
    [](const auto& info) { return std::string(info.param.name); });

class Version10Marker : public UpdateRun, public ::testing::WithParamInterface<std::pair<const char*, bool>> {};

// The marker for users of the predecessor's version 10 is written before any step, so it stays
// when the update fails; other versions get none.
TEST_P(Version10Marker, IsWrittenBeforeTheSteps) {
  const auto& [version, marked] = GetParam();
  server_.SetFault("application.zip", {.status = 404});
  InstallPredecessor(R"({"results": [0]})", version);
  fs::create_directories(ProgramData());  // as the program's start makes it
  EXPECT_EQ(Run(), "failed Failed to download file");
  EXPECT_EQ(fs::exists(ProgramData() / "settings" / "migrated-user-by-version"), marked);
}

INSTANTIATE_TEST_SUITE_P(Versions, Version10Marker,
                         ::testing::Values(std::pair{"10.5.0.120", true}, std::pair{"11.0.1.1", false}));

}  // namespace
}  // namespace InstallerKernel
