// The plugin's one export: the engine's function table.
#include <string>

#include "page-engine-values/archive.h"
#include "bridge.h"
#include "engine.h"
#include "window.h"

namespace page_engine {
namespace {

// A null text from the caller becomes an empty string, so the functions called below never see
// null.
std::u16string Text(const char16_t* text) { return text ? std::u16string(text) : std::u16string(); }

// Both parameters are ignored. Unknown commands answer 0, Init answers 1 or 0, and Run passes its
// -1 or 0 through.
int Exec(std::uint32_t command, std::uintptr_t, std::uintptr_t) {
  auto& engine = Engine::Instance();
  switch (command) {
    case SCITER_APP_INIT: return engine.Init() ? 1 : 0;
    case SCITER_APP_RUN: return engine.Run();
    case SCITER_APP_SHUTDOWN: engine.Shutdown(); return 1;
    case SCITER_APP_STOP: engine.Stop(); return 1;
    default: return 0;
  }
}

int SetOption(HWINDOW window, std::uint32_t option, std::uintptr_t value) {
  // Only engine-wide options are taken; a setting for one window is refused with 0.
  if (window) return 0;
  Engine::Instance().SetOption(option, value);
  return 1;
}

void SetupDebugOutput(HWINDOW, void* param, DEBUG_OUTPUT_PROC* proc) { Engine::Instance().SetDebugOutput(param, proc); }

int PostCall(EnginePostedCall* call, void* param) {
  if (!call) return 0;
  // The C callback gets 1 when it runs on the engine thread and 0 at shut-down, with param passed
  // through. It answers 0 when the engine keeps nothing.
  return Engine::Instance().Post([call, param](bool run) { call(param, run ? 1 : 0); }) ? 1 : 0;
}

void SetCallback(HWINDOW window, SciterHostCallback* callback, void* param) {
  // HasWindow also turns away calls made off the engine thread and handles no longer registered.
  if (!Engine::Instance().HasWindow(window)) return;
  window->host_callback = callback;
  window->host_param = param;
}

int AttachEventHandler(HWINDOW window, ElementEventProc* handler, void* tag, std::uint32_t) {
  if (!Engine::Instance().HasWindow(window)) return 0;
  window->event_handler = handler;
  window->event_tag = tag;
  return 1;
}

int LoadFile(HWINDOW window, const char16_t* url) { return LoadUrl(window, Text(url)); }
int DataReadyEntry(HWINDOW window, const char16_t* uri, const std::uint8_t* data, std::uint32_t size) {
  return DataReady(window, Text(uri), data, size);
}
int SetWindowTitle(HWINDOW window, const char16_t* title) { return SetTitle(window, Text(title)); }
int SetGlobalAsset(som_asset_t* asset) { return Engine::Instance().SetGlobalAsset(asset) ? 1 : 0; }
int ReleaseGlobalAsset(som_asset_t* asset) { return Engine::Instance().ReleaseGlobalAsset(asset) ? 1 : 0; }

SciterFunctionTable MakeTable() {
  SciterFunctionTable table{};
  table.version = kSciterFunctionTableVersion;
  table.SciterExec = Exec;
  table.SciterSetOption = SetOption;
  table.SciterSetupDebugOutput = SetupDebugOutput;
  table.SciterPostCall = PostCall;
  table.SciterCreateWindow = CreateEngineWindow;
  // A capture-less lambda converts to the table's function pointer; the last parameter is dropped.
  table.SciterWindowExec = [](HWINDOW window, std::uint32_t command, std::uintptr_t p1, std::uintptr_t) {
    return ExecWindow(window, command, p1);
  };
  table.SciterSetCallback = SetCallback;
  table.SciterWindowAttachEventHandler = AttachEventHandler;
  table.SciterLoadFile = LoadFile;
  table.SciterDataReady = DataReadyEntry;
  table.SciterSetWindowTitle = SetWindowTitle;
  table.SciterSetWindowIcon = SetIcon;
  table.SciterOpenArchive = OpenArchive;
  table.SciterGetArchiveItem = GetArchiveItem;
  table.SciterCloseArchive = CloseArchive;
  table.SciterSetGlobalAsset = SetGlobalAsset;
  table.SciterReleaseGlobalAsset = ReleaseGlobalAsset;
  FillValueFunctions(table);
  return table;
}

}  // namespace
}  // namespace page_engine

extern "C" __attribute__((visibility("default"))) const SciterFunctionTable* SciterAPI() {
  // Built once on first call; its address stays valid for the rest of the process.
  static const SciterFunctionTable table = page_engine::MakeTable();
  return &table;
}
