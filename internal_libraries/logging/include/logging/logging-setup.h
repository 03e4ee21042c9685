#pragma once
// The process log: one file per run in a log folder, set up once by the program entry.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <utility>

struct LoggerConfig {
  std::filesystem::path log_dir;
  int level = 2;                    // 0 trace, 1 debug, 2 info, 3 warn, 4 error, 5 critical, 6 off
  std::size_t max_file_size = 0;    // a file is emptied rather than grown past this
  std::uint32_t max_files = 0;      // files left in the folder after the clean-up
  bool console = false;             // give the process a console window (nothing is written to it)
};

// Makes "<start time>_<program stem>_pid=<pid>.txt" in log_dir the default logger's only sink and
// removes all but the newest max_files files. Call once, before other threads start. Throws
// std::runtime_error (console, module name) or spdlog::spdlog_ex (file).
void InitializeLogging(const LoggerConfig& config);

// Deletes all but the newest max_files files under `folder`, sub-folders included, by last write
// time. `keep` (the log just opened) is never deleted and counts as one of the newest. Failures
// are ignored.
void CleanupOldLogFiles(const std::filesystem::path& folder, std::uint32_t max_files,
                        const std::filesystem::path& keep = {});

// The path's text up to its first null, as UTF-8.
std::string PathToUtf8(const std::filesystem::path& path);

// "%Y.%m.%d_%H.%M.%S_" of a valid local time, else "-invalid-date-".
std::wstring FormatLogTimestamp(const std::pair<bool, std::tm>& local_time);

// The level named by "trace", "debug", "info", "warn" or "error" in any case; 2 (info) otherwise.
int LogLevelFromText(const std::wstring& text);

// LogLevelFromText of the environment variable "BREVION_LOG_LEVEL".
int LogLevelFromEnvironment();
