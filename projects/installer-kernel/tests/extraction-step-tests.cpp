/*
 * Tests the archive extraction step and the throttle that limits progress reports. Each fixture
 * test runs ExtractArchive through StepTest's action_, either alone through RunAsOnlyStep or after
 * a DownloadFile step served by a local maker server. It then checks three things: the files
 * written under the version folder, the Started, Succeeded or Failed records in the step
 * statistics, and the reported progress positions. Damaged archives come from an external Python
 * script and reference output comes from an independent unzip, so both tools must exist at the
 * paths the build defines.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/thread/thread.hpp>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "../src/steps/progress-throttle.h"
#include "maker-services/maker-options.h"
#include "maker-services/server.h"
#include "step-test-support.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/testing/test-files.h"

namespace InstallerKernel {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::StepTest;
using winhost::testing::ReadTextFile;

// Every file below `folder`: relative path -> content.
std::map<std::string, std::string> Files(const fs::path& folder) {
  std::map<std::string, std::string> files;
  // A missing folder yields an empty map instead of throwing, so a test can take a snapshot of a
  // folder before anything creates it.
  if (!fs::exists(folder)) return files;
  for (const auto& item : fs::recursive_directory_iterator(folder))
    if (item.is_regular_file()) files[fs::relative(item.path(), folder).string()] = ReadTextFile(item.path());
  return files;
}

// The relative paths of the files below `folder`.
std::set<std::string> FileNames(const fs::path& folder) {
  std::set<std::string> names;
  // Unlike Files, this throws if the folder is missing; it is only called after extraction or
  // unzip has created the folder.
  for (const auto& item : fs::recursive_directory_iterator(folder))
    if (item.is_regular_file()) names.insert(fs::relative(item.path(), folder).string());
  return names;
}

// Compared block by block: the archive's programs can be large.
bool SameContent(const fs::path& a, const fs::path& b) {
  std::ifstream first(a, std::ios::binary), second(b, std::ios::binary);
  // Two 1 MiB buffers (1 << 20 bytes) keep memory use fixed whatever the file size.
  std::vector<char> x(1 << 20), y(1 << 20);
  while (first && second) {
    first.read(x.data(), static_cast<std::streamsize>(x.size()));
    second.read(y.data(), static_cast<std::streamsize>(y.size()));
    // Differing read counts mean one file ended sooner, so the sizes differ. Only the first gcount
    // bytes are compared, because the rest of each buffer still holds the previous block.
    if (first.gcount() != second.gcount() || !std::equal(x.begin(), x.begin() + first.gcount(), y.begin())) return false;
  }
  // Both streams must have reached end of file. If either file failed to open, the loop never runs
  // and eof stays false, so a missing file counts as different.
  return first.eof() && second.eof();
}

// An archive of the zip library's tests that a careful unpacker refuses ("truncated", "name:../x").
fs::path MakeDamagedArchive(const std::string& kind, const fs::path& archive) {
  // The kind and the target path are wrapped in single quotes for the shell, because kinds such as
  // names:[...] carry brackets and double quotes that the script parses itself.
  auto result = winhost::testing::RunCommand(PYTHON3_EXE " " DAMAGED_ZIP_SCRIPT " '" + kind + "' '" + archive.string() + "'");
  // A non-zero exit throws, so a case never goes on to extract a damaged.zip left behind by the
  // previous case.
  if (result.status != 0) throw std::runtime_error("script failed");
  return archive;
}

class ExtractionStepTest : public StepTest {
 protected:
  // Only the install folder is created. The version folder is left for extraction to make, so
  // failure cases can check that it never appears.
  ExtractionStepTest() { fs::create_directories(install_dir_); }

  // Returns the runtime_error text of a failed extraction, or an empty string on success; other
  // exception types propagate to the test.
  std::string Extract(const fs::path& archive) {
    try {
      RunAsOnlyStep([&] { action_.ExtractArchive(archive, version_dir_); });
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return {};
  }

  // All three paths lie under root_'s path, so the tests only touch the scoped host root.
  const fs::path install_dir_ = root_.path() / "Program Files" / "Quenmark" / "Gearwise";
  const fs::path version_dir_ = install_dir_ / "11.0.1.2";
  const fs::path temp_dir_ = root_.path() / "Windows" / "Temp";
};

TEST_F(ExtractionStepTest, UnpacksTheDownloadedApplicationCompletely) {
  MakerServices::Server server{MakerServices::MakerOptions()};
  server.RegisterWithHost();
  const fs::path archive = temp_dir_ / "application.zip";
  action_.RegisterStep([&] { action_.DownloadFile(server.DownloadUrl("application.zip", "11.0.1.2", "x86"), archive); },
                       false);
  action_.RegisterStep([&] { action_.ExtractArchive(archive, version_dir_); }, false);
  action_.Execute();

  // Byte for byte what an independent unzip writes.
  const fs::path by_unzip = temp_dir_ / "by-unzip";
  // unzip's output is the reference for both the file names and the bytes, and exit status 0 shows
  // it read the whole archive.
  ASSERT_EQ(winhost::testing::RunCommand(UNZIP_EXE " -q '" + archive.string() + "' -d '" + by_unzip.string() + "'").status, 0);
  const auto names = FileNames(version_dir_);
  EXPECT_EQ(names, FileNames(by_unzip));
  // Both required programs must be present; otherwise two empty name sets would compare equal and
  // the test would pass with nothing extracted.
  EXPECT_TRUE(names.count("installer.exe") && names.count("Gearwise.exe"));
  for (const auto& name : names) EXPECT_TRUE(SameContent(version_dir_ / name, by_unzip / name)) << name;

  std::vector<std::pair<Step, Status>> reported;
  for (const auto& step : statistics_->Steps()) reported.emplace_back(step.step, step.status);
  // Each step reports exactly one Started and then one Succeeded, with the download before the
  // extraction.
  EXPECT_THAT(reported, ElementsAre(std::pair{Step::DownloadFile, Status::Started},
                                    std::pair{Step::DownloadFile, Status::Succeeded},
                                    std::pair{Step::ExtractArchive, Status::Started},
                                    std::pair{Step::ExtractArchive, Status::Succeeded}));
  // Successful steps carry no custom data; only a failure adds an Error entry, as the next test
  // shows.
  EXPECT_TRUE(statistics_->Steps()[2].custom_data.is_null());
  EXPECT_TRUE(statistics_->Steps()[3].custom_data.is_null());
  // The last reported position is 1.0, so a completed extraction ends at full progress.
  EXPECT_EQ(Positions().back(), 1.0);
}

TEST_F(ExtractionStepTest, DamagedArchivesAndArchivesWithoutTheProgramFailWithTheirErrorAndWriteNothing) {
  const struct {
    const char* kind;
    const char* error;
  } cases[] = {
      {"truncated", "failed to open archive"},
      {"empty-file", "failed to open archive"},  // a download that brought nothing
      {"name:../escaped.txt", "invalid entry name. name=../escaped.txt"},
      {"name:../../../escaped.txt", "invalid entry name. name=../../../escaped.txt"},
      // Well-formed, but without the application's program: no installation to make of it.
      {"no-entries", "required file missing in archive. name=Gearwise.exe"},
      {"names:[\"installer.exe\", \"Gearwise.exe/\"]", "required file missing in archive. name=Gearwise.exe"},
      // Nor without the setup program, which the uninstall entry and link run.
      {"names:[\"Gearwise.exe\"]", "required file missing in archive. name=installer.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // Statistics and the version folder are reset for each case, so each case sees only its own
    // two records and starts without a version folder.
    ResetStatistics();
    fs::remove_all(version_dir_);
    const fs::path program_files = root_.path() / "Program Files";  // every target the entries name lies below it
    const auto before = Files(program_files);
    const auto archive = MakeDamagedArchive(c.kind, temp_dir_ / "damaged.zip");

    EXPECT_EQ(Extract(archive), c.error);
    auto steps = statistics_->Steps();
    // Exactly Started and Failed: a refused archive records no Succeeded.
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].status, Status::Started);
    EXPECT_EQ(steps[1].status, Status::Failed);
    // The text thrown by the step is the same text stored under Error in the failure record.
    EXPECT_EQ(steps[1].custom_data, (nlohmann::json{{"Error", c.error}}));

    // Every refusal comes before the first file is written.
    EXPECT_EQ(Files(program_files), before);
    EXPECT_FALSE(fs::exists(version_dir_));
  }
}

TEST_F(ExtractionStepTest, AStopRequestEndsItWithoutAStatisticOfItsOwn) {
  MakerServices::Server server{MakerServices::MakerOptions()};
  server.RegisterWithHost();
  const fs::path archive = temp_dir_ / "application.zip";
  // asked tells the test that the worker has entered the middle step; stopped releases that step's
  // busy loop.
  std::atomic<bool> asked{false}, stopped{false};
  bool interrupted = false;
  boost::thread worker([&] {
    action_.RegisterStep([&] { action_.DownloadFile(server.DownloadUrl("application.zip", "11.0.1.2", "x86"), archive); },
                         false);
    // The middle step spins without an interruption point, so an interrupt requested during it
    // stays pending. It adds no record of its own: the count below holds only the download's two
    // records and one for the extraction.
    action_.RegisterStep([&] {
      asked = true;
      while (!stopped) std::this_thread::yield();  // no interruption point in between
    }, true);
    action_.RegisterStep([&] { action_.ExtractArchive(archive, version_dir_); }, false);
    try {
      action_.Execute();
    } catch (const boost::thread_interrupted&) {
      interrupted = true;
    }
  });
  while (!asked) std::this_thread::yield();
  worker.interrupt();
  // stopped is set after interrupt(), so the request is already pending when the loop ends. The
  // records show it ends the run after ExtractArchive has logged Started.
  stopped = true;
  worker.join();
  EXPECT_TRUE(interrupted);
  EXPECT_THAT(Files(version_dir_), IsEmpty());
  ASSERT_EQ(statistics_->Steps().size(), 3u);  // the download's two, then only Started
  EXPECT_EQ(statistics_->Steps().back().step, Step::ExtractArchive);
  EXPECT_EQ(statistics_->Steps().back().status, Status::Started);
}

// After the first report, Pass lets a value through only if it is more than 3 above the last
// passed value. After 40, a rise to 43 (exactly 3) is held, but 43.5 passes. In 0, 2, 3.5, 6, 6.6,
// 9.5, 10: 6 is 2.5 over 3.5 and 9.5 is 2.9 over 6.6, so only 0, 3.5, 6.6 and 10 pass.
TEST(ProgressThrottle, PassesTheFirstReportThenOnlyRisesOfMoreThanThreePoints) {
  const struct {
    std::vector<double> reports;
    std::vector<double> raised;
  } cases[] = {
      {{100}, {100}},
      {{40, 42}, {40}},
      {{40, 43}, {40}},
      {{40, 43.5}, {40, 43.5}},
      {{0, 2, 3.5, 6, 6.6, 9.5, 10}, {0, 3.5, 6.6, 10}},
      {{0, 0, 0}, {0}},
  };
  for (const auto& c : cases) {
    // A new throttle for each case, so the last passed value never carries over between cases.
    ProgressThrottle throttle;
    std::vector<double> raised;
    for (double report : c.reports)
      if (throttle.Pass(report)) raised.push_back(report);
    EXPECT_EQ(raised, c.raised);
  }
}

}  // namespace
}  // namespace InstallerKernel
