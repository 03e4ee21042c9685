/*
 * Tests the removal of the MSI-based predecessor through action_.UninstallMsiBasedGW,
 * StopAppService and RemoveMsiBasedGwLeftovers, all run against the winhost simulated machine. The
 * fixture's InstallPredecessor sets up that machine. It registers a package with a scripted
 * installer result and creates its folder, holding a copy of the real service controller. It also
 * adds a running service, Run-key values, a user registry key and data folders. Run starts copies
 * of the host tool under the predecessor's program names. Each test then acts and checks
 * processes, the controller starts winhost records, services, registry, MSI operations and files,
 * so the scripted result decides which later steps the removal takes.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/thread/exceptions.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "brand/folders.h"
#include "brand/msi-based-gw.h"
#include "common_helpers/text.h"
#include "installer-kernel/app-info-holder.h"
#include "logging/testing/log-capture.h"
#include "msi_helper/product.h"
#include "process_helper/process.h"
#include "step-test-support.h"
#include "winhost/faults.h"
#include "winhost/msi.h"
#include "winhost/process.h"
#include "winhost/services.h"
#include "winhost/testing/test-files.h"
#include "winreg/reg-key.h"

namespace InstallerKernel {
namespace {

namespace fs = std::filesystem;
using winhost::testing::WriteTextFile;

using testing::kMsiProductCode;
// The machine-wide Run key. Every access here adds KEY_WOW64_64KEY, so writes and reads meet in
// the 64-bit view.
constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// The predecessor's service. Tests check for it with FindService, which is empty once the removal
// has deleted the service.
constexpr wchar_t kServiceName[] = L"Gearwise Service";

// A machine with the MSI-based predecessor installed and running.
class PredecessorRemoval : public testing::StepTest {
 protected:
  // The script's "removes" entry names this same folder relative to Root(), so a scripted
  // successful removal takes it away.
  fs::path InstallFolder() const { return Root() / "Program Files (x86)" / "Telmoor" / "Gearwise"; }
  // Its parent is the company folder, which the first test expects gone once the removal has
  // emptied it.
  fs::path OldUserData() const { return GetMsiBasedGwUserDataDir(); }

  // The package, whose removal result is scripted, with `install_location` as its folder.
  void AddPackage(const std::string& results, const std::wstring& install_location) {
    // The results text is spliced in unquoted, so it must be a JSON array. For example, "[1603]"
    // gives {"results": [1603], "removes": {...}}, and the whole removal then sees installer code
    // 1603.
    winhost::AddMsiProduct({kMsiProductCode, MsiHelper::kUpgradeCode,
                            {{L"InstallLocation", install_location}, {L"VersionString", L"10.5.0.120"}},
                            R"({"results": )" + results + R"(, "removes": {"folders": ["Program Files (x86)/Telmoor/Gearwise"]}})"});
  }

  void InstallPredecessor(const std::string& results = "[0]") {
    // A trailing slash is appended to the recorded location. Even so, the controller command line
    // the first test expects joins folder and file with a single separator.
    AddPackage(results, PathToWString(InstallFolder()) + L"/");
    fs::create_directories(InstallFolder());
    // The real controller is copied so the removal can start it with --stop-service.
    // ControllerStarts finds that start by the file name.
    fs::copy_file(SERVICE_CONTROLLER_EXE, InstallFolder() / "service-controller.exe");
    WriteTextFile(InstallFolder() / "Gearwise.exe", "app");
    // Running rather than stopped, so the removal has to stop the service before it can delete it.
    winhost::AddService(kServiceName, winhost::SERVICE_RUNNING);
    {
      // The key lives only inside this block, so its handle is closed before the checks reopen the
      // key for reading.
      winreg::RegKey run(winhost::HKEY_LOCAL_MACHINE, kRunKey, winhost::KEY_WRITE | winhost::KEY_WOW64_64KEY);
      run.SetStringValue(L"Gearwise", L"\"notifier.exe\"");
      run.SetStringValue(L"Quen Mark Gearwise", L"\"Gearwise.exe\" --minimized");
      // A value of another program, which every test expects to survive the removal.
      run.SetStringValue(L"Other", L"other.exe");
    }
    // The first test expects the whole Software\Telmoor\Gearwise key gone, not just this subkey.
    winreg::RegKey(winhost::HKEY_CURRENT_USER, L"Software\\Telmoor\\Gearwise\\Scan").SetDwordValue(L"last", 1);
    WriteTextFile(OldProgramData() / "settings" / "scan", "x");
    WriteTextFile(OldUserData() / "settings" / "language", "English");
    // Another product's file under the same company folder. Its survival shows that the removal
    // deletes only the predecessor's own data folder.
    WriteTextFile(Root() / "ProgramData" / "Telmoor" / "Other" / "keep", "another product of the company");
  }

  // A running program of the predecessor: the host tool under its name, sleeping.
  void Run(const std::string& name) {
    // The pre-increment gives subfolders "1", "2", …, so two programs with the same name
    // (notifier.exe twice) can coexist.
    const fs::path program = InstallFolder() / std::to_string(++programs_) / name;
    fs::create_directories(program.parent_path());
    fs::copy_file(WINHOST_TOOL, program);
    // The arguments keep the host tool asleep for 60 s, so it is still running when the removal
    // looks for it.
    ProcessHelper::Process::Create({program, L"probe sleep 60000", 0, 0, -1});
  }

  // Scans every process start winhost has recorded and keeps, in recorded order, the command lines
  // naming the controller. The list grows across loop rows within a test.
  std::vector<std::wstring> ControllerStarts() const {
    std::vector<std::wstring> starts;
    for (const auto& start : winhost::GetProcessStarts())
      if (start.command_line.find(L"service-controller.exe") != std::wstring::npos) starts.push_back(start.command_line);
    return starts;
  }

  // Numbers the per-program subfolders that Run creates.
  int programs_ = 0;

  // Reads the same 64-bit view that InstallPredecessor wrote.
  static bool HasValue(const wchar_t* name) {
    winreg::RegKey run(winhost::HKEY_LOCAL_MACHINE, kRunKey, winhost::KEY_READ | winhost::KEY_WOW64_64KEY);
    return run.ContainsValue(name);
  }
  static bool HasKey(winhost::HKEY root, const std::wstring& path) {
    winreg::RegKey key;
    // TryOpen returns 0 on success, so any nonzero code counts as "no key".
    return key.TryOpen(root, path, winhost::KEY_READ) == 0;
  }
};

// Three programs run: two share the name notifier.exe. All three must be gone afterwards.
TEST_F(PredecessorRemoval, RemovesEverythingThePredecessorLeftOnTheMachine) {
  InstallPredecessor();
  Run("notifier.exe");
  Run("notifier.exe");
  Run("Gearwise Elevated.exe");
  Logging::testing::LogCapture log;

  action_.UninstallMsiBasedGW();

  EXPECT_TRUE(ProcessHelper::Process::GetProcesIDsByName(L"notifier.exe").empty());
  EXPECT_TRUE(ProcessHelper::Process::GetProcesIDsByName(L"Gearwise Elevated.exe").empty());
  // Exactly one such line, although three programs were ended.
  EXPECT_EQ(log.Count("kolvik proxy process terminated."), 1);
  // Exactly one controller start, with the predecessor's own folder and --stop-service.
  EXPECT_THAT(ControllerStarts(),
              ::testing::ElementsAre(L"\"" + PathToWString(InstallFolder()) + L"/service-controller.exe\" --stop-service"));
  EXPECT_FALSE(winhost::FindService(kServiceName));
  EXPECT_FALSE(HasValue(L"Gearwise"));
  EXPECT_FALSE(HasValue(L"Quen Mark Gearwise"));
  EXPECT_TRUE(HasValue(L"Other"));
  EXPECT_FALSE(HasKey(winhost::HKEY_CURRENT_USER, L"Software\\Telmoor\\Gearwise"));
  ASSERT_EQ(winhost::GetMsiOperations().size(), 1u);
  // The single MSI operation carries the reboot suppression, with a trailing space after the
  // property.
  EXPECT_EQ(winhost::GetMsiOperations()[0].command_line, L"REBOOT=ReallySuppress ");
  EXPECT_FALSE(MsiHelper::FindRelatedProduct());
  EXPECT_FALSE(fs::exists(InstallFolder()));
  EXPECT_FALSE(fs::exists(OldProgramData()));
  EXPECT_TRUE(fs::exists(Root() / "ProgramData" / "Telmoor" / "Other" / "keep"));
  // OldUserData's parent is the company folder, removed because nothing else was in it.
  EXPECT_FALSE(fs::exists(OldUserData().parent_path()));  // the company folder, left empty
  // The installer UI level is back to default once the removal is over.
  EXPECT_EQ(winhost::GetMsiUiSettings().level, winhost::INSTALLUILEVEL_DEFAULT);
}

TEST_F(PredecessorRemoval, InstallerResultDecidesWhatFollows) {
  struct Row {
    const char* results;
    bool interrupted;
    bool install_folder_left;  // by the installer and by the fallback deletion alike
  };
  // 3010 and 1603 go on to delete the folder and the data; 1603 also logs the error. 1602 and 1618
  // throw thread_interrupted and leave the folder and the data in place.
  for (const Row row : {Row{"[3010]", false, false}, Row{"[1603]", false, false}, Row{"[1602]", true, true},
                        Row{"[1618]", true, true}}) {
    SCOPED_TRACE(row.results);
    InstallPredecessor(row.results);
    Logging::testing::LogCapture log;
    bool interrupted = false;
    try {
      // An interruption escapes as boost::thread_interrupted, so it is caught here and turned into
      // a flag to compare with the row.
      action_.UninstallMsiBasedGW();
    } catch (const boost::thread_interrupted&) {
      interrupted = true;
    }
    EXPECT_EQ(interrupted, row.interrupted);
    EXPECT_EQ(fs::exists(InstallFolder() / "Gearwise.exe"), row.install_folder_left);
    // An interrupted removal leaves the data; any other ends with it deleted.
    EXPECT_EQ(fs::exists(OldProgramData() / "settings" / "scan"), row.interrupted);
    EXPECT_EQ(fs::exists(OldUserData()), row.interrupted);
    EXPECT_EQ(log.Contains("error: failed to uninstall msi based GW. error=msi component install error. error_code=1603"),
              std::string(row.results) == "[1603]");
    // InstallPredecessor copies the controller again in the next row, and fs::copy_file by default
    // fails if the target exists. The folder must therefore go before each row.
    fs::remove_all(InstallFolder());
  }
}

TEST_F(PredecessorRemoval, DataIsKeptWhenItCouldNotBeCarriedOver) {
  InstallPredecessor();
  Logging::testing::LogCapture log;
  // With keep_data_folders set, the package and install folder still go, but both data folders
  // stay and a warning is logged.
  action_.UninstallMsiBasedGW(/*keep_data_folders=*/true);
  EXPECT_FALSE(MsiHelper::FindRelatedProduct());
  EXPECT_FALSE(fs::exists(InstallFolder()));
  EXPECT_TRUE(fs::exists(OldProgramData() / "settings" / "scan"));
  EXPECT_TRUE(fs::exists(OldUserData() / "settings" / "language"));
  EXPECT_TRUE(log.Has("warning: migration failed, keeping msi based gw data"));
}

TEST_F(PredecessorRemoval, UnusableInstallLocationStartsAndDeletesNothing) {
  // A scratch current folder holding "Telmoor" and "keep". An empty or relative location resolved
  // against the current folder would hit them, so both must survive.
  fs::create_directories(Root() / "cwd" / "Telmoor");
  WriteTextFile(Root() / "cwd" / "keep", "the current folder");
  const fs::path previous = fs::current_path();
  fs::current_path(Root() / "cwd");
  // The tried locations are an empty one, a relative one and an absolute Windows path. Each must
  // be refused.
  for (const std::wstring location : {L"", L"Telmoor", L"C:\\Program Files (x86)\\Telmoor\\Gearwise\\"}) {
    SCOPED_TRACE(WStringToString(location));
    // There is no "removes" list, and the result is a failure, so only the removal's own deletion
    // could touch any folder.
    winhost::AddMsiProduct({kMsiProductCode, MsiHelper::kUpgradeCode, {{L"InstallLocation", location}}, R"({"results": [1603]})"});
    Logging::testing::LogCapture log;
    action_.UninstallMsiBasedGW();

    // No controller is started from an unusable location.
    EXPECT_TRUE(ControllerStarts().empty());
    EXPECT_TRUE(fs::exists(Root() / "cwd" / "keep"));
    EXPECT_TRUE(fs::exists(Root() / "cwd" / "Telmoor"));
    EXPECT_TRUE(log.Contains("warning: install location unusable."));
  }
  // Reached on every run, because only EXPECTs come before it. This restores the current folder
  // for later tests.
  fs::current_path(previous);
}

TEST_F(PredecessorRemoval, ServiceStoppingLateIsWaitedForAndOnlyThePredecessorsControllerRuns) {
  InstallPredecessor();
  // A delay file beside the predecessor's controller. The test expects StopAppService to wait
  // until the service reports stopped.
  WriteTextFile(InstallFolder() / "service-controller.delay-ms", "1500");
  // An installation of this product also brings a controller, which would start its own service.
  const fs::path install_dir = Root() / "Program Files" / "Quenmark" / "Gearwise";
  fs::create_directories(install_dir / "11.0.1.1");
  fs::copy_file(SERVICE_CONTROLLER_EXE, install_dir / "11.0.1.1" / "service-controller.exe");
  // Records an installation of this product, whose own controller must not be started even though
  // it exists.
  AppInfo info;
  info.install_id = "11111111-2222-4333-8444-555555555555";
  info.deploy_platform = "prod";
  info.version = "11.0.1.1";
  info.install_dir = PathToWString(install_dir);
  info.install_date = 1709647629;
  AppInfoHolder().Set(info);
  Logging::testing::LogCapture log;

  action_.StopAppService();

  // Stopped, not deleted: StopAppService only stops the service.
  EXPECT_EQ(winhost::FindService(kServiceName)->state, winhost::SERVICE_STOPPED);
  // The only start is the predecessor's controller, so the newer installation's controller was
  // passed over.
  EXPECT_THAT(ControllerStarts(),
              ::testing::ElementsAre(L"\"" + PathToWString(InstallFolder()) + L"/service-controller.exe\" --stop-service"));
  EXPECT_FALSE(log.Contains("failed to stop service"));
}

// A state that cannot be read is no stopped service: the predecessor's controller is asked all the
// same, before its package takes the controller away, so that nothing leaves the service running.
TEST_F(PredecessorRemoval, AServiceWhoseStateCannotBeReadIsStillAskedToStop) {
  // With QueryServiceStatusEx failing, the service is still deleted. With the service or the
  // service manager failing to open, the removal returns false and leaves the service stopped.
  struct Row {
    const char* failing;  // for the whole removal
    bool deleted;         // by this removal; else kept stopped for the next run's
  };
  // Each row installs afresh and injects a fault that lasts for the whole UninstallMsiBasedGW
  // call.
  for (const Row row : {Row{"QueryServiceStatusEx", true}, Row{"OpenServiceW", false}, Row{"OpenSCManagerW", false}}) {
    SCOPED_TRACE(row.failing);
    InstallPredecessor();
    // Starts accumulate across rows, so each row counts against the number it began with.
    const auto starts_before = ControllerStarts().size();
    Logging::testing::LogCapture log;
    winhost::InjectFault({row.failing, std::nullopt, winhost::ERROR_ACCESS_DENIED, -1});

    EXPECT_EQ(action_.UninstallMsiBasedGW(), row.deleted);

    // Faults are cleared before the checks, so FindService and the leftovers removal below see
    // working calls.
    winhost::ClearFaults();
    EXPECT_EQ(ControllerStarts().size(), starts_before + 1);
    EXPECT_TRUE(log.Contains("warning: service state can't be read, asked to stop without waiting."));
    EXPECT_FALSE(log.Contains("failed to stop service"));
    const auto service = winhost::FindService(kServiceName);
    EXPECT_EQ(service.has_value(), !row.deleted);
    if (service) {
      EXPECT_EQ(service->state, winhost::SERVICE_STOPPED);
      // A later run's leftover removal deletes the service that this run kept stopped.
      EXPECT_TRUE(action_.RemoveMsiBasedGwLeftovers(/*keep_data_folders=*/false));
      EXPECT_FALSE(winhost::FindService(kServiceName));
    }
  }
}

TEST_F(PredecessorRemoval, WithoutThePredecessorNothingIsTouched) {
  // A service with the predecessor's name and its data are present, but no package is. The removal
  // must leave both alone.
  winhost::AddService(kServiceName, winhost::SERVICE_RUNNING);
  WriteTextFile(OldProgramData() / "settings" / "scan", "x");
  Logging::testing::LogCapture log;
  action_.UninstallMsiBasedGW();
  EXPECT_TRUE(log.Has("debug: no msi based gw installed"));
  EXPECT_TRUE(winhost::FindService(kServiceName));
  EXPECT_TRUE(fs::exists(OldProgramData() / "settings" / "scan"));
}

}  // namespace
}  // namespace InstallerKernel
