#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>

#include <atomic>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "logging/logging.h"

namespace {

// Threads that keep logging while the loggers are dropped (as the analytics threads do when an
// uninstall lets go of the log): no call may use a logger that is gone, the logger (and with it
// its file) ends with the last call in flight, and later calls write nothing.
TEST(DropLoggers, LoggingThreadsSurviveTheDropAndWriteNothingAfterIt) {
  const auto previous = spdlog::default_logger();
  std::ostringstream stream;
  std::weak_ptr<spdlog::logger> dropped;
  {
    auto logger = std::make_shared<spdlog::logger>("dropped", std::make_shared<spdlog::sinks::ostream_sink_mt>(stream));
    logger->set_level(spdlog::level::trace);
    spdlog::register_logger(logger);
    spdlog::set_default_logger(logger);
    dropped = logger;
  }

  std::atomic<bool> stop{false};
  std::atomic<int> calls{0};
  const auto log_until_stopped = [&] {
    while (!stop) LOG_INFO("record {}", calls.fetch_add(1));
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back(log_until_stopped);
  while (calls < 1000) std::this_thread::yield();
  Logging::DropLoggers();
  const int at_drop = calls;
  while (calls < at_drop + 1000) std::this_thread::yield();
  stop = true;
  for (auto& thread : threads) thread.join();

  EXPECT_EQ(spdlog::default_logger(), nullptr);
  EXPECT_EQ(spdlog::get("dropped"), nullptr);
  EXPECT_TRUE(dropped.expired());
  const std::string written = stream.str();
  EXPECT_FALSE(written.empty());
  std::thread([] { LOG_ERROR("after the drop"); }).join();
  LOG_CRITICAL("after the drop");
  EXPECT_EQ(stream.str(), written);

  spdlog::set_default_logger(previous);
}

}  // namespace
