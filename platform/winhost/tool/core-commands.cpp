/*
 * Implements the host tool's basic commands, the plain-text "show" report, and the helpers
 * declared in commands.h for spotting the host's own files and case twins. Show prints the machine
 * facts first. Then it lists every file under the root except the host's bookkeeping, sorted, with
 * notes on owner, protection and case twins. After that come the sections other tool files
 * registered, in their order, and finally any deletions pending for reboot. The commands join the
 * tool through the static CommandGroup at the end when the program starts.
 */
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "commands.h"
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "winhost/errors.h"
#include "winhost/file-security.h"
#include "winhost/files.h"
#include "winhost/mutex.h"
#include "winhost/host-root.h"
#include "winhost/profile.h"
#include "winhost/text.h"
#include "winhost/volumes.h"

extern char** environ;

namespace winhost::tool {
namespace fs = std::filesystem;

// Only the first component of the root-relative path is checked, so everything inside these
// folders counts as bookkeeping too. The "host.sqlite" prefix also covers files whose names merely
// start with it, beside the database.
bool IsHostBookkeeping(const fs::path& relative) {
  auto first = relative.begin()->string();
  return first.rfind("host.sqlite", 0) == 0 || first == "host.changes" || first == "mutexes" || first == "resource-overrides" ||
         first == "test-programs";
}

std::optional<std::string> CaseTwinOf(const fs::path& entry) {
  // Names are compared after FoldCase, and the entry's own exact name is skipped, so an entry is
  // never its own twin. When there are several twins, the first one the directory listing yields
  // is returned.
  const auto folded = FoldCase(FromPath(entry.filename()));
  std::error_code error;
  // The error_code overload does not throw: an unreadable parent gives no entries and therefore no
  // twin.
  for (const auto& other : fs::directory_iterator(entry.parent_path(), error)) {
    if (other.path().filename() != entry.filename() && FoldCase(FromPath(other.path().filename())) == folded) {
      return other.path().filename().string();
    }
  }
  return std::nullopt;
}

namespace {

// " [owner alice]", " [protected]": what differs from an Administrators' entry with default rights;
// " [one name on Windows with NAME]": what differs from Windows itself.
std::string SecurityNote(const fs::path& path) {
  const auto twin = CaseTwinOf(path);
  const std::string windows_note = twin ? " [one name on Windows with " + *twin + "]" : "";
  const auto security = GetEntrySecurity(path);
  // Without security data, or for an entry that does not exist, only the case-twin note is shown.
  if (!security || !security->exists) return windows_note;
  std::string note = windows_note;
  if (!security->owned_by_administrator) note += " [owner " + ToUtf8(security->owner) + "]";
  if (security->protected_rights) note += " [protected]";
  return note;
}

void ShowFiles(const fs::path& root) {
  std::cout << "== files\n";
  std::vector<std::string> lines;
  // Folders the process may not enter are skipped instead of ending the whole listing.
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied);
       it != fs::recursive_directory_iterator(); ++it) {
    // Lexically: a link is named where it lies, not where it leads.
    auto relative = it->path().lexically_relative(root);
    if (IsHostBookkeeping(relative)) {
      // Bookkeeping folders are neither listed nor entered.
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    std::error_code error;
    std::string line;
    // The link test comes first because is_directory follows links. A link to a folder is
    // therefore shown as a link with its target, not as a folder.
    if (it->is_symlink(error)) {
      line = relative.string() + " -> " + fs::read_symlink(it->path(), error).string();
    } else if (it->is_directory(error)) {
      line = relative.string() + "/";
    } else {
      line = relative.string() + " (" + std::to_string(it->file_size(error)) + " bytes)";
    }
    lines.push_back(line + SecurityNote(it->path()));
  }
  // Sorting makes the listing independent of directory order, so output can be compared between
  // runs.
  std::sort(lines.begin(), lines.end());
  for (const auto& line : lines) std::cout << "  " << line << "\n";
}

int Init(const Arguments& words) {
  Expect(words.empty(), "init");
  InitHostRoot(HostRoot());
  std::cout << HostRoot().string() << "\n";
  return 0;
}

int Show(const Arguments& words) {
  // The only extra word accepted is exactly "--json"; anything else is a usage error.
  Expect(words.empty() || (words.size() == 1 && words[0] == "--json"), "show [--json]");
  if (!words.empty()) return ShowJson();
  auto root = HostRoot();
  auto os = GetOsVersionInfo();
  std::cout << "host root: " << root.string() << "\n== machine\n"
            << "  windows " << os.major << "." << os.minor << " build " << os.build << (os.is_64bit ? " x64" : " x86")
            << "\n  computer " << ToUtf8(GetProfileComputerName()) << ", process account "
            << ToUtf8(GetProcessAccountName()) << ", lcid " << GetProfileLcid() << "\n";
  for (const auto& folder : GetFatFolders()) std::cout << "  fat volume " << ToUtf8(folder) << "\n";
  ShowFiles(root);
  auto sections = ShowSections();
  // The copied sections are sorted by their order number. stable_sort keeps sections with equal
  // numbers in the order they registered.
  std::stable_sort(sections.begin(), sections.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [order, section] : sections) section();
  auto pending = GetPendingRebootOperations();
  if (!pending.empty()) {
    std::cout << "== delete at reboot\n";
    for (const auto& path : pending) std::cout << "  " << ToUtf8(path) << "\n";
  }
  return 0;
}

int Reboot(const Arguments& words) {
  Expect(words.empty(), "reboot");
  RunPendingRebootOperations();
  return 0;
}

int Profile(const Arguments& words) {
  Expect(words.size() == 2 || words.size() == 1, "profile KEY [VALUE | --remove]");
  // A second word of "--remove" always means removal, so the literal value "--remove" cannot be
  // stored this way.
  if (words.size() == 2 && words[1] == "--remove") {
    RemoveProfileValue(words[0]);
    return 0;
  }
  if (words.size() == 2) {
    SetProfileValue(words[0], words[1]);
    return 0;
  }
  auto value = GetProfileValue(words[0]);
  // A missing key exits 1 with a message instead of printing an empty line.
  if (!value) return Failed("no profile value " + words[0]);
  std::cout << *value << "\n";
  return 0;
}

int Lock(const Arguments& words) {
  Expect(words.size() == 1, "lock PATH");
  LockPath(words[0]);
  return 0;
}

// Holds a named mutex for a while, optionally with a child process running past its own end.
int HoldMutex(const Arguments& words) {
  const std::string usage = "hold-mutex NAME SECONDS [--child SECONDS]";
  Expect(words.size() == 2 || (words.size() == 4 && words[2] == "--child"), usage);
  const auto hold = ParseNumber(words[1], "SECONDS");
  // The child's seconds are checked before the mutex is created. A bad value therefore exits 2
  // without any mutex having been made.
  if (words.size() == 4) ParseNumber(words[3], "the child's SECONDS");
  auto handle = CreateMutexW(nullptr, 0, FromUtf8(words[0]));
  if (!handle) return Failed("cannot create the mutex " + words[0] + ": " + DescribeCode(GetLastError()));
  if (words.size() == 4) {
    pid_t pid = 0;
    std::string seconds = words[3];
    char* child_argv[] = {const_cast<char*>("sleep"), seconds.data(), nullptr};
    // The child must not keep our output open, or whoever reads it waits for the child too.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // All three standard streams of the child are opened on /dev/null.
    for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
    posix_spawnp(&pid, "sleep", &actions, nullptr, child_argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    std::cout << "child " << pid << "\n";
  }
  // endl flushes "held" before the sleep, so a reader of the output learns the mutex is held while
  // this process is still waiting.
  std::cout << "held" << std::endl;
  std::this_thread::sleep_for(std::chrono::seconds(hold));
  return 0;
}

// Only init is marked RootUse::kNew; every other command here needs a root that init made.
const CommandGroup core_commands({
      {"init", "init   (make a new host root)", Init, RootUse::kNew},
      {"show", "show [--json]   (--json: files with sizes and SHA-256, registry, tasks, links, ...)", Show},
      {"reboot", "reboot", Reboot},
      {"profile", "profile KEY [VALUE | --remove]   (hw.* removed: the real machine's identifier)", Profile},
      {"lock", "lock PATH   (treat the file as in use)", Lock},
      {"hold-mutex", "hold-mutex NAME SECONDS [--child SECONDS]", HoldMutex},
});

}  // namespace

}  // namespace winhost::tool
