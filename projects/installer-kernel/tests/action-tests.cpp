/*
 * Tests how Action is formatted and how ActionHolder behaves. Values 0 to 8 print their names, any
 * other value prints empty text, and an empty optional prints "nullopt", with width and fill still
 * applied. ActionHolder starts empty, keeps only the last value set, and logs each Set and Get.
 * Readers on other threads see only values that were set.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "logging/testing/log-capture.h"
#include "installer-kernel/action-holder.h"
#include "installer-kernel/action.h"

namespace InstallerKernel {
namespace {

TEST(ActionText, EveryValueHasItsNameAndOthersAreEmpty) {
  const std::vector<std::pair<int, std::string>> cases = {
      {0, "Init"},         {1, "UpdateInstaller"}, {2, "Install"},      {3, "Update"},
      {4, "Uninstall"},    {5, "UnsupportedOS"},   {6, "LatestVersion"}, {7, "RemoveVarnGw"},
      {8, "RemoveVarnSwp"}, {9, ""},               {-1, ""},            {1000, ""},
  };
  for (const auto& [value, name] : cases) {
    // Out-of-range values such as 9, -1 and 1000 must format as empty text rather than throw.
    const auto action = static_cast<Action>(value);
    EXPECT_EQ(fmt::format("{}", action), name) << value;
    EXPECT_EQ(fmt::format("{}", std::optional<Action>(action)), name) << value;
  }
  // The enum takes four bytes.
  EXPECT_EQ(sizeof(Action), 4u);
}

TEST(ActionText, OptionalWithoutValueIsNulloptAndWidthApplies) {
  EXPECT_EQ(fmt::format("{}", std::optional<Action>()), "nullopt");
  EXPECT_EQ(fmt::format("[{:>8}]", Action::Init), "[    Init]");
  // "nullopt" has seven characters, so a width of 9 with '*' fill and left alignment adds two
  // stars.
  EXPECT_EQ(fmt::format("[{:*<9}]", std::optional<Action>()), "[nullopt**]");
}

TEST(ActionHolder, StartsEmptyAndKeepsOnlyTheLastValue) {
  Logging::testing::LogCapture log{Logging::testing::kWithOperationPattern};
  ActionHolder holder;
  EXPECT_EQ(holder.Get(), std::nullopt);

  holder.Set(Action::Install);
  holder.Set(Action::Uninstall);
  EXPECT_EQ(holder.Get(), Action::Uninstall);
  EXPECT_TRUE(log.Contains("[debug] [Set] action=Install\n"));
  EXPECT_TRUE(log.Contains("[debug] [Set] action=Uninstall\n"));
  // Get logs an empty message.
  EXPECT_TRUE(log.Contains("[debug] [Get] \n"));
}

TEST(ActionHolder, UnknownValueAndEmptyValueInTheLog) {
  Logging::testing::LogCapture log{Logging::testing::kWithOperationPattern};
  ActionHolder holder;
  holder.Set(static_cast<Action>(42));
  holder.Set(std::nullopt);
  // An unnamed value such as 42 logs as "action=" with nothing after it.
  EXPECT_TRUE(log.Contains("[debug] [Set] action=\n"));
  EXPECT_TRUE(log.Contains("[debug] [Set] action=nullopt\n"));
}

// The worker sets while the main thread reads: a reader sees only values that were set.
TEST(ActionHolder, ReadersOnOtherThreadsSeeWholeValues) {
  ActionHolder holder;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    // The last pass, i = 1999, is odd, which is why Install is expected at the end.
    for (int i = 0; i < 2000; ++i) holder.Set(i % 2 ? Action::Install : Action::RemoveVarnSwp);
    done = true;
  });
  std::vector<std::thread> readers;
  std::atomic<int> bad{0};
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!done) {
        const auto value = holder.Get();
        // An empty result is allowed, because a reader may run before the first Set.
        if (value && *value != Action::Install && *value != Action::RemoveVarnSwp) ++bad;
      }
    });
  }
  writer.join();
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(holder.Get(), Action::Install);
}

}  // namespace
}  // namespace InstallerKernel
