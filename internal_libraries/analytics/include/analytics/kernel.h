#pragma once
// The analytics library: events are completed with the common parameters, queued in memory and
// posted in batches by a sending thread; what cannot be queued or sent goes to files in the
// unsent folder, which a disk thread reads back into the queue.
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "analytics/event.h"

namespace FilesystemHelper {
class OpenEntry;
}

namespace Analytics {

struct IKernel {
  virtual ~IKernel() = default;
  virtual void Track(const nlohmann::json& event) = 0;
};

struct KernelParams {
  std::string web_service_url;
  std::string auth;  // the whole "Authorization" header value
  nlohmann::json common_event_params;
  std::int32_t events_queue_limit = 0;
  bool save_sent_events = false;
  std::filesystem::path sent_events_dir_path;
  std::filesystem::path unsent_events_dir_path;
  bool verify_peer = true;
  std::string user_agent;
  std::string event_hash_salt;
  std::uint32_t unsent_event_file_size_limit = 0;
  std::int32_t filesystem_events_processing_period = 0;  // minutes
  std::int32_t memory_events_processing_period = 0;      // minutes
  std::int32_t events_batch_size = 0;
  std::int64_t event_max_age = 0;  // seconds
};

class Kernel : public IKernel {
 public:
  // Throws std::runtime_error for an invalid parameter (no thread runs then).
  explicit Kernel(const KernelParams& params);
  // Stops the disk thread, then the sending thread, which sends or stores what is still queued.
  ~Kernel() override;
  Kernel(const Kernel&) = delete;
  Kernel& operator=(const Kernel&) = delete;

  // Queues one event, or stores it in the unsent folder when the queue is full. Any thread.
  void Track(const nlohmann::json& event) override;

 private:
  void ValidateParams();
  void StartMemoryEventsProcessing();
  void StartFilesystemEventsProcessing();
  void InterruptMemoryEventsProcessing();
  void InterruptFilesystemEventsProcessing();
  void MemoryEventsLoop();
  void FilesystemEventsLoop();
  void ScanUnsentEvents();
  // Claims the entry `name` of the unsent folder, queues its event and deletes it, all through
  // handles: a name swapped for a link or a folder meanwhile yields the link or the folder.
  void TakeUnsentEvent(const FilesystemHelper::OpenEntry& folder, const std::wstring& name);
  void DeleteHandledFile(const std::filesystem::path& path, const FilesystemHelper::OpenEntry& file);
  bool AddEventToQueue(const Event& event);
  void ProcessUnsentEvents();
  void ProcessBatch(const std::vector<Event>& events);
  void ProcessEvents(const std::vector<Event>& events);
  bool ProcessTargetUrlEvents(const std::string& target_url, const std::vector<Event>& events);

  // Network and disk (kernel-events.cpp).
  bool SendEvents(const std::string& target_url, const std::vector<Event>& events);
  void SaveEvent(const Event& event);
  // The event of `file` (known as `path` in the logs), read through its handle.
  std::optional<Event> LoadEvent(const std::filesystem::path& path, const FilesystemHelper::OpenEntry& file);
  std::string GetEventHash(const nlohmann::json& data) const;

  const KernelParams params;
  boost::thread memory_events_thread;
  boost::thread filesystem_events_thread;
  std::deque<Event> events;
  boost::mutex events_mutex;
  boost::condition_variable events_cv;
  // Disk thread only: files it could not claim or delete, never read again in this process.
  std::set<std::filesystem::path> skipped_paths;
};

}  // namespace Analytics
