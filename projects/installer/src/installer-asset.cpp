/*
 * Connects the pages to the installer kernel. Each script method in the passport forwards to the
 * kernel holder's options, command line or action control. The constructor subscribes to six
 * kernel signals and re-raises each as a named page event. The ScriptValue specializations turn
 * actions into names and back, a missing next action into undefined, and progress into an object
 * with a single position field.
 */
#include "installer-asset.h"

#include <nlohmann/json.hpp>

#include <iterator>
#include <stdexcept>

#include "installer-kernel/kernel-holder.h"
#include "installer-kernel/progress.h"

using InstallerKernel::Action;

namespace Common {
namespace {

// The argument of `start`: a string naming an action exactly.
Action getter(const sciter::value& value) {
  // Anything but a string, a number for instance, is rejected with an exception rather than
  // converted.
  if (!value.is_string()) {
    LOG_ERROR("value not a string");
    throw std::runtime_error("value not a string");
  }
  const std::string name = WStringToString(value.get_string());
  LOG_DEBUG("action_str={}", name);
  // The action is the index of its name in kActionNames, so the table must list names in enum
  // order. For example, the name at index 2 yields Action value 2. Matching is exact and
  // case-sensitive.
  for (std::size_t i = 0; i < InstallerKernel::kActionNames.size(); ++i)
    if (InstallerKernel::kActionNames[i] == name) return static_cast<Action>(i);
  LOG_ERROR("unknown action={}", name);
  // An unknown name throws instead of yielding a value past the enum's end.
  throw std::runtime_error("action not found");
}

sciter::value ActionToScriptValue(Action action) {
  // The reverse of getter: the name from ActionName is widened to a wide string for the engine.
  return sciter::value::make_string(StringToWString(std::string(InstallerKernel::ActionName(action))));
}

}  // namespace

template <>
struct ScriptValue<Action> {
  static Action From(const sciter::value& value) { return getter(value); }
  static sciter::value To(Action action) { return ActionToScriptValue(action); }
};

// No action is the engine's "nothing" value (undefined), not null.
template <>
struct ScriptValue<std::optional<Action>> {
  static sciter::value To(const std::optional<Action>& action) {
    return action ? ActionToScriptValue(*action) : sciter::value::nothing();
  }
};

template <>
struct ScriptValue<InstallerKernel::Progress> {
  static sciter::value To(const InstallerKernel::Progress& progress) {
    // Only position is copied, so the page reads progress.position and nothing else.
    sciter::value object;
    object.set_item(L"position", sciter::value::from_float(progress.position));
    return object;
  }
};

}  // namespace Common

InstallerAsset::InstallerAsset() {
  LOG_DEBUG("");
  AttachSignals();
}

InstallerAsset::~InstallerAsset() { LOG_DEBUG(""); }

const som_passport_t* InstallerAsset::asset_get_passport() const {
  static const som_method_def_t methods[] = {
      GW_BASE_ASSET_METHODS(InstallerAsset),
      GW_SCRIPT_METHOD(InstallerAsset, getInstallDir),
      GW_SCRIPT_METHOD(InstallerAsset, setInstallDir),
      GW_SCRIPT_METHOD(InstallerAsset, getCreateDesktopShortcut),
      GW_SCRIPT_METHOD(InstallerAsset, setCreateDesktopShortcut),
      GW_SCRIPT_METHOD(InstallerAsset, getLaunchApp),
      GW_SCRIPT_METHOD(InstallerAsset, setLaunchApp),
      GW_SCRIPT_METHOD(InstallerAsset, start),
      GW_SCRIPT_METHOD(InstallerAsset, isMinimized),
      GW_SCRIPT_METHOD(InstallerAsset, getNextAction),
  };
  static const som_passport_t passport{"InstallerAsset", methods, std::size(methods)};
  return &passport;
}

std::wstring InstallerAsset::getInstallDir() {
  LOG_DEBUG("");
  return KernelHolder::Instance()->GetOptions()->GetInstallDir();
}

void InstallerAsset::setInstallDir(std::wstring install_dir) {
  LOG_DEBUG("install_dir={}", WStringToString(install_dir));
  KernelHolder::Instance()->GetOptions()->SetInstallDir(install_dir);
}

bool InstallerAsset::getCreateDesktopShortcut() {
  LOG_DEBUG("");
  return KernelHolder::Instance()->GetOptions()->GetCreateDesktopShortcut();
}

void InstallerAsset::setCreateDesktopShortcut(bool create) {
  LOG_DEBUG("create={}", create);
  KernelHolder::Instance()->GetOptions()->SetCreateDesktopShortcut(create);
}

bool InstallerAsset::getLaunchApp() {
  LOG_DEBUG("");
  return KernelHolder::Instance()->GetOptions()->GetLaunchApp();
}

void InstallerAsset::setLaunchApp(bool launch) {
  LOG_DEBUG("launch={}", launch);
  KernelHolder::Instance()->GetOptions()->SetLaunchApp(launch);
}

void InstallerAsset::start(Action action) {
  LOG_DEBUG("action={}", action);
  KernelHolder::Instance()->Start(action);
}

bool InstallerAsset::isMinimized() {
  LOG_DEBUG("");
  return KernelHolder::Instance()->GetCmd()->IsMinimized();
}

// Empty when the kernel has no next action, and the page then sees undefined.
std::optional<Action> InstallerAsset::getNextAction() {
  LOG_DEBUG("");
  return KernelHolder::Instance()->GetNextAction();
}

void InstallerAsset::AttachSignals() {
  LOG_DEBUG("");
  auto signals = KernelHolder::Instance()->GetSignals();
  // The lambdas capture this as a raw pointer. Each is wrapped by GuardSlot, and its connection is
  // kept in connections alongside the asset.
  connections.emplace_back(signals->AttachOnActionStarted(GuardSlot([this](Action action) {
    LOG_DEBUG("action={}", action);
    Notify(L"action-started", action);
  })));
  connections.emplace_back(signals->AttachOnProgressChanged(
      GuardSlot([this](Action action, const InstallerKernel::Progress& progress) {
        // The JSON text serves only the trace log. If building or dumping it throws, the log shows
        // an empty string and the page still gets the event.
        std::string text;
        try {
          text = nlohmann::json{{"position", progress.position}}.dump(2);
        } catch (const std::exception&) {
          text.clear();
        }
        LOG_TRACE("action={}. progress={}", action, text);
        Notify(L"progress-changed", action, progress);
      })));
  connections.emplace_back(signals->AttachOnActionInterrupted(GuardSlot([this](Action action) {
    LOG_DEBUG("action={}", action);
    Notify(L"action-interrupted", action);
  })));
  connections.emplace_back(signals->AttachOnActionFinished(GuardSlot([this](Action action) {
    LOG_DEBUG("action={}", action);
    Notify(L"action-finished", action);
  })));
  // The kernel's error text reaches the page as the event's second argument, after the action.
  connections.emplace_back(signals->AttachOnActionFailed(GuardSlot([this](Action action, const std::string& error) {
    LOG_DEBUG("action={}. error={}", action, error);
    Notify(L"action-failed", action, error);
  })));
  // The only event that carries no action.
  connections.emplace_back(signals->AttachOnHideWindow(GuardSlot([this]() {
    LOG_DEBUG("");
    Notify(L"hide-window");
  })));
}
