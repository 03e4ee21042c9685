#include "filesystem_helper/shell-link.h"

#include <boost/thread/thread.hpp>

#include <memory>

#include "common_helpers/scope-guard.h"
#include "common_helpers/text.h"
#include "logging/logging.h"
#include "winhost/com.h"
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

// A lambda, so that its log lines carry the name "operator()".
const auto kComWork = [](LinkJob& job) {
  using namespace winhost;
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
    LOG_ERROR("CoInitialize failed");
    return;
  }
  ScopeGuard uninitialize([] { CoUninitialize(); });

  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link)))) {
    LOG_ERROR("CoCreateInstance CLSID_ShellLink failed");
    return;
  }
  ScopeGuard release_link([link] { link->Release(); });

  if (FAILED(link->SetPath(PathToWString(job.target_path).c_str()))) {
    LOG_ERROR("SetPath failed");
    return;
  }
  if (!job.working_dir.empty() && FAILED(link->SetWorkingDirectory(PathToWString(job.working_dir).c_str()))) {
    LOG_ERROR("SetWorkingDirectory failed");
    return;
  }
  if (!job.cmd_line.empty() && FAILED(link->SetArguments(job.cmd_line.c_str()))) {
    LOG_ERROR("SetArguments failed");
    return;
  }

  IPersistFile* file = nullptr;
  if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    LOG_ERROR("QueryInterface IID_IPersistFile failed");
    return;
  }
  ScopeGuard release_file([file] { file->Release(); });

  if (FAILED(file->Save(PathToWString(job.link_path).c_str(), TRUE))) {
    LOG_ERROR("Save failed");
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
  boost::thread worker([job] { kComWork(*job); });
  try {
    worker.join();
  } catch (const boost::thread_interrupted&) {
    worker.detach();
    throw;
  }
  return job->result;
}

}  // namespace FilesystemHelper::Link
