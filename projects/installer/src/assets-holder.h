#pragma once
// The five script objects of the main window, registered as the pages' globals while the
// holder lives. Each is deleted when the engine and the holder have both let go of it.
#include <memory>

class ApplicationAsset;
class InstallerAsset;
class LocalizerAsset;
class StatisticsAsset;
class RedirectorAsset;

class AssetsHolder {
 public:
  // Creates and registers the objects; an object that fails to construct unregisters those
  // made before it and its exception leaves.
  AssetsHolder();
  // Unregisters them, last made first.
  ~AssetsHolder();
  AssetsHolder(const AssetsHolder&) = delete;
  AssetsHolder& operator=(const AssetsHolder&) = delete;

 private:
  std::shared_ptr<ApplicationAsset> application_asset_;
  std::shared_ptr<InstallerAsset> installer_asset_;
  std::shared_ptr<LocalizerAsset> localizer_asset_;
  std::shared_ptr<StatisticsAsset> statistics_asset_;
  std::shared_ptr<RedirectorAsset> redirector_asset_;
};
