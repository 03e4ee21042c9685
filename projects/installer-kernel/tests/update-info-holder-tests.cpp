/*
 * Tests Detail::UpdateInfoHolder with a fake info type whose constructor can throw. Init builds a
 * new object from its params and replaces the held one only if construction succeeds.
 * GetUpdateInfo returns a handle to the held object, or throws and logs "not initialized" while
 * none is held. A handle already returned keeps its object after a later Init. A thread reading
 * during repeated Init calls never sees an empty or missing object.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

#include "logging/testing/log-capture.h"
#include "installer-kernel/update-info-holder.h"

namespace InstallerKernel {
namespace {

// With fail set, FakeInfo's constructor throws after copying version, so no object is ever
// produced.
struct FakeParams {
  std::string version;
  bool fail = false;
};

// Stands in for the update information: its constructor does the work, and may throw.
struct FakeInfo {
  explicit FakeInfo(const FakeParams& params) : version(params.version) {
    if (params.fail) throw std::runtime_error("no update information");
  }
  std::string version;
};

using Holder = Detail::UpdateInfoHolder<FakeInfo>;

// Only runtime_error is caught; any other exception escapes and fails the calling test, and a
// successful read reaches FAIL.
void ExpectNotInitialized(const Holder& holder) {
  try {
    holder.GetUpdateInfo();
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "not initialized");
  }
}

TEST(UpdateInfoHolder, RefusesReadsUntilAnInitSucceeds) {
  // The operation pattern puts the failing method's name in the line, which the next check
  // matches.
  Logging::testing::LogCapture log{Logging::testing::kWithOperationPattern};
  Holder holder;
  ExpectNotInitialized(holder);
  EXPECT_TRUE(log.Contains("[error] [GetUpdateInfo] not initialized\n"));

  // A failed first Init leaves the holder uninitialized.
  EXPECT_THROW(holder.Init(FakeParams{"1.0", true}), std::runtime_error);
  ExpectNotInitialized(holder);

  holder.Init(FakeParams{"1.0"});
  EXPECT_EQ(holder.GetUpdateInfo()->version, "1.0");
}

TEST(UpdateInfoHolder, LaterInitReplacesWhileEarlierReadersKeepTheirs) {
  Holder holder;
  holder.Init(FakeParams{"1.0"});
  const auto first = holder.GetUpdateInfo();
  holder.Init(FakeParams{"2.0"});
  EXPECT_EQ(holder.GetUpdateInfo()->version, "2.0");
  EXPECT_EQ(first->version, "1.0");

  // A failed later Init keeps the previous object ("2.0") in place.
  EXPECT_THROW(holder.Init(FakeParams{"3.0", true}), std::runtime_error);
  EXPECT_EQ(holder.GetUpdateInfo()->version, "2.0");
}

// Init runs on the worker while the main thread may read.
TEST(UpdateInfoHolder, ReadersOnAnotherThreadSeeOldOrNewInformation) {
  Holder holder;
  holder.Init(FakeParams{"0"});
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  // The reader counts every null handle or empty version it sees while the main thread replaces
  // the object 499 times.
  std::thread reader([&] {
    while (!done) {
      const auto info = holder.GetUpdateInfo();
      if (!info || info->version.empty()) ++bad;
    }
  });
  for (int i = 1; i < 500; ++i) holder.Init(FakeParams{std::to_string(i)});
  done = true;
  reader.join();
  EXPECT_EQ(bad, 0);
  // After the last Init, "499" is the held version.
  EXPECT_EQ(holder.GetUpdateInfo()->version, "499");
}

}  // namespace
}  // namespace InstallerKernel
