/*
 * Tests InitializeLogging end to end under a test host root: the log file's name and record
 * layout, level filtering, emptying of a full file, room made among existing files, failure
 * messages and the refusal of links. The fixture points the module name at setup.exe so the file
 * stem is known. Smaller tests cover FormatLogTimestamp, PathToUtf8 and the level parsing.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>

#include "logging/logging-setup.h"
#include "logging/logging.h"
#include "winhost/environment-variables.h"
#include "winhost/environment.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/links.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/testing/test-files.h"

namespace {

using winhost::testing::ReadTextFile;
namespace fs = std::filesystem;

std::vector<fs::path> FilesIn(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files.push_back(entry.path());
  return files;
}

// Each test sets up its own log and puts the previous default logger back afterwards.
class LoggingSetup : public ::testing::Test {
 protected:
  LoggingSetup() : previous_(spdlog::default_logger()), log_dir_(root_.path() / "ProgramData" / "logs") {
    // The log file takes its stem from this path, so files are named ..._setup_pid=<pid>.txt.
    winhost::SetModuleFileNameOverride(fs::path(root_.path() / "Temp" / "setup.exe"));
  }
  ~LoggingSetup() override {
    winhost::SetModuleFileNameOverride(std::nullopt);
    spdlog::set_default_logger(previous_);
  }

  // Log folder, level, size limit (20 MiB, 20 x 1024 x 1024 bytes), 20 kept files and no console,
  // in field order.
  LoggerConfig Config(int level, std::size_t max_size = 20971520) const { return {log_dir_, level, max_size, 20, false}; }

  fs::path OnlyLogFile() const {
    auto files = FilesIn(log_dir_);
    // Records a failure, without stopping the test, when the folder holds other than exactly one
    // file.
    EXPECT_EQ(files.size(), 1u);
    return files.empty() ? fs::path() : files.front();
  }

  winhost::testing::ScopedHostRoot root_;
  std::shared_ptr<spdlog::logger> previous_;
  fs::path log_dir_;
};

TEST_F(LoggingSetup, FileNameAndRecordPattern) {
  InitializeLogging(Config(0));
  LOG_INFO("hello {}", 42);
  LOG_WARN("careful");
  const fs::path file = OnlyLogFile();
  // FormatLogTimestamp's year.month.day_hour.minute.second_ prefix, then the stem and the process
  // id.
  const std::regex name(R"(\d{4}\.\d\d\.\d\d_\d\d\.\d\d\.\d\d_setup_pid=)" +
                        std::to_string(winhost::GetCurrentProcessId()) + R"(\.txt)");
  EXPECT_TRUE(std::regex_match(file.filename().string(), name)) << file;

  const std::string text = ReadTextFile(file);
  // One record of kPattern: month/day/year date, time with milliseconds, level, thread id, source
  // file and line, then the function name, each record ended by CR LF.
  const std::string record = R"(\[\d\d/\d\d/\d\d \d\d:\d\d:\d\d \d{3}\] \[(\w+)\] \[\d+\] \[[^\]]*logging-setup-tests\.cpp:\d+\]\[TestBody\]: )";
  EXPECT_TRUE(std::regex_match(text, std::regex(record + "hello 42\r\n" + record + "careful\r\n"))) << text;
  EXPECT_THAT(text, ::testing::HasSubstr("[info]"));
  // spdlog spells the warn level as warning.
  EXPECT_THAT(text, ::testing::HasSubstr("[warning]"));
}

TEST_F(LoggingSetup, NonAsciiProgramNameAndLogFolder) {
  winhost::SetModuleFileNameOverride(root_.path() / "Caf\xC3\xA9" / "setup-\xC3\xBC.exe");
  log_dir_ = root_.path() / "Users" / "J\xC3\xBCrgen" / "logs";
  InitializeLogging(Config(0));
  LOG_INFO("hello");
  // The stem keeps its non-ASCII letters in the file name.
  EXPECT_THAT(OnlyLogFile().filename().string(), ::testing::HasSubstr("_setup-\xC3\xBC_pid="));
}

TEST_F(LoggingSetup, LevelFiltersRecords) {
  // Level 3 is warn, so info is filtered out and error kept.
  InitializeLogging(Config(3));
  LOG_INFO("hidden");
  LOG_ERROR("shown");
  const std::string text = ReadTextFile(OnlyLogFile());
  EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("hidden")));
  EXPECT_THAT(text, ::testing::HasSubstr("shown"));
}

TEST_F(LoggingSetup, LevelOffWritesNothing) {
  InitializeLogging(Config(6));
  LOG_CRITICAL("nothing");
  // Level 6 turns the logger off; the file is still created, and stays empty.
  EXPECT_EQ(fs::file_size(OnlyLogFile()), 0u);
}

TEST_F(LoggingSetup, FullFileIsEmptiedNotRotated) {
  InitializeLogging(Config(0, 400));
  // Each record carries a 69-byte message plus a prefix of over 40 bytes, so the 400-byte limit is
  // crossed before record 4 and the file is emptied, taking record 0 with it.
  for (int i = 0; i < 5; ++i) LOG_INFO("record {} {}", i, std::string(60, 'x'));
  const std::string text = ReadTextFile(OnlyLogFile());  // still one file: no numbered backups
  EXPECT_LE(text.size(), 400u);
  EXPECT_THAT(text, ::testing::HasSubstr("record 4"));
  EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("record 0")));
}

TEST_F(LoggingSetup, NewLogSurvivesFutureDatedFiles) {
  fs::create_directories(log_dir_);
  // Twenty files dated a year ahead all count as newer than the new log.
  const auto future = fs::file_time_type::clock::now() + std::chrono::hours(24 * 365);
  for (int i = 0; i < 20; ++i) {
    const fs::path old = log_dir_ / ("future-" + std::to_string(i) + ".txt");
    std::ofstream(old) << "x";
    fs::last_write_time(old, future + std::chrono::seconds(i));
  }
  InitializeLogging(Config(0));
  LOG_INFO("still here");
  auto files = FilesIn(log_dir_);
  // The limit of 20 holds with the new log kept among them, so one future file goes: the earliest.
  EXPECT_EQ(files.size(), 20u);
  EXPECT_FALSE(fs::exists(log_dir_ / "future-0.txt"));  // the oldest of them made room
  const auto current = std::find_if(files.begin(), files.end(),
                                    [](const fs::path& p) { return p.filename().string().find("_setup_pid=") != std::string::npos; });
  ASSERT_NE(current, files.end());
  EXPECT_THAT(ReadTextFile(*current), ::testing::HasSubstr("still here"));
}

TEST_F(LoggingSetup, Failures) {
  // times = 1: only the first console attempt fails.
  winhost::InjectFault({.operation = "AllocConsole", .code = winhost::ERROR_ACCESS_DENIED, .times = 1});
  LoggerConfig with_console = Config(0);
  with_console.console = true;
  try {
    InitializeLogging(with_console);
    FAIL();
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Failed to create console");
  }
  InitializeLogging(with_console);  // a console that can be made is fine

  winhost::InjectFault({.operation = "GetModuleFileNameW", .code = winhost::ERROR_ACCESS_DENIED, .times = 1});
  try {
    InitializeLogging(Config(0));
    FAIL();
  } catch (const std::runtime_error& error) {
    // 5 is the code of the injected access-denied error.
    EXPECT_STREQ(error.what(), "failed to get module file name. error=5");
  }

  std::ofstream(root_.path() / "not-a-folder") << "x";
  // A file stands where the folder should be, so opening the log inside it fails in spdlog's file
  // sink.
  EXPECT_THROW(InitializeLogging({root_.path() / "not-a-folder", 0, 1024, 20, false}), spdlog::spdlog_ex);
}

// A junction at the log folder goes as a link; one above it refuses the log. The target keeps its files.
TEST_F(LoggingSetup, NeverLogsThroughALink) {
  const fs::path elsewhere = root_.path() / "Users" / "bob" / "vendor";
  // 25 files, more than the 20 kept, so cleanup through the junction would have removed some.
  for (int i = 0; i < 25; ++i) winhost::testing::WriteTextFile(elsewhere / std::to_string(i), "x");
  ASSERT_TRUE(winhost::CreateJunctionW(log_dir_.wstring(), elsewhere.wstring()));
  InitializeLogging(Config(2));
  // symlink_status does not follow links, so a directory here means the junction was replaced by a
  // real folder.
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(log_dir_)));
  EXPECT_THAT(ReadTextFile(OnlyLogFile()), ::testing::HasSubstr("log folder was a link, replaced with a folder"));

  const fs::path company = root_.path() / "ProgramData" / "Quenmark";
  // A junction one level above the log folder: the log is refused, not moved.
  ASSERT_TRUE(winhost::CreateJunctionW(company.wstring(), elsewhere.wstring()));
  try {
    InitializeLogging({company / "logs", 2, 1024, 20, false});
    FAIL();
  } catch (const std::runtime_error& error) {
    EXPECT_THAT(error.what(), ::testing::StartsWith("refused a log folder reached through a link."));
  }
  EXPECT_EQ(FilesIn(elsewhere).size(), 25u);
}

// A folder above whose attributes cannot be read is no link: the refusal says which and why.
TEST_F(LoggingSetup, AnUncheckedFolderAboveIsNamedAsSuch) {
  const fs::path program_data = root_.path() / "ProgramData";
  // Fails reading the attributes of a folder above the log folder, which the check reports as
  // unreadable rather than as a link.
  winhost::InjectFault({.operation = "GetFileAttributesW", .target = program_data.string(),
                        .code = winhost::ERROR_ACCESS_DENIED, .times = 1});
  try {
    InitializeLogging({program_data / "Quenmark" / "logs", 2, 1024, 20, false});
    FAIL();
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "a folder on the way to the log folder can't be checked. log_dir=" +
                                             (program_data / "Quenmark" / "logs").string() +
                                             ". folder=" + program_data.string() + ". error=5");
  }
}

TEST(FormatLogTimestamp, ValidAndInvalidTimes) {
  std::tm time{};
  // tm_year counts from 1900 and tm_mon from 0, so 11 formats as 12.
  time.tm_year = 2026 - 1900;
  time.tm_mon = 11;
  time.tm_mday = 10;
  time.tm_hour = 22;
  time.tm_min = 30;
  time.tm_sec = 5;
  EXPECT_EQ(FormatLogTimestamp({true, time}), L"2026.12.10_22.30.05_");
  // A false flag stands for a local time that could not be read.
  EXPECT_EQ(FormatLogTimestamp({false, time}), L"-invalid-date-");
}

TEST(PathToUtf8, StopsAtTheFirstNull) {
  EXPECT_EQ(PathToUtf8(fs::path(u8"C:/Temp/\u00FCber.txt")), "C:/Temp/\xC3\xBC" "ber.txt");
  // A five-byte string whose fourth byte is null keeps only a/b.
  EXPECT_EQ(PathToUtf8(fs::path(std::string("a/b\0c", 5))), "a/b");
  EXPECT_EQ(PathToUtf8(fs::path()), "");
}

TEST_F(LoggingSetup, LevelFromTheEnvironment) {
  ASSERT_TRUE(winhost::SetEnvironmentVariableW(L"BREVION_LOG_LEVEL", L"Warn"));
  const int level = LogLevelFromEnvironment();
  // Unset again, so the next call sees no value.
  winhost::SetEnvironmentVariableW(L"BREVION_LOG_LEVEL", std::nullopt);
  EXPECT_EQ(level, 3);
  EXPECT_EQ(LogLevelFromEnvironment(), 2);  // unset
}

TEST(LogLevel, FromText) {
  const std::pair<const wchar_t*, int> cases[] = {
      {L"trace", 0}, {L"TRACE", 0}, {L"Debug", 1}, {L"info", 2}, {L"warn", 3}, {L"ERROR", 4},
      {L"", 2},      {L"warning", 2}, {L"critical", 2}, {L"off", 2}, {L" debug", 2}};
  for (const auto& [text, level] : cases) EXPECT_EQ(LogLevelFromText(text), level) << text;
}

}  // namespace
