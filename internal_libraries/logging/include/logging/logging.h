#pragma once
// The process's log calls. Every call carries the trimmed source path, the line and the name of
// the operation, and goes to the default logger set up by InitializeLogging.
#include <spdlog/spdlog.h>

#include <utility>

namespace Logging {

// The part of a compile-time source path that the log shows: from the folder that holds "src"
// (or after "include/"), else the whole text. Either separator counts.
const char* TrimSourcePath(const char* path);

// Logs through the default logger, taken anew for each call: once the loggers are dropped at
// the end of an uninstall, calls on any thread quietly do nothing.
template <typename... Args>
void Log(spdlog::source_loc where, spdlog::level::level_enum level, fmt::format_string<Args...> format,
         Args&&... args) {
  auto logger = spdlog::default_logger();
  if (logger && logger->should_log(level)) logger->log(where, level, format, std::forward<Args>(args)...);
}

// Flushes the default logger, then lets go of every logger (the registry's table and its default
// logger), so that the log file closes once the last call in flight is done. Later log calls, on
// any thread, do nothing.
void DropLoggers();

}  // namespace Logging

#define GW_LOG_AT(level, ...)                                                                              \
  ::Logging::Log(::spdlog::source_loc{::Logging::TrimSourcePath(__FILE__), __LINE__,                      \
                                      static_cast<const char*>(__func__)},                                \
                 level, __VA_ARGS__)
#define LOG_TRACE(...) GW_LOG_AT(::spdlog::level::trace, __VA_ARGS__)
#define LOG_DEBUG(...) GW_LOG_AT(::spdlog::level::debug, __VA_ARGS__)
#define LOG_INFO(...) GW_LOG_AT(::spdlog::level::info, __VA_ARGS__)
#define LOG_WARN(...) GW_LOG_AT(::spdlog::level::warn, __VA_ARGS__)
#define LOG_ERROR(...) GW_LOG_AT(::spdlog::level::err, __VA_ARGS__)
#define LOG_CRITICAL(...) GW_LOG_AT(::spdlog::level::critical, __VA_ARGS__)
