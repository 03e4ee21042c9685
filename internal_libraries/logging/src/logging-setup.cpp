#include "logging/logging-setup.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <cwchar>
#include <stdexcept>

#include "common_helpers/text.h"
#include "filesystem_helper/reparse-points.h"
#include "logging/logging.h"
#include "winhost/console.h"
#include "winhost/environment.h"
#include "winhost/errors.h"

namespace {

constexpr const char* kPattern = "[%D %H:%M:%S %e] [%^%l%$] [%t] [%@][%!]: %v";

std::pair<bool, std::tm> CurrentLocalTime() {
  const std::time_t now = std::time(nullptr);
  // Runs once, before other threads start, so the shared buffer of localtime is safe here.
  const std::tm* local = std::localtime(&now);
  if (!local) return {false, std::tm{}};
  return {true, *local};
}

std::wstring LogFileName() {
  const std::wstring module = winhost::GetModuleFileNameW();
  if (module.empty()) {
    throw std::runtime_error("failed to get module file name. error=" + std::to_string(winhost::GetLastError()));
  }
  const std::wstring pid = std::to_wstring(winhost::GetCurrentProcessId());
  const std::wstring stem = PathToWString(WStringToPath(module).stem());
  return FormatLogTimestamp(CurrentLocalTime()) + stem + L"_pid=" + pid + L".txt";
}

}  // namespace

std::wstring FormatLogTimestamp(const std::pair<bool, std::tm>& local_time) {
  if (!local_time.first) return L"-invalid-date-";
  wchar_t buffer[64] = {};
  const std::size_t length = std::wcsftime(buffer, std::size(buffer), L"%Y.%m.%d_%H.%M.%S_", &local_time.second);
  return length > 0 ? std::wstring(buffer, length) : L"-invalid-date-";
}

void InitializeLogging(const LoggerConfig& config) {
  if (config.console && !winhost::AllocConsole()) throw std::runtime_error("Failed to create console");

  // Through a link the log and its clean-up would land in the folder it leads to: a link at the
  // log folder itself gives way to a real folder, one above it refuses the log.
  const bool log_dir_was_link = FilesystemHelper::IsReparsePoint(config.log_dir);
  const auto above = FilesystemHelper::CheckFoldersAbove(config.log_dir);
  if (above && above->IsUnreadable()) {
    throw std::runtime_error("a folder on the way to the log folder can't be checked. log_dir=" +
                             PathToUtf8(config.log_dir) + ". folder=" + PathToUtf8(above->path) +
                             ". error=" + std::to_string(above->read_error));
  }
  if (above ||
      (log_dir_was_link && !FilesystemHelper::MakeFolderWithoutLinks(config.log_dir, config.log_dir.parent_path()))) {
    throw std::runtime_error("refused a log folder reached through a link. log_dir=" + PathToUtf8(config.log_dir));
  }

  const std::filesystem::path file = config.log_dir / WStringToPath(LogFileName());
  const std::string file_utf8 = PathToUtf8(file);
  // No numbered backups; a full file is emptied and continues; an existing file is emptied at open.
  auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(file_utf8, config.max_file_size, 0, true);
  sink->set_formatter(std::make_unique<spdlog::pattern_formatter>(kPattern, spdlog::pattern_time_type::local, "\r\n"));

  CleanupOldLogFiles(config.log_dir, config.max_files, file);

  const std::string name = boost::uuids::to_string(boost::uuids::random_generator()());
  auto logger = std::make_shared<spdlog::logger>(name, sink);
  logger->set_level(static_cast<spdlog::level::level_enum>(config.level));
  logger->flush_on(spdlog::level::trace);
  spdlog::set_default_logger(logger);
  if (log_dir_was_link) LOG_WARN("log folder was a link, replaced with a folder. log_dir={}", PathToUtf8(config.log_dir));
}
