#pragma once
// The base of every script object: the two script methods addConnection and removeConnection,
// a registry of page listeners per event name, the object's connections to native signals and
// Notify, which raises an event to the pages.
//
// Page functions run only on the engine's thread: Notify, called from any thread, copies the
// listeners and posts the calls there in order; a posted call does nothing once the object is
// gone (and the engine drops calls for a page that is gone). Signal slots are attached through
// GuardSlot, so destruction waits for a slot that is running and no slot starts afterwards.
#include <boost/signals2/connection.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "common_helpers/text.h"
#include "logging/logging.h"
#include "modules_common/asset-binding.h"
#include "modules_common/script-value.h"
#include "sciter/api.h"
#include "sciter/om.h"
#include "sciter/value.h"

namespace Common {

namespace Detail {

// Calls of page functions carried to the engine's thread by one Notify.
struct PostedNotification {
  std::weak_ptr<void> object_alive;
  std::vector<std::pair<sciter::value, std::vector<sciter::value>>> calls;

  static void Run(void* param, int run) {
    std::unique_ptr<PostedNotification> self(static_cast<PostedNotification*>(param));
    if (!run || !self->object_alive.lock()) return;
    for (const auto& [function, arguments] : self->calls) function.invoke(arguments);
  }
};

struct SlotGate {
  std::shared_mutex mutex;
  bool open = true;
};

}  // namespace Detail

template <typename T>
class BaseAsset : public sciter::om::asset<T> {
 public:
  // Script method: registers a page function for an event. Other listener types are logged and
  // ignored.
  void addConnection(std::wstring event_name, sciter::value listener) {
    LOG_DEBUG("event_name={}", WStringToString(event_name));
    if (!listener.is_function()) {
      LOG_ERROR("wrong listener type");
      return;
    }
    std::lock_guard lock(mutex);
    listeners[event_name].push_back(std::move(listener));
  }

  // Script method: removes the first registration of the function under every event name.
  void removeConnection(sciter::value listener) {
    LOG_DEBUG("");
    std::lock_guard lock(mutex);
    for (auto it = listeners.begin(); it != listeners.end();) {
      auto& list = it->second;
      for (auto entry = list.begin(); entry != list.end(); ++entry) {
        if (entry->equals(listener)) {
          list.erase(entry);
          LOG_DEBUG("listener erased. event_name={}. listeners_count={}. total_listeners={}",
                    WStringToString(it->first), list.size(), listeners.size());
          break;
        }
      }
      if (list.empty()) {
        it = listeners.erase(it);
        LOG_DEBUG("event list erased");
      } else {
        ++it;
      }
    }
  }

 protected:
  BaseAsset() = default;

  ~BaseAsset() override {
    LOG_DEBUG("");
    {
      // Waits for a slot that is running; none starts afterwards.
      std::unique_lock lock(gate_->mutex);
      gate_->open = false;
    }
    object_alive_.reset();
    if (!listeners.empty()) LOG_CRITICAL("event listeners not empty");
    while (!connections.empty()) connections.erase(connections.begin());
    listeners.clear();
  }

  // Raises the event to every page function registered for it, each with the arguments
  // converted afresh. Any thread; the functions run later on the engine's thread, in order.
  template <typename... Args>
  void Notify(const std::wstring& event_name, const Args&... args) {
    std::vector<sciter::value> functions;
    {
      std::lock_guard lock(mutex);
      auto it = listeners.find(event_name);
      if (it == listeners.end()) return;
      functions = it->second;
    }
    auto notification = std::make_unique<Detail::PostedNotification>();
    notification->object_alive = object_alive_;
    for (auto& function : functions)
      notification->calls.emplace_back(std::move(function), std::vector<sciter::value>{ScriptValue<Args>::To(args)...});
    const SciterFunctionTable* engine = sciter::api();
    if (engine && engine->SciterPostCall(&Detail::PostedNotification::Run, notification.get())) notification.release();
  }

  // Wraps a signal slot so that it never runs on an object being destroyed.
  template <typename Slot>
  auto GuardSlot(Slot slot) {
    return [gate = gate_, slot = std::move(slot)](auto&&... args) {
      std::shared_lock lock(gate->mutex);
      if (gate->open) slot(std::forward<decltype(args)>(args)...);
    };
  }

  std::map<std::wstring, std::vector<sciter::value>> listeners;
  std::vector<boost::signals2::scoped_connection> connections;
  std::mutex mutex;

 private:
  std::shared_ptr<Detail::SlotGate> gate_ = std::make_shared<Detail::SlotGate>();
  std::shared_ptr<void> object_alive_ = std::make_shared<int>(0);
};

}  // namespace Common

// The two entries that head every script object's method list.
#define GW_BASE_ASSET_METHODS(Class) GW_SCRIPT_METHOD(Class, addConnection), GW_SCRIPT_METHOD(Class, removeConnection)
