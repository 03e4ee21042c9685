// The kernel's contact with the network and the disk: the POST of one group of events and the
// unsent-event files.
#include <chrono>
#include <stdexcept>

#include "analytics/kernel.h"
#include "common_helpers/text.h"
#include "cpr-helper/http-client.h"
#include "filesystem_helper/open-entry.h"
#include "logging/logging.h"
#include "proxy_helper/get-proxies.h"

namespace Analytics {
namespace {

std::int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

bool Kernel::SendEvents(const std::string& target_url, const std::vector<Event>& group) {
  if (group.empty()) {
    LOG_ERROR("empty events");
    return false;
  }
  nlohmann::json body;
  for (const auto& event : group) body.push_back(event.data);
  CprHelper::Request request;
  request.url = target_url;
  request.body = body.dump();
  LOG_DEBUG("target_url={}. body={}", target_url, request.body);
  request.headers = {{"User-Agent", params.user_agent},
                     {"Content-Type", "application/json"},
                     {"Authorization", params.auth}};
  request.proxies = GetProxies(target_url);
  request.verify_peer = params.verify_peer;
  auto response = CprHelper::Post(request);
  // A transfer cut after the status counts as unsent: the events are kept and sent again.
  if (response.status_code == 200 && !response.error) {
    LOG_DEBUG("events sent. duration={}", response.elapsed);
    return true;
  }
  LOG_ERROR("failed to send events. status_code={}. text={}, error={}", response.status_code, CutText(response.text),
            response.error.message);
  return false;
}

void Kernel::SaveEvent(const Event& event) {
  LOG_DEBUG("event={}", event);
  try {
    auto stamped = event;
    if (stamped.hash.empty()) stamped.hash = GetEventHash(stamped.data);
    if (stamped.timestamp == 0) stamped.timestamp = NowSeconds();
    nlohmann::json form = stamped;
    SaveToFile(params.unsent_events_dir_path, form);
  } catch (const std::exception& e) {
    LOG_ERROR("failed to save event. error={}. event={}", e.what(), event);
  }
}

std::optional<Event> Kernel::LoadEvent(const std::filesystem::path& path, const FilesystemHelper::OpenEntry& file) {
  LOG_DEBUG("file_path={}", path.string());
  try {
    // A link planted among the files is not read through; it is removed as the link.
    if (file.IsLink() || file.IsRealFolder()) {
      LOG_ERROR("not a file. file_path={}", path.string());
      return std::nullopt;
    }
    const auto file_size = file.Size();
    if (!file_size) throw std::runtime_error("cannot read the size of " + path.string());
    if (*file_size > params.unsent_event_file_size_limit) {
      LOG_ERROR("event file size is greater than limit. file_size={}. unsent_event_file_size_limit={}", *file_size,
                params.unsent_event_file_size_limit);
      return std::nullopt;
    }
    const auto content = file.Read();
    if (!content) throw std::runtime_error("cannot read " + path.string());
    auto form = nlohmann::json::parse(*content);
    Event event;
    from_json(form, event);
    LOG_DEBUG("event={}", event);
    if (event.target_url.empty()) {
      LOG_ERROR("no target url");
      return std::nullopt;
    }
    // The file names its own address, but whoever can write the folder could name any: events
    // only ever go to the configured endpoint, with its credential.
    if (event.target_url != params.web_service_url) {
      LOG_DEBUG("target url mismatch");
      return std::nullopt;
    }
    if (GetEventHash(event.data) != event.hash) {
      LOG_ERROR("hash is invalid");
      return std::nullopt;
    }
    LOG_DEBUG("event hash is valid");
    auto current_time = NowSeconds();
    std::int64_t diff = current_time - event.timestamp;
    LOG_DEBUG("current_time={}. diff={}", current_time, diff);
    if (diff > params.event_max_age) {
      LOG_DEBUG("event is old");
      return std::nullopt;
    }
    return event;
  } catch (const std::exception& e) {
    LOG_ERROR("failed to load unsent event. error={}", e.what());
    return std::nullopt;
  }
}

std::string Kernel::GetEventHash(const nlohmann::json& data) const {
  return GetMd5Hex(data.dump() + params.event_hash_salt);
}

}  // namespace Analytics
