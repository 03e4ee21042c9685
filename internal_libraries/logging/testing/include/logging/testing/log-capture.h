#pragma once
// Test support: while alive, the default logger writes its records into memory, by default as
// "<level>: <message>" lines.
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace Logging::testing {

// Lines "[<level>] [<operation>] <message>", for tests that check which operation logged.
inline constexpr const char* kWithOperationPattern = "[%l] [%!] %v";
// Lines "<thread id> <level>: <message>", for tests that check which thread logged.
inline constexpr const char* kWithThreadPattern = "%t %l: %v";

// Keeps the records in memory; reading takes the sink's own lock, so a test may read while
// another thread logs.
class MemorySink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::string Text() {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    text_.clear();
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& message) override {
    spdlog::memory_buf_t formatted;
    formatter_->format(message, formatted);
    text_.append(formatted.data(), formatted.size());
  }
  void flush_() override {}

 private:
  std::string text_;
};

class LogCapture {
 public:
  explicit LogCapture(const std::string& pattern = "%l: %v") : previous_(spdlog::default_logger()) {
    sink_ = std::make_shared<MemorySink>();
    sink_->set_pattern(pattern);
    auto logger = std::make_shared<spdlog::logger>("log-capture", sink_);
    logger->set_level(spdlog::level::trace);
    logger->flush_on(spdlog::level::trace);
    spdlog::set_default_logger(logger);
  }
  ~LogCapture() {
    spdlog::drop("log-capture");
    spdlog::set_default_logger(previous_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::istringstream in(Text());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // True when some line is exactly "<level>: <message>" (level as spdlog names it: "warning").
  bool Has(const std::string& line) const {
    for (const auto& l : Lines())
      if (l == line) return true;
    return false;
  }
  std::string Text() const { return sink_->Text(); }
  bool Contains(std::string_view text) const { return Text().find(text) != std::string::npos; }
  int Count(std::string_view text) const {
    const std::string all = Text();
    int count = 0;
    for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size())) ++count;
    return count;
  }
  // With kWithThreadPattern: the id of the thread that logged the first line containing `text`,
  // or "" when no line does.
  std::string ThreadOf(std::string_view text) const {
    for (const auto& line : Lines())
      if (line.find(text) != std::string::npos) return line.substr(0, line.find(' '));
    return {};
  }
  void SetLevel(spdlog::level::level_enum level) { spdlog::default_logger()->set_level(level); }
  void Clear() { sink_->Clear(); }

 private:
  std::shared_ptr<spdlog::logger> previous_;
  std::shared_ptr<MemorySink> sink_;
};

}  // namespace Logging::testing
