#pragma once
// The run's update information: made once by Init, read by the later actions.
#include <memory>
#include <mutex>
#include <stdexcept>

#include "logging/logging.h"

namespace InstallerKernel {

class UpdateInfo;  // the version to install and its components' download addresses

namespace Detail {

// Generic over the information's type so that it can be held (and tested) apart from the web
// requests its constructor makes.
template <typename Info>
class UpdateInfoHolder {
 public:
  UpdateInfoHolder() { LOG_DEBUG(""); }
  ~UpdateInfoHolder() { LOG_DEBUG(""); }
  UpdateInfoHolder(const UpdateInfoHolder&) = delete;
  UpdateInfoHolder& operator=(const UpdateInfoHolder&) = delete;

  // Makes new information from the parameters; a throw leaves the holder as it was.
  template <typename Params>
  void Init(const Params& params) {
    LOG_DEBUG("");
    // The construction asks the update service and may take long: readers are not held up.
    auto info = std::make_shared<Info>(params);
    std::lock_guard lock(mutex_);
    info_ = std::move(info);
    initialized_ = true;
  }

  // The held information; throws std::runtime_error "not initialized" before a successful Init.
  std::shared_ptr<Info> GetUpdateInfo() const {
    LOG_DEBUG("");
    std::lock_guard lock(mutex_);
    if (!initialized_) {
      LOG_ERROR("not initialized");
      throw std::runtime_error("not initialized");
    }
    return info_;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<Info> info_;
  bool initialized_ = false;
};

}  // namespace Detail

using UpdateInfoHolder = Detail::UpdateInfoHolder<UpdateInfo>;

}  // namespace InstallerKernel
