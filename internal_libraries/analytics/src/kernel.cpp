/*
 * Runs two threads around one in-memory queue: the sending thread waits until a batch is full or
 * the period has passed, posts it and stores failed events as unsent files; the disk thread scans
 * the unsent folder, claims each file by renaming it with this process's id, checks it, queues its
 * event and deletes it. events, events_mutex and events_cv are shared by Track callers and both
 * threads; skipped_paths belongs to the disk thread. The constructor validates before starting the
 * sending thread, then the disk thread; the destructor stops them in reverse, so the sending
 * thread's last flush sees everything the disk thread queued.
 */
#include "analytics/kernel.h"

#include <boost/chrono.hpp>
#include <map>
#include <optional>
#include <string>
#include <stdexcept>

#include "common_helpers/text.h"
#include "filesystem_helper/open-entry.h"
#include "logging/logging.h"
#include "winhost/errors.h"
#include "winhost/environment.h"
#include "winhost/files.h"
#include "winhost/handles.h"
#include "winhost/process.h"

namespace Analytics {
namespace {

bool IsEmpty(const nlohmann::json& value) {
  // Only null, {} and [] count as empty; a scalar such as 0 or "" does not.
  return value.is_null() || ((value.is_object() || value.is_array()) && value.empty());
}

std::string DumpForLog(const nlohmann::json& value) {
  return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A file taken by a scan is renamed first, so that no other scan (of this process or another on
// the same folder) queues the same event. The new name carries the claiming process's id: a
// claim left by a process that ended before it could send or store the event is taken back.
constexpr const char* kClaimedMarker = ".claimed-";

// original is the file's path without the claim suffix; owner is the process id that claimed it.
struct Claim {
  std::filesystem::path original;
  winhost::DWORD owner = 0;
};

// The last marker counts, and it must follow a non-empty name and be followed by 1 to 10 decimal
// digits: "orphan.claimed-2147483000" gives original "orphan", while "x.claimed-" or ".claimed-5"
// are plain names.
std::optional<Claim> ParseClaim(const std::filesystem::path& path) {
  const auto name = path.filename().string();
  const auto marker = name.rfind(kClaimedMarker);
  if (marker == std::string::npos || marker == 0) return std::nullopt;
  const auto digits = name.substr(marker + std::char_traits<char>::length(kClaimedMarker));
  if (digits.empty() || digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return Claim{path.parent_path() / name.substr(0, marker), static_cast<winhost::DWORD>(std::stoull(digits))};
}

bool IsProcessRunning(winhost::DWORD process_id) {
  winhost::HANDLE process = winhost::OpenProcess(winhost::PROCESS_QUERY_LIMITED_INFORMATION, winhost::FALSE, process_id);
  // OpenProcess fails with ERROR_INVALID_PARAMETER when no process has that id; any other failure,
  // such as access denied, counts as running, so a claim is only taken back when its owner is
  // surely gone.
  if (!process) return winhost::GetLastError() != winhost::ERROR_INVALID_PARAMETER;
  winhost::CloseHandle(process);
  return true;
}

void InterruptAndJoin(boost::thread& thread) {
  // A thread never started or already joined needs nothing; interrupt only takes effect at the
  // thread's next interruption point.
  if (!thread.joinable()) return;
  thread.interrupt();
  // Joining from the thread itself would never return, so that case throws instead.
  if (thread.get_id() == boost::this_thread::get_id()) {
    throw boost::thread_resource_error(static_cast<int>(std::errc::resource_deadlock_would_occur),
                                       "a thread cannot join itself");
  }
  thread.join();
}

}  // namespace

// The destructor does not run when the constructor throws, so a failure to start the disk thread
// must stop the running sending thread here, before the object it uses is gone.
Kernel::Kernel(const KernelParams& params) : params(params) {
  LOG_DEBUG("");
  ValidateParams();
  StartMemoryEventsProcessing();
  try {
    StartFilesystemEventsProcessing();
  } catch (...) {
    InterruptMemoryEventsProcessing();
    throw;
  }
}

Kernel::~Kernel() {
  LOG_DEBUG("");
  try {
    // The disk thread goes first so that nothing more is queued once the sending thread has made
    // its final pass.
    InterruptFilesystemEventsProcessing();
    InterruptMemoryEventsProcessing();
  } catch (const std::exception& e) {
    LOG_ERROR("failed to stop events processing. error={}", e.what());
  }
}

// Checks run in this order and the first failing message becomes the exception text. The numbers
// are not checked: a queue limit of zero or below queues nothing, so every tracked event is stored
// at once.
void Kernel::ValidateParams() {
  LOG_DEBUG("");
  auto fail = [](const char* message) {
    LOG_ERROR("{}", message);
    throw std::runtime_error(message);
  };
  if (params.web_service_url.empty()) fail("empty web service url");
  if (params.auth.empty()) fail("empty auth");
  if (IsEmpty(params.common_event_params)) fail("empty common event params");
  if (params.save_sent_events && params.sent_events_dir_path.empty()) fail("empty sent events dir path");
  if (params.unsent_events_dir_path.empty()) fail("empty unsent events dir path");
  if (params.event_hash_salt.empty()) fail("empty event hash salt");
}

void Kernel::StartMemoryEventsProcessing() {
  LOG_DEBUG("");
  memory_events_thread = boost::thread([this] { MemoryEventsLoop(); });
}

void Kernel::StartFilesystemEventsProcessing() {
  LOG_DEBUG("");
  filesystem_events_thread = boost::thread([this] { FilesystemEventsLoop(); });
}

void Kernel::InterruptMemoryEventsProcessing() {
  LOG_DEBUG("");
  InterruptAndJoin(memory_events_thread);
}

void Kernel::InterruptFilesystemEventsProcessing() {
  LOG_DEBUG("");
  InterruptAndJoin(filesystem_events_thread);
}

void Kernel::Track(const nlohmann::json& event) {
  if (IsEmpty(event)) {
    LOG_ERROR("empty event");
    return;
  }
  LOG_DEBUG("json={}", DumpForLog(event));
  auto data = params.common_event_params;
  // The event's members override the common ones, objects merge member by member and a null
  // removes the member: common Data {A:1,B:2} with {Id:0,B:null} gives {A:1,Id:0}.
  data.merge_patch(event);
  // The address is always the configured one; hash and time stamp stay empty and 0 so that
  // SaveEvent stamps them at the first save.
  Event queued{params.web_service_url, std::move(data), {}, 0};
  if (!AddEventToQueue(queued)) SaveEvent(queued);
}

bool Kernel::AddEventToQueue(const Event& event) {
  LOG_DEBUG("event={}", event);
  {
    boost::lock_guard<boost::mutex> lock(events_mutex);
    // A negative limit counts as zero; on false the caller decides what happens, Track by storing
    // the event, the scan by giving the file back.
    if (events.size() >= static_cast<std::size_t>(std::max(params.events_queue_limit, 0))) {
      LOG_WARN("unable to add event to queue due to limit reached");
      return false;
    }
    events.push_back(event);
  }
  // Notifying after the lock is released spares the woken thread from blocking at once on the
  // mutex.
  events_cv.notify_one();
  return true;
}

void Kernel::MemoryEventsLoop() {
  const auto batch_size = static_cast<std::size_t>(std::max(params.events_batch_size, 0));
  try {
    while (!boost::this_thread::interruption_requested()) {
      std::vector<Event> batch;
      {
        boost::unique_lock<boost::mutex> lock(events_mutex);
        auto deadline = boost::chrono::steady_clock::now() + boost::chrono::minutes(params.memory_events_processing_period);
        // Wakes when the queue holds a full batch or the period has run out, and wait_until is an
        // interruption point, so shutdown ends the wait; with batch size 10 and 25 events queued,
        // two batches of 10 leave at once and the last 5 wait for the period or shutdown.
        events_cv.wait_until(lock, deadline, [&] { return events.size() >= batch_size; });
        while (batch.size() < batch_size && !events.empty()) {
          batch.push_back(std::move(events.front()));
          events.pop_front();
        }
      }
      if (!batch.empty()) {
        // Once events are out of the queue no interruption may abandon them half sent; any
        // interruption point inside sending or saving does nothing here.
        boost::this_thread::disable_interruption disabled;
        ProcessBatch(batch);
      }
    }
  } catch (const boost::thread_interrupted&) {
    LOG_DEBUG("memory events processing interrupted");
  }
  boost::this_thread::disable_interruption disabled;
  // Runs on a requested stop as well as on an interruption, so whatever is still queued is sent or
  // stored before the thread ends.
  ProcessUnsentEvents();
}

void Kernel::ProcessUnsentEvents() {
  LOG_DEBUG("");
  std::vector<Event> all;
  {
    boost::lock_guard<boost::mutex> lock(events_mutex);
    // The whole queue goes out as one batch, whatever the batch size; with an empty queue nothing
    // is posted.
    all.assign(std::make_move_iterator(events.begin()), std::make_move_iterator(events.end()));
    events.clear();
  }
  ProcessBatch(all);
}

// No exception may end the sending thread: a batch that cannot be processed is stored instead.
void Kernel::ProcessBatch(const std::vector<Event>& batch) {
  try {
    ProcessEvents(batch);
  } catch (const std::exception& e) {
    LOG_ERROR("failed to process events. error={}", e.what());
    // An event that cannot be dumped, such as one with invalid UTF-8, also fails here inside
    // SaveEvent and is lost; the other events of the batch are stored.
    for (const auto& event : batch) SaveEvent(event);
  }
}

void Kernel::ProcessEvents(const std::vector<Event>& batch) {
  LOG_DEBUG("");
  std::map<std::string, std::vector<Event>> groups;
  // std::map keeps one group per address, posted in address order.
  for (const auto& event : batch) groups[event.target_url].push_back(event);
  for (const auto& [target_url, group] : groups) {
    if (!ProcessTargetUrlEvents(target_url, group)) {
      // A failed group is stored event by event, one file each.
      for (const auto& event : group) SaveEvent(event);
    }
  }
}

bool Kernel::ProcessTargetUrlEvents(const std::string& target_url, const std::vector<Event>& group) {
  LOG_DEBUG("");
  if (!SendEvents(target_url, group)) {
    LOG_ERROR("failed to send event");
    return false;
  }
  // The copy is made only after a successful post, and a copy that cannot be written does not make
  // the group count as unsent.
  if (params.save_sent_events) {
    auto sent = nlohmann::json::array();
    for (const auto& event : group) sent.push_back(event.data);
    SaveToFile(params.sent_events_dir_path, sent);
  }
  return true;
}

void Kernel::FilesystemEventsLoop() {
  try {
    while (!boost::this_thread::interruption_requested()) {
      std::error_code error;
      // The scan runs before the first sleep, so files left by earlier runs are read at start; a
      // missing or unreadable folder just waits for the next period.
      if (std::filesystem::exists(params.unsent_events_dir_path, error) && !error) ScanUnsentEvents();
      // sleep_for is an interruption point and throws thread_interrupted, which ends the loop.
      boost::this_thread::sleep_for(boost::chrono::minutes(params.filesystem_events_processing_period));
    }
  } catch (const boost::thread_interrupted&) {
  }
}

void Kernel::ScanUnsentEvents() {
  try {
    // Through a link the scan would rename and delete another folder's files: the folder is
    // reached from the volume root without following one, and all below it through its handle.
    std::filesystem::path link;
    const auto folder = FilesystemHelper::OpenEntry::OpenFolder(params.unsent_events_dir_path, &link);
    if (!link.empty()) {
      LOG_ERROR("refused to scan unsent events through a link. dir_path={}. link={}",
                params.unsent_events_dir_path.string(), link.string());
      return;
    }
    std::vector<std::wstring> names;
    // A folder that cannot be opened, or a listing that fails, gives no names, so nothing is taken
    // this time.
    if (folder) names = folder->ChildNames().value_or(std::vector<std::wstring>());
    LOG_DEBUG("unsent events count={}", names.size());
    for (const auto& name : names) {
      // Lets shutdown stop between files; thread_interrupted does not derive from std::exception,
      // so it passes the catch below and ends the disk loop.
      boost::this_thread::interruption_point();
      TakeUnsentEvent(*folder, name);
    }
  } catch (const std::exception& e) {
    LOG_ERROR("failed to iterate directory. error={}", e.what());
  }
}

void Kernel::TakeUnsentEvent(const FilesystemHelper::OpenEntry& folder, const std::wstring& name) {
  const auto listed = params.unsent_events_dir_path / WStringToPath(name);
  // Files this process could not claim or delete are left alone for the rest of the run.
  if (skipped_paths.count(listed)) return;
  const auto claim = ParseClaim(listed);
  // A claim of this process is a file already taken here; a claim of a running process is left to
  // that process.
  if (claim && (claim->owner == winhost::GetCurrentProcessId() || IsProcessRunning(claim->owner))) return;
  // Opened itself, never what a link leads to, and held so that no other scan renames or deletes
  // it meanwhile.
  const auto file = folder.OpenChildToTake(name);
  if (!file) {
    const auto error = winhost::GetLastError();
    // Not found means another scan took or deleted the file after the listing: not an error and
    // not recorded, unlike a file that exists but cannot be opened.
    if (error != winhost::ERROR_FILE_NOT_FOUND && error != winhost::ERROR_PATH_NOT_FOUND) {
      LOG_ERROR("failed to claim file. file_path={}. error={}", listed.string(), winhost::FormatMessage(error));
      skipped_paths.insert(listed);
    }
    return;
  }
  auto unclaimed = name;
  if (claim) {
    // Its claimer ended with the event neither sent nor stored: take it back.
    unclaimed = PathToWString(claim->original.filename());
    // When the rename back fails the file is left as it is and nothing is recorded, so a later
    // scan tries again.
    if (!file->Rename(folder, unclaimed)) return;
    LOG_WARN("claim of an ended process taken back. file_path={}", claim->original.string());
  }
  auto claimed = unclaimed;
  // Links and folders keep their names: LoadEvent rejects them and DeleteHandledFile removes them
  // as they are. A plain file "x" becomes "x.claimed-" plus this process's id.
  if (!file->IsLink() && !file->IsRealFolder()) {
    claimed += StringToWString(kClaimedMarker + std::to_string(winhost::GetCurrentProcessId()));
    if (!file->Rename(folder, claimed)) {
      const auto path = params.unsent_events_dir_path / WStringToPath(unclaimed);
      LOG_ERROR("failed to claim file. file_path={}. error={}", path.string(),
                winhost::FormatMessage(winhost::GetLastError()));
      skipped_paths.insert(path);
      return;
    }
  }
  const auto path = params.unsent_events_dir_path / WStringToPath(claimed);
  // A rejected event gives nullopt and its file is deleted; a queued event lives on only in
  // memory, sent or stored again by the sending thread with its first hash and time stamp.
  auto event = LoadEvent(path, *file);
  if (event && !AddEventToQueue(*event)) {
    // The queue is full: give the file back for a later scan.
    if (file->Rename(folder, unclaimed)) return;
    // When the file cannot be renamed back the event is stored as a new file, so deleting this
    // claimed one below loses nothing.
    SaveEvent(*event);
  }
  DeleteHandledFile(path, *file);
}

void Kernel::DeleteHandledFile(const std::filesystem::path& path, const FilesystemHelper::OpenEntry& file) {
  // A link goes as the link; a folder only when empty.
  if (file.Remove()) {
    LOG_DEBUG("file deleted successfully. file_path={}", path.string());
    return;
  }
  LOG_ERROR("failed to delete file. file_path={}. error={}", path.string(),
            winhost::FormatMessage(winhost::GetLastError()));
  // Never read again in this run, so its event is not queued twice.
  skipped_paths.insert(path);
  // A null destination with MOVEFILE_DELAY_UNTIL_REBOOT asks Windows to delete the file at the
  // next restart.
  if (!winhost::MoveFileExW(PathToWString(path), nullptr, winhost::MOVEFILE_DELAY_UNTIL_REBOOT)) {
    LOG_ERROR("failed to schedule file removal. file_path={}. error={}", path.string(), winhost::GetLastError());
  }
}

}  // namespace Analytics
