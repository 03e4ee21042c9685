#pragma once
// The engine's state: one web context, the windows, the global script objects, the debug
// output and the queue of calls carried to the engine's (GTK main) thread.
#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "page-engine-values/values.h"
#include "page-engine/engine-api.h"

namespace page_engine {

class Page;

struct Options {
  bool software_rendering = false;  // graphics layer "CPU" or "WARP"
};

class Engine {
 public:
  static Engine& Instance();

  bool Init();
  int Run();
  void Shutdown();
  // Ends a running loop although windows are open (engine thread).
  void Stop();
  bool IsRunning() const { return context_ != nullptr; }
  bool OnEngineThread() const { return std::this_thread::get_id() == thread_; }
  WebKitWebContext* Context() const { return context_; }
  const Options& GetOptions() const { return options_; }
  void SetOption(std::uint32_t option, std::uintptr_t value);

  // Debug output: any thread; the text gets its final "\n".
  void SetDebugOutput(void* param, DEBUG_OUTPUT_PROC* proc);
  void Output(std::uint32_t subsystem, std::uint32_t severity, const std::string& text);

  // Runs `call(true)` on the engine thread after everything posted before it; `call(false)` at
  // shut-down when it never ran. False (nothing kept) when the engine is not running.
  bool Post(std::function<void(bool run)> call);

  // Windows register themselves; the main window's end stops the loop.
  void AddWindow(EngineWindow* window);
  void RemoveWindow(EngineWindow* window, bool main);
  bool HasWindow(EngineWindow* window) const;
  // The live window with this serial, or null.
  EngineWindow* FindWindow(std::uint64_t serial) const;
  const std::vector<EngineWindow*>& Windows() const { return windows_; }

  // Global script objects, by passport name.
  bool SetGlobalAsset(som_asset_t* asset);
  bool ReleaseGlobalAsset(som_asset_t* asset);
  som_asset_t* FindGlobalAsset(const std::string& name) const;  // with a reference for the caller
  std::vector<std::pair<std::string, const som_passport_t*>> GlobalPassports() const;

 private:
  Engine() = default;
  static int DrainQueue(void* self);

  WebKitWebContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread::id thread_;
  Options options_;
  std::vector<EngineWindow*> windows_;
  std::map<std::string, som_asset_t*> assets_;

  std::mutex output_mutex_;
  void* output_param_ = nullptr;
  DEBUG_OUTPUT_PROC* output_proc_ = nullptr;

  std::mutex queue_mutex_;
  std::deque<std::function<void(bool)>> queue_;
  bool accepting_ = false;
  bool wake_pending_ = false;
};

}  // namespace page_engine
