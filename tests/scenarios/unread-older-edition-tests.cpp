// The update from the older edition with one read of the machine failing once: what could not be
// read is never taken for missing, failed for good or another user's. The data it feeds stays where
// it is and on the plan, or the run stops before it writes anything; the next plain run finishes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <string>

#include "brand/folders.h"
#include "brand/msi-based-gw.h"
#include "faulted-run-scenario.h"
#include "installer-kernel/app-info-holder.h"
#include "scenarios/machine-builders.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/host-root.h"
#include "winhost/testing/test-files.h"

namespace Scenarios {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

fs::path OwnSettings() { return GetProgramDataDir() / "settings"; }
fs::path OlderData() { return GetMsiBasedGwProgramDataDir(); }

// The person's backups in the older edition's data folder, kept until they are all carried.
bool OlderBackupsStand() { return fs::exists(OlderData() / "Backup" / "Backup 1"); }

winhost::FaultRule FailedOnce(const char* operation, const fs::path& target, int skip) {
  return {.operation = operation, .target = target.string(), .code = winhost::ERROR_ACCESS_DENIED, .times = 1,
          .skip = skip};
}

FaultedRow OlderDataRow(const char* name, std::function<winhost::FaultRule()> fault,
                        const FaultedRunMachine* machine = &kOlderEditionInstalled) {
  return {name, machine, std::move(fault), OlderBackupsStand,
          [] { return "data_folders=[\"" + OlderData().string(); }};
}

constexpr const char* kOlderPartnerValue = "from-the-older-edition";

const FaultedRunMachine kOlderEditionWithPartnerParameters{[] {
                                                               kOlderEditionInstalled.seed();
                                                               winhost::testing::WriteTextFile(
                                                                   OlderData() / "settings" / "current-partner-params",
                                                                   nlohmann::json{{"mkey1", kOlderPartnerValue}}.dump());
                                                             },
                                                             {"--silent"}};


class UnreadOlderEditionData : public FaultedRunScenario, public ::testing::WithParamInterface<FaultedRow> {};

TEST_P(UnreadOlderEditionData, StaysOnThePlanUntilTheNextRunCarriesIt) { ExpectKeptThenFinished(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Reads, UnreadOlderEditionData,
    ::testing::Values(
        // The record of what was copied: its own open, and the open and attribute read of a folder
        // on the way to it, in the first copy's carry-over.
        OlderDataRow("RecordNotOpened", [] { return FailedOpen(OwnSettings() / "msi-based-gw-copied"); }),
        OlderDataRow("SettingsFolderNotOpened", [] { return FailedOpen(OwnSettings()); }),
        OlderDataRow("CompanyFolderAttributesUnread",
                     [] {
                       return FailedOnce("GetFileInformationByHandleEx:FileAttributeTagInfo", GetProgramDataDir().parent_path(),
                                     2);
                     }),
        // The settings files the copy drops: a folder check on their way at the clean-up, and the
        // attribute read of one's copy under its passing name.
        OlderDataRow("SettingsFolderUncheckedAtTheCleanup",
                     [] { return FailedOnce("GetFileAttributesW", OwnSettings(), 6); }),
        OlderDataRow("PassingCopyAttributesUnread", [] {
          return FailedOnce("GetFileInformationByHandleEx:FileAttributeTagInfo", OwnSettings() / "ff-configs.copying", 0);
        }),
        OlderDataRow(
            "PartnerParametersPassingCopyAttributesUnread",
            [] {
              return FailedOnce("GetFileInformationByHandleEx:FileAttributeTagInfo",
                                OwnSettings() / "current-partner-params.copying", 0);
            },
            &kOlderEditionWithPartnerParameters)),
    [](const auto& info) { return std::string(info.param.name); });

// The older edition's install id and partner parameters behind a folder whose rights could not be
// read: the start fails with nothing written, and the next run takes the older edition's values.
struct UnreadRights {
  const char* name;
  fs::path (*folder)();
  int skip;
  friend void PrintTo(const UnreadRights& row, std::ostream* out) { *out << row.name; }
};

class UnreadOlderEditionRights : public FaultedRunScenario, public ::testing::WithParamInterface<UnreadRights> {};

TEST_P(UnreadOlderEditionRights, FailTheStartAndTheNextRunTakesTheOlderValues) {
  const UnreadRights& row = GetParam();
  const auto faulted = ExpectKeptThenFinished(
      {row.name, &kOlderEditionWithPartnerParameters,
       [&row] { return FailedOnce("GetNamedSecurityInfoW", row.folder(), row.skip); },
       [] { return fs::exists(OlderData()); }, [&row] { return "the rights of " + row.folder().string(); },
       [] {
         EXPECT_FALSE(InstallerKernel::AppInfoHolder().Get());
         EXPECT_FALSE(fs::exists(OwnSettings() / "current-partner-params"));
       }});
  EXPECT_EQ(faulted.exit_code, 1) << faulted.log;
  EXPECT_THAT(faulted.log, HasSubstr("installed state unknown"));
  EXPECT_THAT(faulted.log, ::testing::Not(HasSubstr("refused to read what another user could change")));
  EXPECT_EQ(InstallerKernel::AppInfoHolder().Get()->install_id, OlderMsiEdition().installation_id);
  EXPECT_THAT(winhost::testing::ReadTextFile(OwnSettings() / "current-partner-params"), HasSubstr(kOlderPartnerValue));
}

INSTANTIATE_TEST_SUITE_P(
    Folders, UnreadOlderEditionRights,
    ::testing::Values(UnreadRights{"IdSettingsFolder", [] { return OlderData() / "settings"; }, 0},
                      UnreadRights{"IdCompanyFolder", [] { return OlderData().parent_path(); }, 0},
                      UnreadRights{"PartnerParametersCompanyFolder", [] { return OlderData().parent_path(); }, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Scenarios
