#pragma once
// The installer kernel: owns the run's parts, settles the install id and deploy platform, and
// runs one action at a time on a worker thread of its own.
#include <boost/thread/thread.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common_helpers/machine-read.h"
#include "installer-kernel/action-holder.h"
#include "installer-kernel/action.h"
#include "installer-kernel/cmd.h"
#include "installer-kernel/options.h"
#include "installer-kernel/signals.h"
#include "installer-kernel/statistics-interface.h"
#include "installer-kernel/update-info-holder.h"

namespace ProcessHelper {
struct SingleInstanceGuard;
}

namespace InstallerKernel {

class AppInfoHolder;

struct IKernel {
  // Stops the running action and waits for its end signal.
  virtual ~IKernel() = default;
  // True when the running executable lies in the recorded install folder or in a folder below it.
  virtual bool IsAppLaunchedFromInstallDir() = 0;
  // Starts a copy of the executable from a fresh temporary folder with this run's arguments.
  // Throws std::runtime_error "Failed to copy installer to temp dir".
  virtual void RelaunchAppFromTempDir() = 0;
  virtual std::shared_ptr<ICmd> GetCmd() = 0;
  virtual std::shared_ptr<ISignals> GetSignals() = 0;
  virtual std::shared_ptr<IOptions> GetOptions() = 0;
  virtual std::shared_ptr<IStatistics> GetStatistics() = 0;
  virtual std::shared_ptr<ProcessHelper::SingleInstanceGuard> GetSingleInstanceGuard() = 0;
  // Runs the action on a new worker thread and returns at once; refused (error log only) while
  // another action runs.
  virtual void Start(Action action) = 0;
  // Asks the running action to stop at its next interruption point; does not wait.
  virtual void Interrupt() = 0;
  // Waits for the latest worker to end, end signal included.
  virtual void Join() = 0;
  virtual std::optional<Action> GetNextAction() = 0;
};

namespace Detail {

// An optional action in one lock-free 64-bit word: presence and value change together.
class AtomicOptionalAction {
 public:
  std::optional<Action> Exchange(std::optional<Action> value) { return Decode(word_.exchange(Encode(value))); }
  std::optional<Action> Load() const { return Decode(word_.load()); }
  void Store(std::optional<Action> value) { word_.store(Encode(value)); }

 private:
  static constexpr std::uint64_t kPresent = std::uint64_t{1} << 32;
  static std::uint64_t Encode(std::optional<Action> value) {
    return value ? kPresent | static_cast<std::uint32_t>(*value) : 0;
  }
  static std::optional<Action> Decode(std::uint64_t word) {
    if (!(word & kPresent)) return std::nullopt;
    return static_cast<Action>(static_cast<std::int32_t>(static_cast<std::uint32_t>(word)));
  }

  std::atomic<std::uint64_t> word_{0};
};

}  // namespace Detail

class Kernel final : public IKernel {
 public:
  // Builds every part in a fixed order; a failing part leaves the constructor with its exception.
  Kernel();
  ~Kernel() override;
  Kernel(const Kernel&) = delete;
  Kernel& operator=(const Kernel&) = delete;

  bool IsAppLaunchedFromInstallDir() override;
  void RelaunchAppFromTempDir() override;
  std::shared_ptr<ICmd> GetCmd() override;
  std::shared_ptr<ISignals> GetSignals() override;
  std::shared_ptr<IOptions> GetOptions() override;
  std::shared_ptr<IStatistics> GetStatistics() override;
  std::shared_ptr<ProcessHelper::SingleInstanceGuard> GetSingleInstanceGuard() override;
  void Start(Action action) override;
  void Interrupt() override;
  void Join() override;
  std::optional<Action> GetNextAction() override;

 private:
  void CreateSingleInstanceGuard();
  void CreateCmd();
  void CreateSignals();
  void CreateOptions();
  void CreateAppInfoHolder();
  void CreateUpdateInfoHolder();
  void CreateStatistics();
  void CreateNextActionHolder();
  void GetDeployPlatform();
  // Keeps the first failure of a read made while the kernel is built.
  template <typename T>
  void NoteStartRead(const MachineRead<T>& read);

  void ExecuteAction(Action action);
  // Raises an end signal; a throwing listener is logged, never let out of the worker.
  template <typename Raise>
  void NotifyActionEnd(Raise&& raise);

  std::shared_ptr<ICmd> cmd;
  std::shared_ptr<Signals> signals;
  std::shared_ptr<IOptions> options;
  std::shared_ptr<IStatistics> statistics;
  std::shared_ptr<ProcessHelper::SingleInstanceGuard> single_instance_guard;
  std::shared_ptr<AppInfoHolder> app_info_holder;
  std::shared_ptr<UpdateInfoHolder> update_info_holder;
  std::shared_ptr<ActionHolder> next_action_holder;
  boost::thread worker;
  Detail::AtomicOptionalAction current_action;
  std::string install_id;
  std::string deploy_platform;
  // The first read of the machine that failed while the install id and the partner parameters
  // were settled: no action of this process decides anything on them.
  std::optional<MachineReadFailure> start_read_failure;
  Detail::AtomicOptionalAction last_executed_action;
};

}  // namespace InstallerKernel
