#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include "winhost/host-root.h"
#include "winhost/testing/scoped-host-root.h"

namespace winhost {
namespace {
namespace fs = std::filesystem;

// Another process is setting a new root up: it holds the set-up lock and its database file is
// there but still empty. A process starting on that root must wait, not read the empty database.
TEST(HostRoot, ProcessStartingOnARootBeingSetUpWaitsForIt) {
  testing::ScopedHostRoot scratch;
  const fs::path root = scratch.path() / "new-root";
  const fs::path finished = scratch.path() / "finished-root";
  InitHostRoot(finished);
  fs::create_directories(root);
  const int lock = ::open((root / "host.sqlite-init").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  std::ofstream(root / "host.sqlite").close();

  auto reader = std::async(std::launch::async, [&] {
    return testing::RunCommand(std::string(WINHOST_TOOL) + " --root '" + root.string() + "' profile os.major");
  });
  EXPECT_EQ(reader.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
  // The other process finishes its set-up and lets go.
  fs::copy_file(finished / "host.sqlite", root / "host.sqlite", fs::copy_options::overwrite_existing);
  ::close(lock);
  const auto result = reader.get();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "10\n");
}

}  // namespace
}  // namespace winhost
