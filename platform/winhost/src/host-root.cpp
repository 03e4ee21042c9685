/*
 * Holds the process's host root folder, taken from kRootVariable on first use or set by
 * UseHostRoot. A new root is prepared once: the fixed folder tree, one user's profile folders, and
 * host.sqlite with the core schema and seeded defaults in one transaction. Setup runs under an
 * exclusive flock on host.sqlite-init, so concurrent processes never see a half-seeded database.
 * Each change of root bumps a generation counter that callers can compare to notice a switch.
 */
#include "winhost/host-root.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include "schema.h"
#include "winhost/database.h"
#include "winhost/profile.h"

namespace winhost {
namespace {

std::mutex root_mutex;
std::filesystem::path current_root;
std::uint64_t root_generation = 0;  // bumped with each new root

const char* const kFolders[] = {
    "ProgramData",
    "ProgramData/Microsoft/Windows/Start Menu/Programs",
    "Program Files",
    "Program Files (x86)",
    "Users/Public/Desktop",
    "Windows/Temp",
    "Windows/System32/Tasks",
};

void SeedDefaults(Database& db) {
  // INSERT OR IGNORE keeps any row already present, so seeding an existing database leaves its
  // values as they are.
  db.Exec(R"sql(
    INSERT OR IGNORE INTO profile(key, value) VALUES
      ('os.major', '10'), ('os.minor', '0'), ('os.build', '19045'), ('os.platform_id', '2'),
      ('os.product_type', '1'), ('os.suite_mask', '256'), ('os.bits', '64'),
      ('computer_name', 'PC1'), ('process_user', 'bob'), ('process_session', '1'),
      ('lcid', '1033'), ('ansi_codepage', '1252'),
      -- Fixed hardware identifiers: nothing of the real machine reaches a test unless it asks.
      ('hw.default_routes', '7'), ('hw.adapters', '7,00:15:5D:4A:21:07,1'),
      ('hw.board_serial', 'QM-TEST-BOARD-0001'), ('hw.board_product', 'Test Board'),
      ('hw.system_uuid', '8C3B2F5E-41D7-4A86-9E52-3F0B6D1C7A94');
    INSERT OR IGNORE INTO users(folded, name, sid, domain, elevation_type)
      VALUES ('BOB', 'bob', 'S-1-5-21-3623811015-3361044348-30300820-1001', 'PC1', 2);
    INSERT OR IGNORE INTO sessions(id, state, user) VALUES (0, 4, ''), (1, 0, 'bob');
  )sql");
}

// Held while a root is set up: a process starting on a root that another one is still setting up
// waits for it instead of finding the database there without its defaults.
class SetUpLock {
 public:
  explicit SetUpLock(const std::filesystem::path& root)
      : fd_(::open((root / "host.sqlite-init").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    // Retries flock only while a signal interrupts it (EINTR); any other outcome leaves the loop.
    while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~SetUpLock() {
    // Closing the descriptor also releases the flock.
    if (fd_ >= 0) ::close(fd_);
  }
  SetUpLock(const SetUpLock&) = delete;
  SetUpLock& operator=(const SetUpLock&) = delete;

 private:
  int fd_;
};

void SetUp(const std::filesystem::path& root) {
  for (const char* folder : kFolders) std::filesystem::create_directories(root / folder);
  for (const char* sub : {"Desktop", "AppData/Roaming", "AppData/Local"}) {
    std::filesystem::create_directories(root / "Users/bob" / sub);
  }
  Database db((root / "host.sqlite").string());
  // BEGIN IMMEDIATE takes the write lock at once; on any throw the work rolls back and the error
  // propagates, so the schema and defaults land together or not at all.
  db.Exec("BEGIN IMMEDIATE");
  try {
    db.Exec(kCoreSchema);
    SeedDefaults(db);
    db.Exec("COMMIT");
  } catch (...) {
    db.Exec("ROLLBACK");
    throw;
  }
}

void SetUpIfNew(const std::filesystem::path& root) {
  std::filesystem::create_directories(root);
  SetUpLock lock(root);
  // The existence check runs under the lock, so only the first process to reach a new root runs
  // SetUp.
  if (!std::filesystem::exists(root / "host.sqlite")) SetUp(root);
}

// The root, taken from WINHOST_ROOT at the first use; root_mutex held.
const std::filesystem::path& CurrentRoot() {
  if (current_root.empty()) {
    const char* value = std::getenv(kRootVariable);
    if (!value || !*value) {
      // An unset or empty variable throws; current_root stays empty, so each later call reads the
      // variable again.
      throw std::runtime_error(std::string("the host root is not set: set ") + kRootVariable);
    }
    std::filesystem::path root = std::filesystem::absolute(value);
    SetUpIfNew(root);
    current_root = root;
    // The generation goes from 0 to 1 when the root is first resolved.
    ++root_generation;
  }
  return current_root;
}

}  // namespace

void InitHostRoot(const std::filesystem::path& root) {
  std::filesystem::create_directories(root);
  SetUpLock lock(root);
  // Unlike SetUpIfNew, this runs SetUp even on an existing root; the seeding keeps rows already
  // there.
  SetUp(root);
}

bool IsHostRoot(const std::filesystem::path& root) {
  std::error_code error;
  // A root that another process is still setting up counts once that process is done.
  if (std::filesystem::exists(root / "host.sqlite-init", error)) {
    SetUpLock lock(root);
    return std::filesystem::is_regular_file(root / "host.sqlite", error);
  }
  return std::filesystem::is_regular_file(root / "host.sqlite", error);
}

std::filesystem::path HostRoot() {
  std::lock_guard lock(root_mutex);
  return CurrentRoot();
}

std::uint64_t HostRootGeneration() {
  std::lock_guard lock(root_mutex);
  // Called for its effect: the root is resolved first so that the generation counts it.
  CurrentRoot();
  return root_generation;
}

void UseHostRoot(const std::filesystem::path& root) {
  auto absolute = std::filesystem::absolute(root);
  // Setup runs before root_mutex is taken, so other threads keep resolving the old root meanwhile;
  // the setenv afterwards passes the new root to child processes.
  SetUpIfNew(absolute);
  std::lock_guard lock(root_mutex);
  current_root = absolute;
  ++root_generation;
  ::setenv(kRootVariable, absolute.c_str(), 1);
}

}  // namespace winhost
