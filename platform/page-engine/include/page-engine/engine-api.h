#pragma once
// The page engine's binary interface: the function table that the plugin's one export
// "SciterAPI" returns, the value record that crosses it and the constants the program uses.
// Plain types only, so the plugin and the program need nothing of each other but this file.
#include <cstddef>
#include <cstdint>

extern "C" {

struct EngineWindow;
using HWINDOW = EngineWindow*;
struct EngineArchive;
using HSARCHIVE = EngineArchive*;

// A script value. `d` holds an integer, a boolean, the bits of a double or a reference to a
// shared payload (text, array, object, function) that ValueClear releases.
struct VALUE {
  std::uint32_t t;
  std::uint32_t u;
  std::uint64_t d;
};

struct ENGINE_RECT {
  std::int32_t left, top, right, bottom;
};

struct som_passport_t;
struct som_asset_t;

// Value types and units.
enum VALUE_TYPE : std::uint32_t {
  T_UNDEFINED = 0,
  T_NULL = 1,
  T_BOOL = 2,
  T_INT = 3,
  T_FLOAT = 4,
  T_STRING = 5,
  T_ARRAY = 9,
  T_FUNCTION = 11,
  T_OBJECT = 13,
};
enum VALUE_UNIT : std::uint32_t {
  UT_NONE = 0,
  UT_NOTHING = 1,  // T_UNDEFINED: "no value at all", script sees undefined
  UT_STRING_STRING = 0,
  UT_STRING_ERROR = 1,  // T_STRING: an error; the page's call throws Error(text)
  UT_STRING_SYMBOL = 0xFFFF,
  UT_OBJECT_OBJECT = 0,
  UT_OBJECT_FUNCTION = 4,
};
enum VALUE_RESULT : std::int32_t {
  HV_OK_TRUE = -1,
  HV_OK = 0,
  HV_BAD_PARAMETER = 1,
  HV_INCOMPATIBLE_TYPE = 2,
};
enum VALUE_STRING_CVT_TYPE : std::uint32_t { CVT_SIMPLE = 0, CVT_JSON_LITERAL = 1 };

// SciterExec commands.
enum SCITER_APP_CMD : std::uint32_t { SCITER_APP_STOP = 0, SCITER_APP_RUN = 1, SCITER_APP_INIT = 2, SCITER_APP_SHUTDOWN = 3 };
// SciterWindowExec commands and states.
enum SCITER_WINDOW_CMD : std::uint32_t { SCITER_WINDOW_SET_STATE = 1, SCITER_WINDOW_GET_STATE = 2 };
enum SCITER_WINDOW_STATE : std::uint32_t {
  SCITER_WINDOW_STATE_CLOSED = 0,
  SCITER_WINDOW_STATE_SHOWN = 1,
  SCITER_WINDOW_STATE_MINIMIZED = 2,
  SCITER_WINDOW_STATE_MAXIMIZED = 3,
  SCITER_WINDOW_STATE_HIDDEN = 4,
};
// SciterSetOption options (for every window when the handle is null).
enum SCITER_RT_OPTIONS : std::uint32_t {
  SCITER_SET_SCRIPT_RUNTIME_FEATURES = 8,
  SCITER_SET_GFX_LAYER = 9,
  SCITER_SET_PX_AS_DIP = 16,
};
enum SCRIPT_RUNTIME_FEATURES : std::uint32_t { ALLOW_FILE_IO = 1, ALLOW_SOCKET_IO = 2, ALLOW_EVAL = 4, ALLOW_SYSINFO = 8 };
enum GFX_LAYER : std::uint32_t { GFX_LAYER_AUTO = 0xFFFF, GFX_LAYER_CPU = 1, GFX_LAYER_WARP = 2, GFX_LAYER_GPU = 3 };
// SciterCreateWindow flags.
enum SCITER_CREATE_WINDOW_FLAGS : std::uint32_t {
  SW_CHILD = 0x1,
  SW_TITLEBAR = 0x2,
  SW_RESIZEABLE = 0x4,
  SW_TOOL = 0x8,
  SW_CONTROLS = 0x10,
  SW_GLASSY = 0x20,
  SW_ALPHA = 0x40,
  SW_MAIN = 0x80,  // closing it ends the message loop
  SW_POPUP = 0x100,
  SW_ENABLE_DEBUG = 0x200,  // the inspector (honoured by debug builds of the engine only)
};
// Window messages the engine sends to a window's delegate.
enum ENGINE_WINDOW_MESSAGE : std::uint32_t { WM_ENGINE_DESTROY = 0x0002, WM_ENGINE_CLOSE = 0x0010 };
// Which icon SciterSetWindowIcon sets.
enum ENGINE_ICON_KIND : std::uint32_t { ENGINE_ICON_SMALL = 0, ENGINE_ICON_BIG = 1 };
// Debug output.
enum OUTPUT_SUBSYTEMS : std::uint32_t { OT_DOM = 0, OT_CSSS = 1, OT_CSS = 2, OT_TIS = 3 };
enum OUTPUT_SEVERITY : std::uint32_t { OS_INFO = 0, OS_WARNING = 1, OS_ERROR = 2 };
// Host callback notifications and answers.
enum SC_NOTIFICATION : std::uint32_t { SC_LOAD_DATA = 0x01, SC_DATA_LOADED = 0x02 };
enum SC_LOAD_DATA_RETURN_CODES : std::uint32_t { LOAD_OK = 0, LOAD_DISCARD = 1, LOAD_DELAYED = 2 };
// Event handler subscription groups.
enum EVENT_GROUPS : std::uint32_t { HANDLE_ALL = 0xFFFF };

struct SCITER_CALLBACK_NOTIFICATION {
  std::uint32_t code;
  HWINDOW hwnd;
};
struct SCN_LOAD_DATA {
  std::uint32_t code;  // SC_LOAD_DATA
  HWINDOW hwnd;
  const char16_t* uri;  // null-terminated
  const std::uint8_t* out_data;
  std::uint32_t out_data_size;
  std::uint32_t data_type;
  void* request_id;
  void* principal;
  void* initiator;
};

using SciterHostCallback = std::uint32_t(SCITER_CALLBACK_NOTIFICATION* notification, void* param);
using SciterWindowDelegate = std::intptr_t(HWINDOW hwnd, std::uint32_t message, std::uintptr_t wparam,
                                           std::intptr_t lparam, void* param, int* handled);
using ElementEventProc = int(void* tag, void* element, std::uint32_t event_group, void* params);
// Text is UTF-16 with `length` units; it ends in "\n", counted in `length`.
using DEBUG_OUTPUT_PROC = void(void* param, std::uint32_t subsystem, std::uint32_t severity, const char16_t* text,
                               std::uint32_t length);
using KeyValueCallback = int(void* param, const VALUE* key, const VALUE* value);  // true: go on
// Runs on the engine's thread (run true), or at shut-down when it never ran (run false).
using EnginePostedCall = void(void* param, int run);

// A native object that pages see as a global: reference-counted, described by its passport.
struct som_asset_t {
  virtual long asset_add_ref() = 0;
  virtual long asset_release() = 0;
  virtual long asset_get_interface(const char* name, void** out) = 0;
  virtual const som_passport_t* asset_get_passport() const = 0;

 protected:
  ~som_asset_t() = default;
};
// One script method: `func` answers false when it did not handle the call.
struct som_method_def_t {
  const char* name;
  std::size_t params;
  bool (*func)(som_asset_t* thing, std::uint32_t argc, const VALUE* argv, VALUE* result);
};
struct som_passport_t {
  const char* name;
  const som_method_def_t* methods;
  std::size_t n_methods;
};

struct SciterFunctionTable {
  std::uint32_t version;

  // Application.
  int (*SciterExec)(std::uint32_t command, std::uintptr_t p1, std::uintptr_t p2);
  int (*SciterSetOption)(HWINDOW hwnd, std::uint32_t option, std::uintptr_t value);
  void (*SciterSetupDebugOutput)(HWINDOW hwnd, void* param, DEBUG_OUTPUT_PROC* proc);
  // Runs `call` once on the engine's thread, after every call posted before it; callable from any
  // thread. False when the engine is not running (nothing is called then).
  int (*SciterPostCall)(EnginePostedCall* call, void* param);

  // Windows.
  HWINDOW (*SciterCreateWindow)(std::uint32_t flags, const ENGINE_RECT* frame, SciterWindowDelegate* delegate,
                                void* delegate_param, HWINDOW parent);
  int (*SciterWindowExec)(HWINDOW hwnd, std::uint32_t command, std::uintptr_t p1, std::uintptr_t p2);
  void (*SciterSetCallback)(HWINDOW hwnd, SciterHostCallback* callback, void* param);
  int (*SciterWindowAttachEventHandler)(HWINDOW hwnd, ElementEventProc* handler, void* tag, std::uint32_t groups);
  int (*SciterLoadFile)(HWINDOW hwnd, const char16_t* url);
  int (*SciterDataReady)(HWINDOW hwnd, const char16_t* uri, const std::uint8_t* data, std::uint32_t size);
  // Our stand-ins for SetWindowTextW and WM_SETICON: a null-terminated title; a PNG icon.
  int (*SciterSetWindowTitle)(HWINDOW hwnd, const char16_t* title);
  int (*SciterSetWindowIcon)(HWINDOW hwnd, std::uint32_t kind, const std::uint8_t* png, std::uint32_t size);

  // Page archives (zip): look-ups ignore case and try "<path>.js" when "<path>" is missing.
  HSARCHIVE (*SciterOpenArchive)(const std::uint8_t* data, std::uint32_t size);
  int (*SciterGetArchiveItem)(HSARCHIVE archive, const char16_t* path, const std::uint8_t** data, std::uint32_t* size);
  int (*SciterCloseArchive)(HSARCHIVE archive);

  // Global script objects: the engine holds one reference while registered.
  int (*SciterSetGlobalAsset)(som_asset_t* asset);
  int (*SciterReleaseGlobalAsset)(som_asset_t* asset);

  // Values.
  std::uint32_t (*ValueInit)(VALUE* value);
  std::uint32_t (*ValueClear)(VALUE* value);
  std::uint32_t (*ValueCompare)(const VALUE* first, const VALUE* second);
  std::uint32_t (*ValueCopy)(VALUE* destination, const VALUE* source);
  std::uint32_t (*ValueType)(const VALUE* value, std::uint32_t* type, std::uint32_t* units);
  std::uint32_t (*ValueStringData)(const VALUE* value, const char16_t** chars, std::uint32_t* length);
  std::uint32_t (*ValueStringDataSet)(VALUE* value, const char16_t* chars, std::uint32_t length, std::uint32_t units);
  std::uint32_t (*ValueIntData)(const VALUE* value, std::int32_t* data);
  std::uint32_t (*ValueIntDataSet)(VALUE* value, std::int32_t data, std::uint32_t type, std::uint32_t units);
  std::uint32_t (*ValueFloatData)(const VALUE* value, double* data);
  std::uint32_t (*ValueFloatDataSet)(VALUE* value, double data, std::uint32_t type, std::uint32_t units);
  std::uint32_t (*ValueElementsCount)(const VALUE* value, std::int32_t* count);
  std::uint32_t (*ValueNthElementValue)(const VALUE* value, std::int32_t n, VALUE* element);
  std::uint32_t (*ValueNthElementValueSet)(VALUE* value, std::int32_t n, const VALUE* element);
  std::uint32_t (*ValueGetValueOfKey)(const VALUE* value, const VALUE* key, VALUE* result);
  std::uint32_t (*ValueSetValueToKey)(VALUE* value, const VALUE* key, const VALUE* element);
  std::uint32_t (*ValueEnumElements)(const VALUE* value, KeyValueCallback* callback, void* param);
  std::uint32_t (*ValueToString)(VALUE* value, std::uint32_t how);
  // Calls a page function with the arguments, from any thread: the call is carried to the page's
  // thread and its result dropped (`result` becomes undefined); a page that is gone is skipped.
  std::uint32_t (*ValueInvoke)(const VALUE* function, VALUE* self, std::uint32_t argc, const VALUE* argv,
                               VALUE* result, const char16_t* url);
};

inline constexpr std::uint32_t kSciterFunctionTableVersion = 1;

// The plugin's one export.
using SciterApiEntry = const SciterFunctionTable* (*)();
}
