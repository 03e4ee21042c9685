/*
 * Walks a folder tree depth first and hands each matching entry to the callback. A stack holds the
 * folders still to list. Each one is listed with FindFirstFileW/FindNextFileW using the mask, so a
 * subfolder is only entered if its name matches the mask. Folder links are reported but never
 * entered.
 */
#include "filesystem_helper/scan.h"

#include <boost/thread/thread.hpp>

#include <stack>

#include "common_helpers/text.h"
#include "logging/logging.h"
#include "path-text.h"
#include "winhost/errors.h"

namespace FilesystemHelper {
namespace {

// Owns one find handle and reuses it for each folder. It is closed when the next one is taken or
// when the scan ends, including when an exception leaves the scan.
class FindHandle {
 public:
  FindHandle() = default;
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;
  ~FindHandle() { Reset(winhost::INVALID_HANDLE_VALUE); }

  void Reset(winhost::HANDLE handle) {
    if (handle_ != winhost::INVALID_HANDLE_VALUE) winhost::FindClose(handle_);
    handle_ = handle;
  }
  winhost::HANDLE get() const { return handle_; }

 private:
  winhost::HANDLE handle_ = winhost::INVALID_HANDLE_VALUE;
};

}  // namespace

void Scan(const ScanParams& params, const ScanCallback& callback) {
  std::stack<std::filesystem::path> folders;
  folders.push(params.directory);
  FindHandle find;
  while (!folders.empty()) {
    // Throws boost::thread_interrupted between folders once interruption has been requested.
    boost::this_thread::interruption_point();
    // Copied out before pop, which would leave a reference to top dangling.
    const std::filesystem::path folder = folders.top();
    folders.pop();
    LOG_TRACE("scanning files. start dir path - {}", Utf8(folder));

    const std::filesystem::path pattern = folder / params.mask;
    winhost::WIN32_FIND_DATAW data;
    find.Reset(winhost::FindFirstFileW(PathToWString(pattern), &data));
    if (find.get() == winhost::INVALID_HANDLE_VALUE) {
      // A folder that cannot be listed is logged and skipped, and the walk goes on with the rest.
      LOG_WARN("failed to scan files in directory - {}. error: {}", Utf8(pattern), winhost::GetLastError());
      continue;
    }
    try {
      do {
        if (data.cFileName == L"." || data.cFileName == L"..") continue;
        const std::filesystem::path entry = folder / WStringToPath(data.cFileName);
        if (data.dwFileAttributes & winhost::FILE_ATTRIBUTE_DIRECTORY) {
          // A folder link may lead anywhere, even outside the tree the caller means to clean.
          const bool is_link = (data.dwFileAttributes & winhost::FILE_ATTRIBUTE_REPARSE_POINT) != 0;
          // Only recursion value 1 descends, and target value 1 reports folders only.
          if (params.recursion == 1 && !is_link) folders.push(entry);
          if (params.target == 1) callback(entry, data);
        } else if (params.target == 0 || params.target == 2) {
          callback(entry, data);
        }
      } while (winhost::FindNextFileW(find.get(), &data));
    } catch (const boost::thread_interrupted&) {
      LOG_WARN("scan interrupted file '{}'.", Utf8(folder));
      // Interruption leaves the whole scan, while other exceptions from the callback only give up
      // the rest of the current folder.
      throw;
    } catch (const std::exception& error) {
      LOG_WARN("failed to scan file '{}'. error: {}", Utf8(folder), error.what());
    } catch (...) {
      LOG_WARN("failed to scan file '{}'. unknown error", Utf8(folder));
    }
  }
}

}  // namespace FilesystemHelper
