#pragma once
// Windows Installer (msi.dll): installed products found by upgrade code, their properties, message
// records, the installer's user-interface settings and a product's removal, played from a script.
//
// Products live in the host table "msi_products": product code, upgrade code, properties (name to
// text) and a removal script. The script is JSON:
//
//   {
//     "messages": [ step, ... ],   played in order by every MsiConfigureProductExW call
//     "results":  [ 2, 2, 0 ],     the call's result, one per call across repeated calls; after the
//                                  last one that one repeats; default [0]
//     "removes": {                 taken away when a call ends with 0, 1641 or 3010
//       "folders":  [ "Program Files (x86)/Telmoor/Gearwise", ... ],      relative to the host root
//       "files":    [ "Users/Public/Desktop/Gearwise.lnk", ... ],         likewise
//       "registry": [ {"root": "HKEY_LOCAL_MACHINE", "view": 32, "key": "Software\\Telmoor"}, ... ]
//     }                            keys go with everything below them; roots HKEY_LOCAL_MACHINE,
//                                  HKEY_CURRENT_USER, HKEY_USERS, HKEY_CLASSES_ROOT (or HKLM, ...);
//                                  view 32 (default) or 64
//   }
//
// A step is {"kind": K, "fields": [f1, f2, ...], "flags": n, "times": n, "interval_ms": n,
// "limit": n}. Fields are integers, texts or null (no value) and fill record fields 1, 2, ...
// Kinds: "fatal-exit", "error", "warning", "info", "files-in-use", "out-of-disk-space",
// "action-start", "action-data", "progress", or a number (the message kind itself, e.g. 50331648),
// and "progress-until-cancel": a progress report every "interval_ms" (10) until the handler answers
// cancel (at most "limit" messages when given; skipped when no handler takes progress messages).
// "flags" is or-ed into the message type (button and icon bits). A message reaches the external
// handler only when its kind is in the handler's filter; otherwise it counts as answered 0.
// Answers: 2 (cancel) to action start, action data or progress ends the call with 1602. Files in
// use and out of disk space: 4 (retry) delivers the message again, up to "times" deliveries (1),
// after which the condition has cleared; 2 ends the call with 1602; any other answer goes on.
// Every call is recorded (GetMsiOperations) with its command line and result.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "winhost/types.h"

namespace winhost {

using MSIHANDLE = DWORD;

constexpr int MSI_NULL_INTEGER = static_cast<int>(0x80000000u);

// User-interface levels.
using INSTALLUILEVEL = int;
constexpr INSTALLUILEVEL INSTALLUILEVEL_NOCHANGE = 0;
constexpr INSTALLUILEVEL INSTALLUILEVEL_DEFAULT = 1;
constexpr INSTALLUILEVEL INSTALLUILEVEL_NONE = 2;

// Install states for MsiConfigureProductExW; only removal is supported.
using INSTALLSTATE = int;
constexpr INSTALLSTATE INSTALLSTATE_ABSENT = 2;
constexpr int INSTALLLEVEL_DEFAULT = 0;

// Message kinds (the top byte of a message type; the lower bits carry button and icon flags).
constexpr UINT INSTALLMESSAGE_FATALEXIT = 0x00000000;
constexpr UINT INSTALLMESSAGE_ERROR = 0x01000000;
constexpr UINT INSTALLMESSAGE_WARNING = 0x02000000;
constexpr UINT INSTALLMESSAGE_INFO = 0x04000000;
constexpr UINT INSTALLMESSAGE_FILESINUSE = 0x05000000;
constexpr UINT INSTALLMESSAGE_OUTOFDISKSPACE = 0x07000000;
constexpr UINT INSTALLMESSAGE_ACTIONSTART = 0x08000000;
constexpr UINT INSTALLMESSAGE_ACTIONDATA = 0x09000000;
constexpr UINT INSTALLMESSAGE_PROGRESS = 0x0A000000;

// Filter bits: 1 << (kind >> 24).
constexpr DWORD INSTALLLOGMODE_FATALEXIT = 0x1;
constexpr DWORD INSTALLLOGMODE_ERROR = 0x2;
constexpr DWORD INSTALLLOGMODE_WARNING = 0x4;
constexpr DWORD INSTALLLOGMODE_INFO = 0x10;
constexpr DWORD INSTALLLOGMODE_FILESINUSE = 0x20;
constexpr DWORD INSTALLLOGMODE_OUTOFDISKSPACE = 0x80;
constexpr DWORD INSTALLLOGMODE_ACTIONSTART = 0x100;
constexpr DWORD INSTALLLOGMODE_ACTIONDATA = 0x200;
constexpr DWORD INSTALLLOGMODE_PROGRESS = 0x400;

// Dialog answers (IDOK in types.h).
constexpr int IDCANCEL = 2;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;

// The external user-interface record handler: (context, message type, record) -> answer.
using INSTALLUI_HANDLER_RECORD = int (*)(void* context, UINT message_type, MSIHANDLE record);

// The code of the related product at `index` (39 characters with the null) into `product_buffer`:
// 0, 259 past the last one, 87 for a malformed upgrade code or a non-zero `reserved`.
// Products are listed in the order they were added. Fault "MsiEnumRelatedProductsW" (upgrade code).
UINT MsiEnumRelatedProductsW(const wchar_t* upgrade_code, DWORD reserved, DWORD index, wchar_t* product_buffer);

// A product property. No buffer: 0 and `*count` = the length without the null. A buffer of
// `*count` characters too small: 234 and the length. Unknown product 1605, unknown property 1608,
// both with `*count` = 0. Fault "MsiGetProductInfoW" (the property name).
UINT MsiGetProductInfoW(const wchar_t* product, const wchar_t* property, wchar_t* value_buffer, DWORD* count);

// Process-wide user-interface level; returns the previous one (NOCHANGE only reads it).
INSTALLUILEVEL MsiSetInternalUI(INSTALLUILEVEL level, HWND* window);

// Process-wide external record handler (null clears it); the previous handler when asked.
UINT MsiSetExternalUIRecord(INSTALLUI_HANDLER_RECORD handler, DWORD filter, void* context,
                            INSTALLUI_HANDLER_RECORD* previous);

// What the two settings above hold now, for tests.
struct MsiUiSettings {
  INSTALLUILEVEL level = INSTALLUILEVEL_DEFAULT;
  INSTALLUI_HANDLER_RECORD handler = nullptr;
  DWORD filter = 0;
  void* context = nullptr;
};
MsiUiSettings GetMsiUiSettings();

// Records: fields 1..n, each an integer, a text or no value. Unknown handles: field count
// 0xFFFFFFFF, integer MSI_NULL_INTEGER, string 6.
MSIHANDLE MsiCreateRecord(UINT field_count);
UINT MsiRecordSetInteger(MSIHANDLE record, UINT field, int value);
UINT MsiRecordSetStringW(MSIHANDLE record, UINT field, const wchar_t* value);
UINT MsiCloseHandle(MSIHANDLE handle);
UINT MsiRecordGetFieldCount(MSIHANDLE record);
// A text field that holds a decimal number reads as that number; no value is MSI_NULL_INTEGER.
int MsiRecordGetInteger(MSIHANDLE record, UINT field);
// As MsiGetProductInfoW: no buffer gives 0 and the length; a buffer of `*count` characters that
// cannot hold the text and its null gives 234 and the length; otherwise 0, the text and its length.
UINT MsiRecordGetStringW(MSIHANDLE record, UINT field, wchar_t* buffer, DWORD* count);

// Removes the product (state 2 only; others 87) by playing its script on the calling thread.
// Unknown product 1605. Fault "MsiConfigureProductExW" (product code): that result, no script.
UINT MsiConfigureProductExW(const wchar_t* product, int install_level, INSTALLSTATE state,
                            const wchar_t* command_line);

// Seeding and inspection (tests, the host tool).
struct MsiProduct {
  std::wstring product_code;
  std::wstring upgrade_code;
  std::map<std::wstring, std::wstring> properties;
  std::string script = "{}";  // JSON as described above
};
// Adds or replaces a product. Throws std::invalid_argument for a code that is not a braced GUID
// or a script that is not valid.
void AddMsiProduct(const MsiProduct& product);
void SetMsiRemovalScript(const std::wstring& product_code, const std::string& script);
std::vector<MsiProduct> ListMsiProducts();

struct MsiOperation {
  std::wstring product_code;
  std::wstring command_line;
  UINT result = 0;
};
std::vector<MsiOperation> GetMsiOperations();

}  // namespace winhost
