/*
 * Emulates the Windows Installer calls used to find and remove products, keeping products and an
 * operation log in the host database. A product row holds its codes, JSON properties and a JSON
 * removal script. MsiConfigureProductExW plays the script's messages to the external UI handler
 * set by MsiSetExternalUIRecord and picks the next scripted result. On success it deletes the
 * listed files, folders and registry keys, then the product row. Records are in-memory field
 * vectors keyed by handle under their own mutex. They carry messages to the handler and are read
 * back through the getters. Each configure call that returns a code is logged to msi_operations.
 */
#include "winhost/msi.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cwctype>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <variant>

#include "schema.h"
#include "winhost/registry.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/host-root.h"
#include "winhost/text.h"

namespace winhost {
namespace {

using json = nlohmann::json;

// product_code is unique without regard to case, so codes differing only in letter case name one
// product; results_taken counts configure calls that consumed a scripted result.
constexpr const char* kMsiSchema = R"sql(
    CREATE TABLE IF NOT EXISTS msi_products(seq INTEGER PRIMARY KEY AUTOINCREMENT,
                                            product_code TEXT NOT NULL UNIQUE COLLATE NOCASE,
                                            upgrade_code TEXT NOT NULL COLLATE NOCASE,
                                            properties TEXT NOT NULL, script TEXT NOT NULL,
                                            results_taken INTEGER NOT NULL DEFAULT 0);
    CREATE TABLE IF NOT EXISTS msi_operations(seq INTEGER PRIMARY KEY AUTOINCREMENT, product_code TEXT NOT NULL,
                                              command_line TEXT NOT NULL, result INTEGER NOT NULL);
  )sql";

Database& MsiDatabase() {
  auto& db = HostDatabase();
  db.EnsureSchema("msi", kMsiSchema);
  return db;
}

// --- records ---------------------------------------------------------------------------------

using Field = std::variant<std::monostate, int, std::wstring>;

std::mutex records_mutex;
std::unordered_map<MSIHANDLE, std::vector<Field>>& Records() {
  // Allocated once and never deleted, so record handles stay usable during static destruction.
  static auto* records = new std::unordered_map<MSIHANDLE, std::vector<Field>>();
  return *records;
}
// Handles count up by 1, the first being 0x1001.
MSIHANDLE next_record = 0x1000;

// Runs `use` on the field under the lock; false when record or field is unknown.
template <typename Use>
bool WithField(MSIHANDLE record, UINT field, Use use) {
  std::lock_guard lock(records_mutex);
  auto it = Records().find(record);
  if (it == Records().end()) return false;
  // A field past the end reads as empty rather than failing, so field 5 of a two-field record
  // yields MSI_NULL_INTEGER or an empty string.
  if (field >= it->second.size()) {
    Field empty;
    use(empty);
  } else {
    use(it->second[field]);
  }
  return true;
}

// --- user interface --------------------------------------------------------------------------

std::mutex ui_mutex;
MsiUiSettings ui_settings;

// --- products --------------------------------------------------------------------------------

bool IsBracedGuid(const std::wstring& text) {
  // Needs exactly 38 characters: braces at both ends, dashes at positions 9, 14, 19 and 24, and
  // hex digits of either case elsewhere.
  if (text.size() != 38 || text.front() != L'{' || text.back() != L'}') return false;
  for (size_t i = 1; i < 37; ++i) {
    bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    if (dash ? text[i] != L'-' : !std::iswxdigit(static_cast<wint_t>(text[i]))) return false;
  }
  return true;
}

void RequireGuid(const std::wstring& code) {
  if (!IsBracedGuid(code)) throw std::invalid_argument("not a braced GUID: " + ToUtf8(code));
}

// Copies `text` into a caller's buffer by the installer's measuring rule.
UINT CopyMsiText(const std::wstring& text, wchar_t* buffer, DWORD* count) {
  // Without a count, a null buffer is a no-op success, but a buffer alone is invalid.
  if (!count) return buffer ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
  DWORD length = static_cast<DWORD>(text.size());
  if (!buffer) {
    *count = length;
    return ERROR_SUCCESS;
  }
  // The count must exceed the length to leave room for the terminator: for "abc", a count of 3
  // gives ERROR_MORE_DATA with the count set to 3, while a count of 4 copies the text.
  if (*count <= length) {
    if (*count > 0) buffer[0] = L'\0';
    *count = length;
    return ERROR_MORE_DATA;
  }
  text.copy(buffer, length);
  buffer[length] = L'\0';
  *count = length;
  return ERROR_SUCCESS;
}

std::map<std::wstring, std::wstring> ParseProperties(const std::string& text) {
  std::map<std::wstring, std::wstring> properties;
  const json parsed = json::parse(text);
  // Every property value must be a JSON string; any other type throws from get.
  for (const auto& [name, value] : parsed.items()) properties[FromUtf8(name)] = FromUtf8(value.get<std::string>());
  return properties;
}

struct ProductRow {
  std::int64_t seq = 0;
  MsiProduct product;
  std::int64_t results_taken = 0;
};

std::optional<ProductRow> FindProduct(const std::wstring& code) {
  auto st = MsiDatabase().Prepare(
      "SELECT seq, product_code, upgrade_code, properties, script, results_taken FROM msi_products "
      "WHERE product_code = ?");
  st.Bind(1, ToUtf8(code));
  if (!st.Step()) return std::nullopt;
  ProductRow row;
  row.seq = st.Int(0);
  row.product = {FromUtf8(st.Text(1)), FromUtf8(st.Text(2)), ParseProperties(st.Text(3)), st.Text(4)};
  row.results_taken = st.Int(5);
  return row;
}

// --- removal scripts -------------------------------------------------------------------------

std::optional<UINT> KindByName(const std::string& name) {
  static const std::map<std::string, UINT> kinds = {
      {"fatal-exit", INSTALLMESSAGE_FATALEXIT},       {"error", INSTALLMESSAGE_ERROR},
      {"warning", INSTALLMESSAGE_WARNING},            {"info", INSTALLMESSAGE_INFO},
      {"files-in-use", INSTALLMESSAGE_FILESINUSE},    {"out-of-disk-space", INSTALLMESSAGE_OUTOFDISKSPACE},
      {"action-start", INSTALLMESSAGE_ACTIONSTART},   {"action-data", INSTALLMESSAGE_ACTIONDATA},
      {"progress", INSTALLMESSAGE_PROGRESS},          {"progress-until-cancel", INSTALLMESSAGE_PROGRESS},
  };
  auto it = kinds.find(name);
  if (it == kinds.end()) return std::nullopt;
  return it->second;
}

struct Step {
  UINT kind = 0;
  UINT flags = 0;
  std::vector<Field> fields;  // fields[0] is record field 1
  // How many times a files-in-use or out-of-disk-space message is sent at most while the handler
  // keeps answering IDRETRY.
  int times = 1;
  // Set for "progress-until-cancel": progress messages then go out every interval_ms until the
  // handler cancels or limit messages have been sent.
  bool until_cancel = false;
  int interval_ms = 10;
  // Without a limit, the until-cancel loop ends only on IDCANCEL.
  std::optional<long long> limit;
};

struct OwnedKey {
  HKEY root;
  REGSAM view;
  std::wstring path;
};

struct Script {
  std::vector<Step> steps;
  std::vector<UINT> results;
  std::vector<std::filesystem::path> entries;  // folders and files the components own
  std::vector<OwnedKey> keys;
};

std::optional<HKEY> RootByName(const std::string& name) {
  static const std::map<std::string, HKEY> roots = {
      {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE}, {"HKLM", HKEY_LOCAL_MACHINE},
      {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},   {"HKCU", HKEY_CURRENT_USER},
      {"HKEY_USERS", HKEY_USERS},                 {"HKU", HKEY_USERS},
      {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},   {"HKCR", HKEY_CLASSES_ROOT},
  };
  auto it = roots.find(name);
  if (it == roots.end()) return std::nullopt;
  return it->second;
}

void Require(bool condition, const std::string& what) {
  if (!condition) throw std::invalid_argument("removal script: " + what);
}

Script ParseScriptJson(const json& doc) {
  Require(doc.is_object(), "not an object");
  Script script;
  for (const auto& item : doc.value("messages", json::array())) {
    Require(item.is_object(), "a message is not an object");
    Step step;
    const auto& kind = item.at("kind");
    if (kind.is_number_unsigned()) {
      // A numeric kind keeps only its top byte, which holds the message type; the low 24 bits come
      // from "flags".
      step.kind = kind.get<UINT>() & 0xFF000000u;
    } else {
      Require(kind.is_string() && KindByName(kind.get<std::string>()), "unknown kind " + kind.dump());
      step.kind = *KindByName(kind.get<std::string>());
      step.until_cancel = kind.get<std::string>() == "progress-until-cancel";
    }
    step.flags = item.value("flags", 0u) & 0x00FFFFFFu;
    step.times = item.value("times", 1);
    step.interval_ms = item.value("interval_ms", 10);
    if (item.contains("limit")) step.limit = item.at("limit").get<long long>();
    for (const auto& value : item.value("fields", json::array())) {
      if (value.is_null()) {
        step.fields.emplace_back();
      } else if (value.is_number_integer()) {
        step.fields.emplace_back(value.get<int>());
      } else {
        Require(value.is_string(), "a field is neither integer, text nor null");
        step.fields.emplace_back(FromUtf8(value.get<std::string>()));
      }
    }
    script.steps.push_back(std::move(step));
  }
  // Without "results" the list is [0]; an empty array becomes [ERROR_SUCCESS], so results is never
  // empty.
  for (const auto& result : doc.value("results", json::array({0}))) script.results.push_back(result.get<UINT>());
  if (script.results.empty()) script.results.push_back(ERROR_SUCCESS);
  auto removes = doc.value("removes", json::object());
  for (const char* kind : {"folders", "files"}) {
    for (const auto& entry : removes.value(kind, json::array())) {
      std::filesystem::path relative = entry.get<std::string>();
      // Entries must be relative, non-empty and free of ".." parts: "Apps/X" passes, while "/opt",
      // "" and "a/../b" are rejected.
      bool inside = relative.is_relative() && !relative.empty();
      for (const auto& part : relative) inside = inside && part != "..";
      Require(inside, std::string(kind) + " entry outside the host root: " + relative.string());
      script.entries.push_back(relative);
    }
  }
  for (const auto& key : removes.value("registry", json::array())) {
    auto root = RootByName(key.at("root").get<std::string>());
    Require(root.has_value(), "unknown registry root " + key.at("root").dump());
    // The view defaults to 32 and maps to KEY_WOW64_32KEY; 64 maps to KEY_WOW64_64KEY.
    int view = key.value("view", 32);
    Require(view == 32 || view == 64, "registry view is 32 or 64");
    auto path = FromUtf8(key.at("key").get<std::string>());
    Require(!path.empty(), "an empty registry key would take the whole root");
    script.keys.push_back({*root, static_cast<REGSAM>(view == 64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY), path});
  }
  return script;
}

// The parser's own words, without its internal tag ("[json.exception.parse_error.101] ").
std::string JsonErrorText(const json::exception& e) {
  std::string text = e.what();
  // Cuts through the first "] " only when the text starts with '[', e.g. "[tag] message" becomes
  // "message".
  if (auto end = text.find("] "); !text.empty() && text[0] == '[' && end != std::string::npos) text.erase(0, end + 2);
  return text;
}

Script ParseScript(const std::string& text) {
  // Both catches turn library errors into std::invalid_argument: syntax errors say the text is not
  // valid JSON, while others, such as a missing key or a wrong type, give the parser's reason.
  try {
    return ParseScriptJson(json::parse(text));
  } catch (const json::parse_error& e) {
    throw std::invalid_argument("removal script is not valid JSON: " + JsonErrorText(e));
  } catch (const json::exception& e) {
    throw std::invalid_argument("removal script: " + JsonErrorText(e));
  }
}

// One message to the external handler; 0 when no handler takes this kind.
int Deliver(UINT kind, UINT flags, const std::vector<Field>& fields) {
  MsiUiSettings ui = GetMsiUiSettings();
  // The kind's top byte picks a filter bit, e.g. a kind of 0x05000000 tests 1u << 5.
  if (!ui.handler || !(ui.filter & (1u << (kind >> 24)))) return 0;
  // The record has fields.size() + 1 slots, and the script's fields are copied from slot 1,
  // leaving slot 0 empty.
  MSIHANDLE record = MsiCreateRecord(static_cast<UINT>(fields.size()));
  {
    std::lock_guard lock(records_mutex);
    std::copy(fields.begin(), fields.end(), Records()[record].begin() + 1);
  }
  int answer = ui.handler(ui.context, kind | flags, record);
  // The record is closed once the handler returns, so its handle is usable only during that call.
  MsiCloseHandle(record);
  return answer;
}

bool TakesMessages(UINT kind) {
  MsiUiSettings ui = GetMsiUiSettings();
  return ui.handler && (ui.filter & (1u << (kind >> 24)));
}

// Plays one step; false when the answers end the call as cancelled.
bool Play(const Step& step) {
  switch (step.kind) {
    case INSTALLMESSAGE_FILESINUSE:
    case INSTALLMESSAGE_OUTOFDISKSPACE:
      // Sends again while the answer is IDRETRY, up to times deliveries: IDCANCEL cancels the
      // whole call, and any other answer moves on. With times 3 and three IDRETRY answers, the
      // step ends after the third send and playback continues.
      for (int delivery = 0; delivery < step.times; ++delivery) {
        int answer = Deliver(step.kind, step.flags, step.fields);
        if (answer == IDCANCEL) return false;
        if (answer != IDRETRY) break;
      }
      return true;
    case INSTALLMESSAGE_ACTIONSTART:
    case INSTALLMESSAGE_ACTIONDATA:
    case INSTALLMESSAGE_PROGRESS:
      if (step.until_cancel) {
        // With no handler taking progress messages, the step is skipped rather than looping with
        // nothing to cancel it.
        if (!TakesMessages(INSTALLMESSAGE_PROGRESS)) return true;
        for (long long sent = 0; !step.limit || sent < *step.limit; ++sent) {
          // Each message carries the fields {2, 0, 0} with step.flags, not step.fields.
          if (Deliver(INSTALLMESSAGE_PROGRESS, step.flags, {2, 0, 0}) == IDCANCEL) return false;
          std::this_thread::sleep_for(std::chrono::milliseconds(step.interval_ms));
        }
        return true;
      }
      return Deliver(step.kind, step.flags, step.fields) != IDCANCEL;
    default:
      // Other kinds are informational, and the answer is ignored.
      Deliver(step.kind, step.flags, step.fields);
      return true;
  }
}

void RemoveOwnedState(const Script& script) {
  auto root = HostRoot();
  for (const auto& entry : script.entries) {
    std::error_code ignored;
    // Errors are ignored, so a missing entry does not stop the rest.
    std::filesystem::remove_all(root / entry, ignored);
  }
  for (const auto& key : script.keys) {
    HKEY opened = nullptr;
    // Keys that cannot be opened are skipped; otherwise the subtree is emptied first, then the key
    // itself is deleted in the chosen view.
    if (RegOpenKeyExW(key.root, key.path.c_str(), 0, KEY_ALL_ACCESS | key.view, &opened) != ERROR_SUCCESS) continue;
    RegDeleteTreeW(opened, nullptr);
    RegCloseKey(opened);
    RegDeleteKeyExW(key.root, key.path.c_str(), key.view, 0);
  }
}

void RecordOperation(const std::wstring& product, const std::wstring& command_line, UINT result) {
  MsiDatabase()
      .Prepare("INSERT INTO msi_operations(product_code, command_line, result) VALUES(?, ?, ?)")
      .Bind(1, ToUtf8(product))
      .Bind(2, ToUtf8(command_line))
      .Bind(3, static_cast<std::int64_t>(result))
      .Run();
}

}  // namespace

UINT MsiEnumRelatedProductsW(const wchar_t* upgrade_code, DWORD reserved, DWORD index, wchar_t* product_buffer) {
  // Arguments are checked before the fault, so a malformed upgrade code never consults faults.
  if (!upgrade_code || !product_buffer || reserved != 0 || !IsBracedGuid(upgrade_code)) return ERROR_INVALID_PARAMETER;
  if (auto fault = TakeFault("MsiEnumRelatedProductsW", ToUtf8(upgrade_code))) return static_cast<UINT>(*fault);
  // Index n picks the n-th related product in insertion order; an index past the end gives
  // ERROR_NO_MORE_ITEMS.
  auto st = MsiDatabase().Prepare(
      "SELECT product_code FROM msi_products WHERE upgrade_code = ? ORDER BY seq LIMIT 1 OFFSET ?");
  st.Bind(1, ToUtf8(upgrade_code)).Bind(2, static_cast<std::int64_t>(index));
  if (!st.Step()) return ERROR_NO_MORE_ITEMS;
  auto code = FromUtf8(st.Text(0));
  // Copies 38 characters, the length of a braced GUID that AddMsiProduct requires of each stored
  // code, plus a terminator, so the buffer must hold 39.
  code.copy(product_buffer, 38);
  product_buffer[38] = L'\0';
  return ERROR_SUCCESS;
}

UINT MsiGetProductInfoW(const wchar_t* product, const wchar_t* property, wchar_t* value_buffer, DWORD* count) {
  if (!product || !property) return ERROR_INVALID_PARAMETER;
  // Every failure after the argument check zeroes the count when one is given.
  auto fail = [count](UINT code) {
    if (count) *count = 0;
    return code;
  };
  if (auto fault = TakeFault("MsiGetProductInfoW", ToUtf8(property))) return fail(static_cast<UINT>(*fault));
  auto row = FindProduct(product);
  if (!row) return fail(ERROR_UNKNOWN_PRODUCT);
  auto it = row->product.properties.find(property);
  if (it == row->product.properties.end()) return fail(ERROR_UNKNOWN_PROPERTY);
  return CopyMsiText(it->second, value_buffer, count);
}

INSTALLUILEVEL MsiSetInternalUI(INSTALLUILEVEL level, HWND* /*window*/) {
  std::lock_guard lock(ui_mutex);
  // Returns the previous level; INSTALLUILEVEL_NOCHANGE only reads it.
  auto previous = ui_settings.level;
  if (level != INSTALLUILEVEL_NOCHANGE) ui_settings.level = level;
  return previous;
}

UINT MsiSetExternalUIRecord(INSTALLUI_HANDLER_RECORD handler, DWORD filter, void* context,
                            INSTALLUI_HANDLER_RECORD* previous) {
  std::lock_guard lock(ui_mutex);
  if (previous) *previous = ui_settings.handler;
  ui_settings.handler = handler;
  // Clearing the handler also clears filter and context, so Deliver and TakesMessages then send
  // nothing.
  ui_settings.filter = handler ? filter : 0;
  ui_settings.context = handler ? context : nullptr;
  return ERROR_SUCCESS;
}

MsiUiSettings GetMsiUiSettings() {
  std::lock_guard lock(ui_mutex);
  return ui_settings;
}

MSIHANDLE MsiCreateRecord(UINT field_count) {
  std::lock_guard lock(records_mutex);
  next_record += 1;
  // Field 0, the message template, stays empty.
  Records()[next_record] = std::vector<Field>(field_count + 1u);
  // So MsiCreateRecord(3) stores four slots, and MsiRecordGetFieldCount reports 3.
  return next_record;
}

UINT MsiRecordSetInteger(MSIHANDLE record, UINT field, int value) {
  std::lock_guard lock(records_mutex);
  auto it = Records().find(record);
  if (it == Records().end()) return ERROR_INVALID_HANDLE;
  // Unlike the getters, the setters reject a field past the end with ERROR_INVALID_PARAMETER.
  if (field >= it->second.size()) return ERROR_INVALID_PARAMETER;
  // Storing MSI_NULL_INTEGER empties the field.
  it->second[field] = value == MSI_NULL_INTEGER ? Field() : Field(value);
  return ERROR_SUCCESS;
}

UINT MsiRecordSetStringW(MSIHANDLE record, UINT field, const wchar_t* value) {
  std::lock_guard lock(records_mutex);
  auto it = Records().find(record);
  if (it == Records().end()) return ERROR_INVALID_HANDLE;
  if (field >= it->second.size()) return ERROR_INVALID_PARAMETER;
  // Null or empty text empties the field, so it later reads as MSI_NULL_INTEGER or an empty
  // string.
  it->second[field] = value && *value ? Field(std::wstring(value)) : Field();
  return ERROR_SUCCESS;
}

UINT MsiCloseHandle(MSIHANDLE handle) {
  std::lock_guard lock(records_mutex);
  // Closing an unknown or already closed handle gives ERROR_INVALID_HANDLE.
  return Records().erase(handle) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

UINT MsiRecordGetFieldCount(MSIHANDLE record) {
  std::lock_guard lock(records_mutex);
  auto it = Records().find(record);
  if (it == Records().end()) return 0xFFFFFFFFu;
  return static_cast<UINT>(it->second.size() - 1);
}

int MsiRecordGetInteger(MSIHANDLE record, UINT field) {
  int result = MSI_NULL_INTEGER;
  WithField(record, field, [&result](const Field& value) {
    if (auto number = std::get_if<int>(&value)) {
      result = *number;
    } else if (auto text = std::get_if<std::wstring>(&value)) {
      try {
        size_t used = 0;
        // Text counts as an integer only if all of it parses and fits in 32 bits: "42" gives 42,
        // while "42x" and "9999999999" give MSI_NULL_INTEGER.
        long long parsed = std::stoll(*text, &used);
        if (used == text->size() && parsed >= INT32_MIN && parsed <= INT32_MAX) result = static_cast<int>(parsed);
      } catch (const std::exception&) {
      }
    }
  });
  return result;
}

UINT MsiRecordGetStringW(MSIHANDLE record, UINT field, wchar_t* buffer, DWORD* count) {
  std::wstring text;
  bool known = WithField(record, field, [&text](const Field& value) {
    if (auto number = std::get_if<int>(&value)) text = std::to_wstring(*number);
    if (auto stored = std::get_if<std::wstring>(&value)) text = *stored;
  });
  // A known record succeeds even for an empty or missing field, which yields an empty string; only
  // an unknown handle fails.
  if (!known) return ERROR_INVALID_HANDLE;
  return CopyMsiText(text, buffer, count);
}

UINT MsiConfigureProductExW(const wchar_t* product, int /*install_level*/, INSTALLSTATE state,
                            const wchar_t* command_line) {
  // Only removal is supported; other states give ERROR_INVALID_PARAMETER and are not logged.
  if (!product || state != INSTALLSTATE_ABSENT) return ERROR_INVALID_PARAMETER;
  std::wstring code = product;
  std::wstring line = command_line ? command_line : L"";
  auto finish = [&](UINT result) {
    RecordOperation(code, line, result);
    return result;
  };
  if (auto fault = TakeFault("MsiConfigureProductExW", ToUtf8(code))) return finish(static_cast<UINT>(*fault));
  auto row = FindProduct(code);
  if (!row) return finish(ERROR_UNKNOWN_PRODUCT);
  // A stored script that does not parse throws here, and such a call is not logged.
  Script script = ParseScript(row->product.script);
  for (const auto& step : script.steps) {
    // A cancel stops playback before any result is taken, so results_taken is unchanged.
    if (!Play(step)) return finish(ERROR_INSTALL_USEREXIT);
  }
  auto taken = static_cast<size_t>(row->results_taken);
  // The n-th call takes result n, and the last result repeats after that: with results [5, 0], the
  // first call gets 5 and every later call gets 0.
  UINT result = script.results[std::min(taken, script.results.size() - 1)];
  MsiDatabase()
      .Prepare("UPDATE msi_products SET results_taken = results_taken + 1 WHERE seq = ?")
      .Bind(1, row->seq)
      .Run();
  // Only the three success codes remove the owned state and the product row; any other result
  // leaves the product in place for another attempt.
  if (result == ERROR_SUCCESS || result == ERROR_SUCCESS_REBOOT_INITIATED || result == ERROR_SUCCESS_REBOOT_REQUIRED) {
    RemoveOwnedState(script);
    MsiDatabase().Prepare("DELETE FROM msi_products WHERE seq = ?").Bind(1, row->seq).Run();
  }
  return finish(result);
}

void AddMsiProduct(const MsiProduct& product) {
  RequireGuid(product.product_code);
  RequireGuid(product.upgrade_code);
  // Parsing checks the script first, so a bad one throws before anything is stored.
  ParseScript(product.script);
  json properties = json::object();
  for (const auto& [name, value] : product.properties) properties[ToUtf8(name)] = ToUtf8(value);
  auto& db = MsiDatabase();
  Transaction tx(db);
  // Delete then insert replaces a product with the same code in any case, which also resets its
  // results_taken and its place in the order.
  db.Prepare("DELETE FROM msi_products WHERE product_code = ?").Bind(1, ToUtf8(product.product_code)).Run();
  db.Prepare("INSERT INTO msi_products(product_code, upgrade_code, properties, script) VALUES(?, ?, ?, ?)")
      .Bind(1, ToUtf8(product.product_code))
      .Bind(2, ToUtf8(product.upgrade_code))
      .Bind(3, properties.dump())
      .Bind(4, product.script)
      .Run();
  tx.Commit();
}

void SetMsiRemovalScript(const std::wstring& product_code, const std::string& script) {
  ParseScript(script);
  auto& db = MsiDatabase();
  // Resetting results_taken makes the new script's results start from the first.
  db.Prepare("UPDATE msi_products SET script = ?, results_taken = 0 WHERE product_code = ?")
      .Bind(1, script)
      .Bind(2, ToUtf8(product_code))
      .Run();
  if (db.Changes() == 0) throw std::invalid_argument("no such product: " + ToUtf8(product_code));
}

std::vector<MsiProduct> ListMsiProducts() {
  std::vector<MsiProduct> products;
  auto st = MsiDatabase().Prepare("SELECT product_code, upgrade_code, properties, script FROM msi_products ORDER BY seq");
  while (st.Step()) {
    products.push_back({FromUtf8(st.Text(0)), FromUtf8(st.Text(1)), ParseProperties(st.Text(2)), st.Text(3)});
  }
  return products;
}

std::vector<MsiOperation> GetMsiOperations() {
  std::vector<MsiOperation> operations;
  auto st = MsiDatabase().Prepare("SELECT product_code, command_line, result FROM msi_operations ORDER BY seq");
  while (st.Step()) operations.push_back({FromUtf8(st.Text(0)), FromUtf8(st.Text(1)), static_cast<UINT>(st.Int(2))});
  return operations;
}

}  // namespace winhost
