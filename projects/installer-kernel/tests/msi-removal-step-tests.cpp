/*
 * Tests the install process made by action_.MakeInstallProcess, used the way the predecessor's
 * removal uses it. Remove registers a package with a scripted installer session and looks it up.
 * It then makes a process, keeps the signal connections it hands back and calls RemoveProduct with
 * REBOOT=ReallySuppress. It maps a normal return, thread_interrupted and runtime_error to an
 * Outcome. The parameterized suite checks, per scripted result or message sequence, the outcome
 * and the filtered log lines, and that no kernel progress signal fires. Two plain tests check the
 * error text, and that the process installs its MSI UI settings while it lives and they are
 * restored after.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/thread/exceptions.hpp>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "logging/testing/log-capture.h"
#include "msi_helper/product.h"
#include "step-test-support.h"
#include "winhost/msi.h"

namespace InstallerKernel {
namespace {

using testing::kMsiProductCode;

// kDone is a normal return, kInterrupted is boost::thread_interrupted and kError is
// std::runtime_error.
enum class Outcome { kDone, kInterrupted, kError };

struct RemovalCase {
  const char* name;
  std::string script;
  Outcome outcome;
  // Compared only after filtering to lines holding "msi component", "in use" or "another
  // installation", so other log lines don't matter.
  std::vector<std::string> lines;  // the handlers' lines, in order
};

// gtest prints a case by its name instead of dumping the struct's bytes.
void PrintTo(const RemovalCase& c, std::ostream* out) { *out << c.name; }

class MsiRemovalProcess : public testing::StepTest, public ::testing::WithParamInterface<RemovalCase> {
 protected:
  MsiRemovalProcess() {
    // Counts every OnProgressChanged emission. Each case expects zero, even the one whose script
    // sends progress messages.
    signals_->OnProgressChanged.connect([this](Action, const Progress&) { ++kernel_progress_raises_; });
  }

  // Runs the removal the way the predecessor's removal does; the outcome and the handlers' lines.
  Outcome Remove(const std::string& script, std::string* error = nullptr) {
    // Each call registers the package with its own script before looking it up.
    winhost::AddMsiProduct({kMsiProductCode, MsiHelper::kUpgradeCode, {}, script});
    const auto product = MsiHelper::FindRelatedProduct();
    std::vector<boost::signals2::scoped_connection> connections;
    auto process = action_.MakeInstallProcess(&connections);
    // The process must hand back 13 connections. Being scoped_connection, they disconnect when the
    // vector is destroyed as Remove returns.
    EXPECT_EQ(connections.size(), 13u);
    try {
      process->RemoveProduct(product, {{L"REBOOT", L"ReallySuppress"}});
      return Outcome::kDone;
    } catch (const boost::thread_interrupted&) {
      return Outcome::kInterrupted;
    } catch (const std::runtime_error& e) {
      // The message is kept only when the caller asked for it.
      if (error) *error = e.what();
      return Outcome::kError;
    }
  }

  // The pattern prints the level in brackets before the message, matching the "[debug] …" strings
  // below.
  Logging::testing::LogCapture log_{"[%l] %v"};
  int kernel_progress_raises_ = 0;
};

TEST_P(MsiRemovalProcess, AnswersTheInstallerAsARemovalShould) {
  const RemovalCase& c = GetParam();
  EXPECT_EQ(Remove(c.script), c.outcome);
  std::vector<std::string> lines;
  // The filter keeps only the handlers' lines, in log order.
  for (const auto& line : log_.Lines())
    if (line.find("msi component") != std::string::npos || line.find("in use") != std::string::npos ||
        line.find("another installation") != std::string::npos)
      lines.push_back(line);
  EXPECT_EQ(lines, c.lines);
  EXPECT_EQ(kernel_progress_raises_, 0);
}

const std::string kStarted = "[debug] msi component install started";
const std::string kDone = "[debug] msi component install done";
const std::string kInterrupted = "[debug] msi component install interrupted";

// 0 and 3010 complete. 1602 is interrupted. 1603 is an error with no closing line. 1618 logs an
// error and is interrupted. Out of disk space interrupts even with result 0. Files in use are only
// logged. Progress stays with the installer.
INSTANTIATE_TEST_SUITE_P(
    Results, MsiRemovalProcess,
    ::testing::Values(
        RemovalCase{"Success", R"({"results": [0]})", Outcome::kDone, {kStarted, kDone}},
        RemovalCase{"RebootRequired", R"({"results": [3010]})", Outcome::kDone, {kStarted, kDone}},
        RemovalCase{"UserExit", R"({"results": [1602]})", Outcome::kInterrupted, {kStarted, kInterrupted}},
        RemovalCase{"Failure", R"({"results": [1603]})", Outcome::kError, {kStarted}},
        RemovalCase{"AnotherInstallation",
                    R"({"results": [1618]})",
                    Outcome::kInterrupted,
                    {kStarted, "[error] another installation is in progress", kInterrupted}},
        RemovalCase{"OutOfDiskSpace",
                    R"({"messages": [{"kind": "out-of-disk-space"}], "results": [0]})",
                    Outcome::kInterrupted,
                    {kStarted, "[error] msi component not enough disc space", kInterrupted}},
        RemovalCase{"FilesInUseAreIgnored",
                    R"j({"messages": [{"kind": "files-in-use", "times": 3, "fields": ["a", "Gearwise (Process Id: 41)",
                                       "b", "notifier (Process Id: 42)"]}], "results": [0]})j",
                    Outcome::kDone,
                    {kStarted, "[info] files in use", "[debug] file in use. pid=41. path=Gearwise",
                     "[debug] file in use. pid=42. path=notifier", kDone}},
        RemovalCase{"ProgressStaysWithTheInstaller",
                    R"({"messages": [{"kind": "progress", "fields": [0, 1000, 0]},
                                     {"kind": "action-start", "fields": ["a", "Removing files"]},
                                     {"kind": "progress", "fields": [2, 250]},
                                     {"kind": "progress", "fields": [2, 750]}], "results": [0]})",
                    Outcome::kDone,
                    {kStarted, kDone}}),
    [](const ::testing::TestParamInfo<RemovalCase>& info) { return std::string(info.param.name); });

TEST_F(MsiRemovalProcess, InstallerErrorCarriesItsCodeAndDescription) {
  std::string error;
  EXPECT_EQ(Remove(R"({"results": [1603]})", &error), Outcome::kError);
  // The error text holds the code twice: once as error_code and once inside the description.
  EXPECT_EQ(error, "msi component install error. error_code=1603. error_description=MsiInstallProduct error code=1603");
}

TEST_F(MsiRemovalProcess, InstallerUserInterfaceIsBackOnceTheProcessIsGone) {
  {
    std::vector<boost::signals2::scoped_connection> connections;
    auto process = action_.MakeInstallProcess(&connections);
    const auto during = winhost::GetMsiUiSettings();
    // While the process exists, installer UI is off, the filter takes this mask and the process
    // itself is the handler's context.
    EXPECT_EQ(during.level, winhost::INSTALLUILEVEL_NONE);
    EXPECT_EQ(during.filter, 0x7B7u);
    EXPECT_EQ(during.context, process.get());
  }
  const auto after = winhost::GetMsiUiSettings();
  // Destroying the process puts the default UI level back and clears the handler.
  EXPECT_EQ(after.level, winhost::INSTALLUILEVEL_DEFAULT);
  EXPECT_EQ(after.handler, nullptr);
}

}  // namespace
}  // namespace InstallerKernel
