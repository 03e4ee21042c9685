/*
 * Four threads share one store that saves on each change: each sets its own key to 0 through 9 and
 * reads it back while the others write. After the store is destroyed, a fresh store must find
 * every key holding 9, the last value written.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "settings_helper/storage.h"
#include "winhost/testing/scoped-host-root.h"

namespace SettingsHelper {
namespace {

TEST(StorageThreads, ConcurrentWritersAndReadersShareOneStore) {
  winhost::testing::ScopedHostRoot root;
  const auto path = root.path() / "settings" / "shared";
  {
    Storage storage(path, StorageOptions{});
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&storage, t] {
        for (int i = 0; i < 10; ++i) {
          EXPECT_TRUE(storage.Set("key" + std::to_string(t), i));
          EXPECT_GE(storage.Value<int>("key" + std::to_string(t), -1), 0);
        }
      });
    }
    for (auto& thread : threads) thread.join();
  }
  Storage reread(path, StorageOptions{});
  for (int t = 0; t < 4; ++t) EXPECT_EQ(reread.Value<int>("key" + std::to_string(t), -1), 9);
}

}  // namespace
}  // namespace SettingsHelper
