/*
 * Creates the five script objects and registers each as an engine global. Each is wrapped in a
 * shared_ptr whose deleter unregisters it and drops the holder's reference, so resetting a member,
 * or destroying the holder, undoes its registration.
 */
#include "assets-holder.h"

#include "application-asset.h"
#include "installer-asset.h"
#include "localizer-asset.h"
#include "logging/logging.h"
#include "redirector-asset.h"
#include "sciter/api.h"
#include "statistics-asset.h"

namespace {

// The holder keeps a reference of its own, so an object the engine refused is freed too.
template <typename T>
std::shared_ptr<T> MakeRegistered() {
  T* asset = new T();
  // The holder's reference is taken before the engine sees the object, so its count cannot fall to
  // zero until the deleter runs.
  asset->asset_add_ref();
  std::shared_ptr<T> held(asset, [](T* registered) {
    // Unregistering comes before the release, so the engine stops handing the object out before
    // the holder lets it go.
    sciter::api()->SciterReleaseGlobalAsset(registered);
    registered->asset_release();
  });
  sciter::api()->SciterSetGlobalAsset(asset);
  return held;
}

}  // namespace

AssetsHolder::AssetsHolder() {
  LOG_DEBUG("");
  localizer_asset_ = MakeRegistered<LocalizerAsset>();
  application_asset_ = MakeRegistered<ApplicationAsset>();
  installer_asset_ = MakeRegistered<InstallerAsset>();
  statistics_asset_ = MakeRegistered<StatisticsAsset>();
  redirector_asset_ = MakeRegistered<RedirectorAsset>();
}

AssetsHolder::~AssetsHolder() {
  redirector_asset_.reset();
  statistics_asset_.reset();
  localizer_asset_.reset();
  installer_asset_.reset();
  application_asset_.reset();
}
