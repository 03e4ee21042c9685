// What the engine reports reaches the program log: subsystem names, severities, the last
// character dropped, the logger's level respected.
#include <gtest/gtest.h>

#include "logging/testing/log-capture.h"
#include "page-engine-testing/test-engine.h"
#include "sciter-logger.h"

namespace {

// Members are constructed in declaration order, so the capture is already collecting before the
// engine and the logger can write anything.
class SciterLoggerTest : public ::testing::Test {
 protected:
  Logging::testing::LogCapture log_{Logging::testing::kWithOperationPattern};
  page_engine::testing::TestEngine engine_;
  SciterLogger logger_;
};

TEST_F(SciterLoggerTest, RecordsFollowTheTable) {
  struct Row {
    std::uint32_t subsystem;
    std::uint32_t severity;
    std::u16string text;
    std::vector<std::string> lines;
  };
  // Each row pairs a subsystem and a severity number with the exact lines expected. For example,
  // severity 7 gives an error about the severity and then the text at debug, and subsystem 9 gives
  // an error and the UNKNOWN tag.
  const std::vector<Row> rows = {
      {3, 2, u"boom", {"[error] [output] SCRIPT: boom"}},
      {0, 0, u"loaded", {"[debug] [output] DOM: loaded"}},
      {1, 1, u"odd", {"[warning] [output] CSSS: odd"}},
      {2, 1, u"", {"[warning] [output] CSS: "}},
      {3, 7, u"strange", {"[error] [SciterSeverityToSpdLogLevel] unknown severity=", "[debug] [output] SCRIPT: strange"}},
      {9, 2, u"who", {"[error] [SciterSubsystemToString] unknown subsystem=", "[error] [output] UNKNOWN: who"}},
      {3, 0, u"caf\u00e9 \U0001F600", {"[debug] [output] SCRIPT: caf\xC3\xA9 \xF0\x9F\x98\x80"}},
  };
  for (const auto& row : rows) {
    // Cleared for every row, so each comparison sees only the lines that row produced.
    log_.Clear();
    engine_.Output(row.subsystem, row.severity, row.text);  // the engine adds the final "\n"
    EXPECT_EQ(log_.Lines(), row.lines);
  }
}

TEST_F(SciterLoggerTest, EmptyOutputWritesNothingAndTheLevelFilters) {
  // A zero length goes straight to the logger and must write nothing, not even an empty line.
  logger_.output(3, 2, u"", 0);
  EXPECT_TRUE(log_.Lines().empty());
  // At info level, severity 0 (debug) is dropped and only severity 1 (warning) gets through.
  log_.SetLevel(spdlog::level::info);
  engine_.Output(3, 0, u"information");
  engine_.Output(3, 1, u"warning");
  EXPECT_EQ(log_.Lines(), std::vector<std::string>{"[warning] [output] SCRIPT: warning"});
}

}  // namespace
