/*
 * Keeps the engine's process-wide state in one singleton: the web context, the GLib main loop, the
 * registered windows, the global script objects by name, the debug sink and a queue of calls for
 * the engine thread. Init must run first, on the thread that will run the loop, because it records
 * that thread. Run, Shutdown, Stop, HasWindow and the asset setters then refuse any other thread.
 * From other threads, work arrives through Post: calls are queued under a mutex and drained by an
 * idle source on the loop. Shutdown destroys the windows, fails pending calls with false, releases
 * the assets and frees the loop and context.
 */
#include "engine.h"

#include <algorithm>

#include "bridge.h"
#include "window.h"

namespace page_engine {

Engine& Engine::Instance() {
  static Engine engine;
  return engine;
}

bool Engine::Init() {
  // A second Init succeeds without doing anything; a non-null context_ is also what IsRunning
  // reports.
  if (context_) return true;
  if (!gtk_init_check(nullptr, nullptr)) {
    Output(OT_DOM, OS_ERROR, "no display: the engine cannot start");
    return false;
  }
  // The thread that calls Init becomes the engine thread that OnEngineThread compares against.
  thread_ = std::this_thread::get_id();
  // Nothing of the pages (cookies, caches, storage) outlives the run.
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_sandbox_enabled(context_, TRUE);
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  RegisterPageScheme(context_);
  loop_ = g_main_loop_new(nullptr, FALSE);
  // Set under the queue lock because Post reads it from any thread; until here Post refuses every
  // call.
  std::lock_guard lock(queue_mutex_);
  accepting_ = true;
  return true;
}

int Engine::Run() {
  // -1 when Init has not succeeded or when called off the engine thread.
  if (!context_ || !OnEngineThread()) return -1;
  // Without a main window nothing could ever end the loop.
  const bool has_main = std::any_of(windows_.begin(), windows_.end(), [](EngineWindow* w) { return w->flags & SW_MAIN; });
  if (!has_main) return -1;
  g_main_loop_run(loop_);
  return 0;
}

void Engine::Shutdown() {
  if (!context_ || !OnEngineThread()) return;
  while (!windows_.empty()) DestroyWindow(windows_.back());
  {
    std::lock_guard lock(queue_mutex_);
    // Acceptance ends before the queue is taken, so a call posted after this is refused with false
    // and cannot be left behind unrun.
    accepting_ = false;
  }
  // Calls that never ran learn it, so their owners can let go of what they hold.
  std::deque<std::function<void(bool)>> pending;
  {
    std::lock_guard lock(queue_mutex_);
    pending.swap(queue_);
  }
  // Runs outside the lock, so a call that posts again gets false instead of blocking.
  for (auto& call : pending) call(false);
  pending.clear();
  auto assets = std::move(assets_);
  assets_.clear();
  // Released only after the map is emptied, so a lookup made during a release finds nothing.
  for (auto& [name, asset] : assets) asset->asset_release();
  g_main_loop_unref(loop_);
  loop_ = nullptr;
  g_object_unref(context_);
  context_ = nullptr;
  Output(OT_DOM, OS_INFO, "engine shut down");
  SetDebugOutput(nullptr, nullptr);  // the program's sink may go now
}

void Engine::Stop() {
  if (loop_ && OnEngineThread()) g_main_loop_quit(loop_);
}

void Engine::SetOption(std::uint32_t option, std::uintptr_t value) {
  // Only the graphics-layer option is read: CPU or WARP turns software rendering on, and any other
  // value of it turns it off.
  if (option == SCITER_SET_GFX_LAYER) options_.software_rendering = value == GFX_LAYER_CPU || value == GFX_LAYER_WARP;
  // Script runtime features are accepted and nothing is granted: pages get no file, socket or
  // eval access. Pixels are always device-independent here.
}

void Engine::SetDebugOutput(void* param, DEBUG_OUTPUT_PROC* proc) {
  std::lock_guard lock(output_mutex_);
  output_param_ = param;
  output_proc_ = proc;
}

// The lock is held across the sink call, so Shutdown's SetDebugOutput waits for outputs in
// progress; a sink that calls Output or SetDebugOutput itself would block forever.
void Engine::Output(std::uint32_t subsystem, std::uint32_t severity, const std::string& text) {
  std::lock_guard lock(output_mutex_);
  if (!output_proc_) return;
  // Example: "engine shut down" is 16 characters, so the sink gets 17 UTF-16 units with the
  // newline, and the count excludes the terminator.
  const std::u16string line = Utf8ToUtf16(text) + u"\n";
  output_proc_(output_param_, subsystem, severity, line.c_str(), static_cast<std::uint32_t>(line.size()));
}

bool Engine::Post(std::function<void(bool)> call) {
  bool wake = false;
  {
    std::lock_guard lock(queue_mutex_);
    if (!accepting_) return false;
    queue_.push_back(std::move(call));
    // One idle source per batch: with three posts before the loop turns, only the first schedules
    // a source and all three run in it.
    wake = !wake_pending_;
    wake_pending_ = true;
  }
  if (wake) {
    // Always through the loop, also from the engine thread: a posted call never runs inside
    // the code that posts it.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, &Engine::DrainQueue, this, nullptr);
    g_source_attach(source, nullptr);
    g_source_unref(source);
  }
  return true;
}

int Engine::DrainQueue(void* self) {
  auto* engine = static_cast<Engine*>(self);
  std::deque<std::function<void(bool)>> batch;
  {
    std::lock_guard lock(engine->queue_mutex_);
    batch.swap(engine->queue_);
    // Cleared with the swap under the lock, so a call posted while this batch runs schedules a new
    // source and runs in the next batch.
    engine->wake_pending_ = false;
  }
  for (auto& call : batch) call(true);
  // One-shot source; the next Post schedules a fresh one.
  return G_SOURCE_REMOVE;
}

void Engine::AddWindow(EngineWindow* window) { windows_.push_back(window); }

void Engine::RemoveWindow(EngineWindow* window, bool main) {
  windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
  if (main && loop_) g_main_loop_quit(loop_);
}

bool Engine::HasWindow(EngineWindow* window) const {
  // Off the engine thread every window reads as unknown.
  return window && OnEngineThread() && std::find(windows_.begin(), windows_.end(), window) != windows_.end();
}

EngineWindow* Engine::FindWindow(std::uint64_t serial) const {
  for (EngineWindow* window : windows_)
    if (window->serial == serial) return window;
  return nullptr;
}

bool Engine::SetGlobalAsset(som_asset_t* asset) {
  const som_passport_t* passport = asset ? asset->asset_get_passport() : nullptr;
  if (!passport || !passport->name || !OnEngineThread()) return false;
  // The reference is taken first. Setting the same asset again adds one reference and then
  // releases the stored copy (itself), so the count is unchanged.
  asset->asset_add_ref();
  auto [it, inserted] = assets_.try_emplace(passport->name, asset);
  if (!inserted) {
    it->second->asset_release();
    it->second = asset;
  }
  return true;
}

bool Engine::ReleaseGlobalAsset(som_asset_t* asset) {
  if (!asset || !OnEngineThread()) return false;
  for (auto it = assets_.begin(); it != assets_.end(); ++it) {
    if (it->second == asset) {
      // Erased before release, so the map never holds a released pointer.
      assets_.erase(it);
      asset->asset_release();
      return true;
    }
  }
  return false;
}

som_asset_t* Engine::FindGlobalAsset(const std::string& name) const {
  auto it = assets_.find(name);
  if (it == assets_.end()) return nullptr;
  // The caller owns this reference and must release it.
  it->second->asset_add_ref();
  return it->second;
}

std::vector<std::pair<std::string, const som_passport_t*>> Engine::GlobalPassports() const {
  std::vector<std::pair<std::string, const som_passport_t*>> passports;
  // The passport pointers belong to the assets and hold only while the assets stay registered.
  for (const auto& [name, asset] : assets_) passports.emplace_back(name, asset->asset_get_passport());
  return passports;
}

}  // namespace page_engine
