/*
 * Routes the default spdlog logger into an in-memory stream while the object lives, then restores
 * the previous logger on destruction; the queries read the text gathered so far.
 */
#pragma once
// Test support: collects the records of the default logger while in scope.
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <sstream>
#include <string>
#include <string_view>

namespace brand_testing {

// Each record is one line "[level] [function] message".
class LogCapture {
 public:
  // The current default is saved before it is replaced. Flushing at every level makes each record
  // visible to Text() as soon as it is logged.
  LogCapture() : previous_(spdlog::default_logger()) {
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_);
    auto logger = std::make_shared<spdlog::logger>("capture", sink);
    logger->set_pattern("[%l] [%!] %v");
    logger->set_level(spdlog::level::trace);
    logger->flush_on(spdlog::level::trace);
    spdlog::set_default_logger(logger);
  }
  ~LogCapture() { spdlog::set_default_logger(previous_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  void SetLevel(spdlog::level::level_enum level) { spdlog::default_logger()->set_level(level); }
  std::string Text() const { return stream_.str(); }
  bool Contains(std::string_view text) const { return Text().find(text) != std::string::npos; }
  int Count(std::string_view text) const {
    const std::string all = Text();
    int count = 0;
    // The search resumes after each whole match, so overlapping matches are not counted: "aa" in
    // "aaa" counts 1.
    for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size())) ++count;
    return count;
  }
  void Clear() { stream_.str({}); }

 private:
  std::shared_ptr<spdlog::logger> previous_;
  std::ostringstream stream_;
};

}  // namespace brand_testing
