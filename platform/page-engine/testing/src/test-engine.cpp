#include "page-engine-testing/test-engine.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "page-engine-values/archive.h"
#include "page-engine-values/values.h"
#include "sciter/api.h"

struct EngineWindow {
  std::uint32_t flags = 0;
  SciterWindowDelegate* delegate = nullptr;
  void* delegate_param = nullptr;
  SciterHostCallback* host_callback = nullptr;
  void* host_param = nullptr;
  std::u16string title;
  std::vector<std::uint8_t> icons[2];
  std::vector<std::u16string> loaded;
  std::u16string pending_uri;
  std::optional<std::vector<std::uint8_t>> pending_data;
  bool shown = false;
};

namespace page_engine::testing {

// Test code functions live here; a call is queued until the test pumps.
class TestPage final : public FunctionTarget, public std::enable_shared_from_this<TestPage> {
 public:
  explicit TestPage(TestEngineState* state) : state_(state) {}
  void Invoke(std::uint64_t function_id, std::vector<VALUE> arguments) override;
  std::map<std::uint64_t, std::function<void(const std::vector<sciter::value>&)>> functions;

 private:
  TestEngineState* state_;
};

struct TestEngineState {
  mutable std::mutex mutex;  // calls, queue, output
  std::vector<std::string> calls;
  std::deque<std::function<void(bool)>> queue;
  bool running = false;
  std::thread::id thread = std::this_thread::get_id();
  void* output_param = nullptr;
  DEBUG_OUTPUT_PROC* output_proc = nullptr;
  bool refuse_windows = false;
  std::vector<std::unique_ptr<EngineWindow>> windows;
  std::map<std::string, som_asset_t*> assets;
  std::shared_ptr<TestPage> page = std::make_shared<TestPage>(this);
  std::uint64_t next_function_id = 1;

  void Record(std::string call) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
  }
  bool Post(std::function<void(bool)> call) {
    std::lock_guard lock(mutex);
    if (!running) return false;
    queue.push_back(std::move(call));
    return true;
  }
  void Output(std::uint32_t subsystem, std::uint32_t severity, std::u16string text) {
    std::lock_guard lock(mutex);
    if (!output_proc) return;
    text += u"\n";
    output_proc(output_param, subsystem, severity, text.c_str(), static_cast<std::uint32_t>(text.size()));
  }
  EngineWindow* Find(HWINDOW window) {
    for (auto& owned : windows)
      if (owned.get() == window) return owned.get();
    return nullptr;
  }
  void Destroy(HWINDOW window, bool ask) {
    auto it = std::find_if(windows.begin(), windows.end(), [&](auto& owned) { return owned.get() == window; });
    if (it == windows.end()) return;
    std::unique_ptr<EngineWindow> owned = std::move(*it);
    windows.erase(it);
    int handled = 0;
    if (ask && owned->delegate) owned->delegate(owned.get(), WM_ENGINE_CLOSE, 0, 0, owned->delegate_param, &handled);
    // The page of the window ends with it: calls to its functions are dropped from now on.
    page = std::make_shared<TestPage>(this);
    if (owned->delegate) owned->delegate(owned.get(), WM_ENGINE_DESTROY, 0, 0, owned->delegate_param, &handled);
  }
  void Shutdown() {
    if (!running) return;
    while (!windows.empty()) Destroy(windows.back().get(), false);
    std::deque<std::function<void(bool)>> pending;
    {
      std::lock_guard lock(mutex);
      running = false;
      pending.swap(queue);
    }
    for (auto& call : pending) call(false);
    auto held = std::move(assets);
    assets.clear();
    for (auto& [name, asset] : held) asset->asset_release();
    std::lock_guard lock(mutex);
    output_proc = nullptr;
  }
};

namespace {

TestEngineState* current = nullptr;

struct HeldValues {
  std::vector<VALUE> values;
  ~HeldValues() { ClearValues(values); }
};

int Exec(std::uint32_t command, std::uintptr_t, std::uintptr_t) {
  current->Record("SciterExec " + std::to_string(command));
  switch (command) {
    case SCITER_APP_INIT: {
      std::lock_guard lock(current->mutex);
      current->running = true;
      return 1;
    }
    case SCITER_APP_RUN: {
      const bool has_main = std::any_of(current->windows.begin(), current->windows.end(),
                                        [](auto& w) { return (w->flags & SW_MAIN) != 0; });
      if (!has_main) return -1;
      // The user closes the main window at once.
      for (auto& window : current->windows) {
        if (window->flags & SW_MAIN) {
          current->Destroy(window.get(), true);
          break;
        }
      }
      return 0;
    }
    case SCITER_APP_SHUTDOWN: current->Shutdown(); return 1;
    default: return 0;
  }
}

int SetOption(HWINDOW window, std::uint32_t option, std::uintptr_t value) {
  current->Record("SciterSetOption " + std::string(window ? "window " : "") + std::to_string(option) + "=" +
                  std::to_string(value));
  return 1;
}

void SetupDebugOutput(HWINDOW, void* param, DEBUG_OUTPUT_PROC* proc) {
  current->Record("SciterSetupDebugOutput");
  std::lock_guard lock(current->mutex);
  current->output_param = param;
  current->output_proc = proc;
}

int PostCall(EnginePostedCall* call, void* param) {
  return current->Post([call, param](bool run) { call(param, run ? 1 : 0); }) ? 1 : 0;
}

HWINDOW CreateWindow(std::uint32_t flags, const ENGINE_RECT*, SciterWindowDelegate* delegate, void* param, HWINDOW) {
  current->Record("SciterCreateWindow " + std::to_string(flags));
  if (current->refuse_windows) return nullptr;
  auto window = std::make_unique<EngineWindow>();
  window->flags = flags;
  window->delegate = delegate;
  window->delegate_param = param;
  current->windows.push_back(std::move(window));
  return current->windows.back().get();
}

int WindowExec(HWINDOW hwnd, std::uint32_t command, std::uintptr_t p1, std::uintptr_t) {
  current->Record("SciterWindowExec " + std::to_string(command) + " " + std::to_string(p1));
  EngineWindow* window = current->Find(hwnd);
  if (!window || command != SCITER_WINDOW_SET_STATE) return 0;
  if (p1 == SCITER_WINDOW_STATE_CLOSED) {
    current->Destroy(hwnd, true);
  } else {
    window->shown = p1 != SCITER_WINDOW_STATE_HIDDEN;
  }
  return 1;
}

void SetCallback(HWINDOW hwnd, SciterHostCallback* callback, void* param) {
  current->Record("SciterSetCallback");
  if (EngineWindow* window = current->Find(hwnd)) {
    window->host_callback = callback;
    window->host_param = param;
  }
}

int AttachEventHandler(HWINDOW hwnd, ElementEventProc*, void*, std::uint32_t groups) {
  current->Record("SciterWindowAttachEventHandler " + std::to_string(groups));
  return current->Find(hwnd) ? 1 : 0;
}

int LoadFile(HWINDOW hwnd, const char16_t* url) {
  current->Record("SciterLoadFile " + Utf16ToUtf8(url ? url : u""));
  EngineWindow* window = current->Find(hwnd);
  if (!window) return 0;
  window->loaded.push_back(url ? url : u"");
  return 1;
}

int DataReady(HWINDOW hwnd, const char16_t* uri, const std::uint8_t* data, std::uint32_t size) {
  EngineWindow* window = current->Find(hwnd);
  if (!window || !uri || window->pending_uri != uri) return 0;
  window->pending_data.emplace(data, data + size);
  return 1;
}

int SetTitle(HWINDOW hwnd, const char16_t* title) {
  EngineWindow* window = current->Find(hwnd);
  if (!window) return 0;
  window->title = title ? title : u"";
  return 1;
}

int SetIcon(HWINDOW hwnd, std::uint32_t kind, const std::uint8_t* png, std::uint32_t size) {
  EngineWindow* window = current->Find(hwnd);
  if (!window || kind > ENGINE_ICON_BIG || !png) return 0;
  window->icons[kind].assign(png, png + size);
  return 1;
}

HSARCHIVE OpenArchive(const std::uint8_t* data, std::uint32_t size) {
  current->Record("SciterOpenArchive " + std::to_string(size));
  return page_engine::OpenArchive(data, size);
}

int CloseArchive(HSARCHIVE archive) {
  current->Record("SciterCloseArchive");
  return page_engine::CloseArchive(archive);
}

int SetGlobalAsset(som_asset_t* asset) {
  const som_passport_t* passport = asset ? asset->asset_get_passport() : nullptr;
  current->Record(std::string("SciterSetGlobalAsset ") + (passport ? passport->name : "?"));
  if (!passport) return 0;
  asset->asset_add_ref();
  auto [it, inserted] = current->assets.try_emplace(passport->name, asset);
  if (!inserted) {
    it->second->asset_release();
    it->second = asset;
  }
  return 1;
}

int ReleaseGlobalAsset(som_asset_t* asset) {
  const som_passport_t* passport = asset ? asset->asset_get_passport() : nullptr;
  current->Record(std::string("SciterReleaseGlobalAsset ") + (passport ? passport->name : "?"));
  for (auto it = current->assets.begin(); it != current->assets.end(); ++it) {
    if (it->second == asset) {
      current->assets.erase(it);
      asset->asset_release();
      return 1;
    }
  }
  return 0;
}

SciterFunctionTable MakeTable() {
  SciterFunctionTable table{};
  table.version = kSciterFunctionTableVersion;
  table.SciterExec = Exec;
  table.SciterSetOption = SetOption;
  table.SciterSetupDebugOutput = SetupDebugOutput;
  table.SciterPostCall = PostCall;
  table.SciterCreateWindow = CreateWindow;
  table.SciterWindowExec = WindowExec;
  table.SciterSetCallback = SetCallback;
  table.SciterWindowAttachEventHandler = AttachEventHandler;
  table.SciterLoadFile = LoadFile;
  table.SciterDataReady = DataReady;
  table.SciterSetWindowTitle = SetTitle;
  table.SciterSetWindowIcon = SetIcon;
  table.SciterOpenArchive = OpenArchive;
  table.SciterGetArchiveItem = page_engine::GetArchiveItem;
  table.SciterCloseArchive = CloseArchive;
  table.SciterSetGlobalAsset = SetGlobalAsset;
  table.SciterReleaseGlobalAsset = ReleaseGlobalAsset;
  FillValueFunctions(table);
  return table;
}

som_asset_t* FindAsset(const std::string& object) {
  auto it = current->assets.find(object);
  return it == current->assets.end() ? nullptr : it->second;
}

}  // namespace

void TestPage::Invoke(std::uint64_t function_id, std::vector<VALUE> arguments) {
  auto held = std::make_shared<HeldValues>();
  held->values = std::move(arguments);
  state_->Post([self = weak_from_this(), function_id, held](bool run) {
    auto page = self.lock();
    if (!run || !page) return;
    auto it = page->functions.find(function_id);
    if (it == page->functions.end()) return;
    std::vector<sciter::value> arguments;
    for (const auto& raw : held->values) arguments.push_back(sciter::value::copy_of(raw));
    it->second(arguments);
  });
}

TestEngine::TestEngine() : state_(std::make_shared<TestEngineState>()) {
  if (current) throw std::logic_error("one test engine at a time");
  current = state_.get();
  sciter::set_api(Table());
}

TestEngine::~TestEngine() {
  state_->Shutdown();
  current = nullptr;
  sciter::set_api(nullptr);
}

const SciterFunctionTable* TestEngine::Table() {
  static const SciterFunctionTable table = MakeTable();
  return &table;
}

std::vector<std::string> TestEngine::Calls() const {
  std::lock_guard lock(state_->mutex);
  return state_->calls;
}

sciter::value TestEngine::Call(const std::string& object, const std::string& method,
                               const std::vector<sciter::value>& arguments) {
  som_asset_t* asset = FindAsset(object);
  if (!asset) throw std::logic_error(object + " is not registered");
  const som_passport_t* passport = asset->asset_get_passport();
  for (std::size_t i = 0; i < passport->n_methods; ++i) {
    if (method != passport->methods[i].name) continue;
    std::vector<VALUE> raw;
    for (const auto& argument : arguments) raw.push_back(*argument.raw());
    VALUE result{T_UNDEFINED, 0, 0};
    asset->asset_add_ref();
    passport->methods[i].func(asset, static_cast<std::uint32_t>(raw.size()), raw.data(), &result);
    asset->asset_release();
    sciter::value answer = sciter::value::copy_of(result);
    ValueFunctions().ValueClear(&result);
    return answer;
  }
  throw std::logic_error(object + "." + method + " is not a method");
}

bool TestEngine::IsRegistered(const std::string& object) const { return FindAsset(object) != nullptr; }

std::vector<std::pair<std::string, std::size_t>> TestEngine::Methods(const std::string& object) const {
  std::vector<std::pair<std::string, std::size_t>> methods;
  if (som_asset_t* asset = FindAsset(object)) {
    const som_passport_t* passport = asset->asset_get_passport();
    for (std::size_t i = 0; i < passport->n_methods; ++i)
      methods.emplace_back(passport->methods[i].name, passport->methods[i].params);
  }
  return methods;
}

sciter::value TestEngine::Function(std::function<void(const std::vector<sciter::value>&)> body) {
  const std::uint64_t id = state_->next_function_id++;
  state_->page->functions[id] = std::move(body);
  VALUE raw = MakeFunctionValue(state_->page, id);
  sciter::value function = sciter::value::copy_of(raw);
  ValueFunctions().ValueClear(&raw);
  return function;
}

std::size_t TestEngine::Pump() {
  std::size_t ran = 0;
  for (;;) {
    std::deque<std::function<void(bool)>> batch;
    {
      std::lock_guard lock(state_->mutex);
      batch.swap(state_->queue);
    }
    if (batch.empty()) return ran;
    for (auto& call : batch) {
      call(true);
      ++ran;
    }
  }
}

std::vector<HWINDOW> TestEngine::Windows() const {
  std::vector<HWINDOW> windows;
  for (auto& window : state_->windows) windows.push_back(window.get());
  return windows;
}

void TestEngine::Close(HWINDOW window) { state_->Destroy(window, true); }

std::u16string TestEngine::Title(HWINDOW window) const {
  EngineWindow* found = state_->Find(window);
  return found ? found->title : std::u16string();
}

std::vector<std::uint8_t> TestEngine::Icon(HWINDOW window, std::uint32_t kind) const {
  EngineWindow* found = state_->Find(window);
  return found && kind <= ENGINE_ICON_BIG ? found->icons[kind] : std::vector<std::uint8_t>();
}

std::vector<std::u16string> TestEngine::Loaded(HWINDOW window) const {
  EngineWindow* found = state_->Find(window);
  return found ? found->loaded : std::vector<std::u16string>();
}

std::vector<std::uint8_t> TestEngine::Request(HWINDOW hwnd, const std::u16string& uri) {
  EngineWindow* window = state_->Find(hwnd);
  if (!window || !window->host_callback) return {};
  window->pending_uri = uri;
  window->pending_data.reset();
  SCN_LOAD_DATA notification{};
  notification.code = SC_LOAD_DATA;
  notification.hwnd = hwnd;
  notification.uri = window->pending_uri.c_str();
  const std::uint32_t answer =
      window->host_callback(reinterpret_cast<SCITER_CALLBACK_NOTIFICATION*>(&notification), window->host_param);
  std::vector<std::uint8_t> data = answer == LOAD_DISCARD ? std::vector<std::uint8_t>()
                                                          : window->pending_data.value_or(std::vector<std::uint8_t>());
  window->pending_uri.clear();
  window->pending_data.reset();
  return data;
}

void TestEngine::RefuseWindows(bool refuse) { state_->refuse_windows = refuse; }
void TestEngine::Output(std::uint32_t subsystem, std::uint32_t severity, const std::u16string& text) {
  state_->Output(subsystem, severity, text);
}

}  // namespace page_engine::testing
