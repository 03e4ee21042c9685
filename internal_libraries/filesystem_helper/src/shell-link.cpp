#include "filesystem_helper/shell-link.h"

#include <boost/thread/thread.hpp>
#include <functional>
#include <memory>

#include "common_helpers/scope-guard.h"
#include "common_helpers/text.h"
#include "logging/logging.h"
#include "winhost/com.h"
#include "winhost/errors.h"
#include "winhost/file-handles.h"
#include "winhost/files.h"
#include "winhost/handles.h"
#include "winhost/shell-links.h"

namespace FilesystemHelper::Link {
namespace {

// The worker owns its copies: an interrupted join leaves it running on its own.
struct LinkJob {
  std::filesystem::path link_path;
  std::filesystem::path target_path;
  std::filesystem::path working_dir;
  std::wstring cmd_line;
  bool result = false;
};

// Runs `work` on a thread of its own with COM initialised for it, and waits for it.
void RunOnComThread(std::function<void()> work) {
  boost::thread worker([work = std::move(work)] {
    if (winhost::FAILED(winhost::CoInitializeEx(nullptr, winhost::COINIT_APARTMENTTHREADED))) {
      LOG_ERROR("CoInitialize failed");
      return;
    }
    ScopeGuard uninitialize([] { winhost::CoUninitialize(); });
    work();
  });
  try {
    worker.join();
  } catch (const boost::thread_interrupted&) {
    worker.detach();
    throw;
  }
}

// The shell's link object with its file interface; both empty when it cannot be made (logged).
struct ShellLinkObject {
  winhost::IShellLinkW* link = nullptr;
  winhost::IPersistFile* file = nullptr;
  ShellLinkObject() = default;
  ShellLinkObject(const ShellLinkObject&) = delete;
  ShellLinkObject& operator=(const ShellLinkObject&) = delete;
  ~ShellLinkObject() {
    if (file) file->Release();
    if (link) link->Release();
  }
};

bool MakeShellLinkObject(ShellLinkObject& object) {
  using namespace winhost;
  if (winhost::FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                       reinterpret_cast<void**>(&object.link)))) {
    object.link = nullptr;
    LOG_ERROR("CoCreateInstance CLSID_ShellLink failed");
    return false;
  }
  if (winhost::FAILED(object.link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&object.file)))) {
    object.file = nullptr;
    LOG_ERROR("QueryInterface IID_IPersistFile failed");
    return false;
  }
  return true;
}

// A passing file that cannot take the link's name goes; one a kill left is written over later.
void RemovePassingFile(const std::filesystem::path& passing_path) {
  if (!winhost::DeleteFileW(PathToWString(passing_path)) && winhost::GetLastError() != winhost::ERROR_FILE_NOT_FOUND) {
    LOG_WARN("failed to remove passing link file. path={}. error={}", Utf16ToUtf8(PathToWString(passing_path)),
             winhost::GetLastError());
  }
}

// Whatever stands at the passing name goes as itself (a link as the link, never what it leads
// to): a killed write's leftover, or an entry the person's own programs put there.
bool RemoveLeftover(const std::filesystem::path& passing_path) {
  const std::wstring path = PathToWString(passing_path);
  if (winhost::DeleteFileW(path) || winhost::GetLastError() == winhost::ERROR_FILE_NOT_FOUND ||
      winhost::GetLastError() == winhost::ERROR_PATH_NOT_FOUND) {
    return true;  // the making of the file tells of a missing folder
  }
  // A link to a folder, or an empty folder.
  if (winhost::GetLastError() == winhost::ERROR_ACCESS_DENIED && winhost::RemoveDirectoryW(path)) return true;
  LOG_ERROR("failed to remove what stands at the passing name of a link. path={}. error={}", Utf16ToUtf8(path),
            winhost::GetLastError());
  return false;
}

// The passing file made new, never opened through an entry already there, and held so that no
// one can delete or rename it while the shell writes it by its name: the handle reads no data,
// so the shell's own open is free to write. Invalid when it cannot be made (logged).
winhost::HANDLE MakePassingFile(const std::filesystem::path& passing_path) {
  const winhost::HANDLE file =
      winhost::CreateFileW(PathToWString(passing_path), winhost::FILE_READ_ATTRIBUTES,
                           winhost::FILE_SHARE_READ | winhost::FILE_SHARE_WRITE, winhost::CREATE_NEW,
                           winhost::FILE_FLAG_OPEN_REPARSE_POINT);
  if (file == winhost::INVALID_HANDLE_VALUE) {
    LOG_ERROR("failed to create the passing file of a link. path={}. error={}",
              Utf16ToUtf8(PathToWString(passing_path)), winhost::GetLastError());
  }
  return file;
}

// Saves the link into the passing file made new for it; the handle is let go before the file is
// renamed or removed, which its share mode would refuse.
bool SaveNew(winhost::IPersistFile& file, const std::filesystem::path& passing_path) {
  if (!RemoveLeftover(passing_path)) return false;
  const winhost::HANDLE kept = MakePassingFile(passing_path);
  if (kept == winhost::INVALID_HANDLE_VALUE) return false;
  const winhost::HRESULT saved = file.Save(PathToWString(passing_path).c_str(), winhost::TRUE);
  winhost::CloseHandle(kept);
  if (winhost::SUCCEEDED(saved)) return true;
  LOG_ERROR("Save failed");
  RemovePassingFile(passing_path);
  return false;
}

// A lambda, so that its log lines carry the name "operator()".
const auto kSaveWork = [](LinkJob& job) {
  ShellLinkObject object;
  if (!MakeShellLinkObject(object)) return;
  if (winhost::FAILED(object.link->SetPath(PathToWString(job.target_path).c_str()))) {
    LOG_ERROR("SetPath failed");
    return;
  }
  if (!job.working_dir.empty() &&
      winhost::FAILED(object.link->SetWorkingDirectory(PathToWString(job.working_dir).c_str()))) {
    LOG_ERROR("SetWorkingDirectory failed");
    return;
  }
  if (!job.cmd_line.empty() && winhost::FAILED(object.link->SetArguments(job.cmd_line.c_str()))) {
    LOG_ERROR("SetArguments failed");
    return;
  }

  const std::filesystem::path passing_path = PassingPath(job.link_path);
  if (!SaveNew(*object.file, passing_path)) return;
  if (!winhost::MoveFileExW(PathToWString(passing_path), PathToWString(job.link_path).c_str(),
                            winhost::MOVEFILE_REPLACE_EXISTING)) {
    LOG_ERROR("failed to give the link its name. path={}. error={}", Utf16ToUtf8(PathToWString(job.link_path)),
              winhost::GetLastError());
    RemovePassingFile(passing_path);
    return;
  }
  job.result = true;
};

}  // namespace

bool Create(const std::filesystem::path& link_path, const std::filesystem::path& target_path,
            const std::filesystem::path& working_dir, const std::wstring& cmd_line) {
  LOG_DEBUG("link_path={}. target_path={}. working_dir={}. cmd_line={}", WStringToString(PathToWString(link_path)),
            WStringToString(PathToWString(target_path)), WStringToString(PathToWString(working_dir)),
            WStringToString(cmd_line));
  auto job = std::make_shared<LinkJob>(LinkJob{link_path, target_path, working_dir, cmd_line});
  RunOnComThread([job] { kSaveWork(*job); });
  return job->result;
}

std::filesystem::path PassingPath(const std::filesystem::path& link_path) {
  std::filesystem::path passing = link_path;
  passing += ".partial";
  return passing;
}

std::optional<std::filesystem::path> ReadTarget(const std::filesystem::path& link_path) {
  struct ReadJob {
    std::filesystem::path link_path;
    std::optional<std::filesystem::path> target;
  };
  auto job = std::make_shared<ReadJob>(ReadJob{link_path, std::nullopt});
  RunOnComThread([job] {
    ShellLinkObject object;
    if (!MakeShellLinkObject(object)) return;
    const winhost::HRESULT loaded = object.file->Load(PathToWString(job->link_path).c_str(), 0);
    if (loaded == winhost::HRESULT_FROM_WIN32(winhost::ERROR_FILE_NOT_FOUND)) return;
    std::wstring target(32768, L'\0');
    if (winhost::FAILED(loaded) ||
        object.link->GetPath(target.data(), static_cast<int>(target.size()), nullptr, 0) != winhost::S_OK) {
      LOG_WARN("unreadable link. path={}", Utf16ToUtf8(PathToWString(job->link_path)));
      return;
    }
    target.resize(target.find(L'\0'));
    job->target = WStringToPath(target);
  });
  return job->target;
}

}  // namespace FilesystemHelper::Link
