#include "winhost/mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/handles.h"
#include "winhost/host-root.h"
#include "winhost/profile.h"
#include "winhost/text.h"

namespace winhost {
namespace {

class MutexObject : public HandleObject {
 public:
  explicit MutexObject(int fd) : fd_(fd) {}
  ~MutexObject() override { ::close(fd_); }  // releases its shared lock

 private:
  int fd_;
};

std::filesystem::path LockFileFor(const std::wstring& name) {
  std::wstring bare = name;
  std::string scope = "session-" + std::to_string(GetProcessSessionId());
  for (const wchar_t* prefix : {L"Global\\", L"Local\\"}) {
    if (bare.rfind(prefix, 0) == 0) {
      if (prefix[0] == L'G') scope = "global";
      bare = bare.substr(wcslen(prefix));
    }
  }
  std::string file;
  for (char c : ToUtf8(bare)) file.push_back(c == '/' || c == '\\' ? '_' : c);
  return HostRoot() / "mutexes" / scope / (file + ".lock");
}

}  // namespace

HANDLE CreateMutexW(void*, BOOL, const std::wstring& name) {
  if (auto fault = TakeFault("CreateMutexW", ToUtf8(name))) {
    SetLastError(static_cast<DWORD>(*fault));
    return nullptr;
  }
  auto path = LockFileFor(name);
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);
  // Close-on-exec: children must never inherit the mark.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  const int guard = fd < 0 ? -1 : ::open((path.string() + ".guard").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (guard < 0) {
    const DWORD error = errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND;
    if (fd >= 0) ::close(fd);
    SetLastError(error);
    return nullptr;
  }
  // Every handle holds a shared lock on the mark, so the mutex exists while any handle is open.
  // Whether it existed is asked under the guard: nobody else takes the exclusive probe meanwhile.
  while (::flock(guard, LOCK_EX) != 0 && errno == EINTR) {
  }
  const bool existed = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  while (::flock(fd, LOCK_SH) != 0 && errno == EINTR) {
  }
  ::close(guard);
  HANDLE handle = RegisterHandle(std::make_shared<MutexObject>(fd));
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

}  // namespace winhost
