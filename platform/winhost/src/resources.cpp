/*
 * Keeps a process-wide table of resources keyed by type and name, filled by RegisterResource and
 * by static EmbeddedResource objects. FindResourceW first looks in an override folder under the
 * host root and then in the table. Both HRSRC and HGLOBAL are Entry pointers, so LoadResource
 * passes its handle through and LockResource reads the bytes. Entries are never freed, so a
 * pointer stays valid after RemoveResource or re-registration.
 */
#include "winhost/resources.h"

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/host-root.h"
#include "winhost/text.h"

namespace winhost {
namespace {

struct Entry {
  std::vector<std::uint8_t> bytes;
};

std::string KeyOf(const ResourceId& id) {
  // Numbers become "#<n>", while string ids are case-folded so that lookups ignore case.
  if (const int* number = std::get_if<int>(&id)) return "#" + std::to_string(*number);
  return ToUtf8(FoldCase(std::get<std::wstring>(id)));
}

struct ResourceTable {
  std::mutex mutex;
  // Maps the folded type and name keys to the entry that is live for them now.
  std::map<std::pair<std::string, std::string>, Entry*> current;
  std::deque<std::unique_ptr<Entry>> all;  // entries stay valid for the process's life, like mapped images
};

ResourceTable& GetTable() {
  // Built on first use and never destroyed, so EmbeddedResource constructors running during static
  // initialisation can reach it.
  static auto* table = new ResourceTable();
  return *table;
}

// The caller must hold the table mutex, since this appends to the shared deque.
Entry* NewEntry(std::vector<std::uint8_t> bytes) {
  auto& table = GetTable();
  table.all.push_back(std::make_unique<Entry>(Entry{std::move(bytes)}));
  return table.all.back().get();
}

// Numbers are written without the "#" here, and strings are kept as given, since these are folder
// and file names.
std::string FolderName(const ResourceId& id) {
  if (const int* number = std::get_if<int>(&id)) return std::to_string(*number);
  return ToUtf8(std::get<std::wstring>(id));
}

// The override folder lets whole-program tests swap a resource without rebuilding.
std::optional<Entry*> FindOverride(const ResourceId& type, const ResourceId& name) {
  std::filesystem::path folder;
  try {
    // If HostRoot throws, there is no override, and the lookup falls back to the table.
    folder = HostRoot() / "resource-overrides" / FolderName(type);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) return std::nullopt;
  auto wanted = FoldCase(FromUtf8(FolderName(name)));
  for (const auto& item : std::filesystem::directory_iterator(folder, error)) {
    auto file = FoldCase(FromPath(item.path().filename()));
    // A file named "<name>.MISSING" makes the resource absent even when the table has it.
    if (file == wanted + L".MISSING") return nullptr;
    if (file == wanted) {
      // The file is read again on every lookup and kept as a new entry, so edits show up in the
      // next FindResourceW.
      std::ifstream in(item.path(), std::ios::binary);
      std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      std::lock_guard lock(GetTable().mutex);
      return NewEntry(std::move(bytes));
    }
  }
  return std::nullopt;
}

}  // namespace

void RegisterResource(const ResourceId& type, const ResourceId& name, std::vector<std::uint8_t> bytes) {
  auto& table = GetTable();
  std::lock_guard lock(table.mutex);
  // Registering the same pair again points the map at a new entry; the old one stays alive in the
  // deque.
  table.current[{KeyOf(type), KeyOf(name)}] = NewEntry(std::move(bytes));
}

void RemoveResource(const ResourceId& type, const ResourceId& name) {
  auto& table = GetTable();
  std::lock_guard lock(table.mutex);
  table.current.erase({KeyOf(type), KeyOf(name)});
}

EmbeddedResource::EmbeddedResource(int type, const char* name, const unsigned char* data, std::size_t size) {
  RegisterResource(type, FromUtf8(name), std::vector<std::uint8_t>(data, data + size));
}

EmbeddedResource::EmbeddedResource(const char* type, const char* name, const unsigned char* data,
                                   std::size_t size) {
  RegisterResource(FromUtf8(type), FromUtf8(name), std::vector<std::uint8_t>(data, data + size));
}

HMODULE GetModuleHandleW(const wchar_t* module_name) {
  // Every named module is loaded, unless a test makes it absent (fault "GetModuleHandleW").
  if (module_name && TakeFault("GetModuleHandleW", ToUtf8(module_name))) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // Every module name maps to this one address, so all modules share the same handle.
  static int self;
  return reinterpret_cast<HMODULE>(&self);
}

// The module argument is ignored, and an override found in the folder wins over the table.
HRSRC FindResourceW(HMODULE, const ResourceId& name, const ResourceId& type) {
  if (auto overridden = FindOverride(type, name)) {
    if (*overridden == nullptr) {
      SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
      return nullptr;
    }
    return reinterpret_cast<HRSRC>(*overridden);
  }
  auto& table = GetTable();
  std::lock_guard lock(table.mutex);
  auto it = table.current.find({KeyOf(type), KeyOf(name)});
  if (it == table.current.end()) {
    bool type_known = false;
    // Decides which error to report by scanning the table for the type. Example: a missing name
    // under a registered type gives ERROR_RESOURCE_NAME_NOT_FOUND; an unknown type gives
    // ERROR_RESOURCE_TYPE_NOT_FOUND.
    for (const auto& [key, entry] : table.current) type_known |= key.first == KeyOf(type);
    SetLastError(type_known ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<HRSRC>(it->second);
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) {
  if (!resource) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return resource;
}

const void* LockResource(HGLOBAL loaded) {
  if (!loaded) return nullptr;
  auto* entry = static_cast<Entry*>(loaded);
  // An empty entry returns the entry's own address, so the result is never null for a found
  // resource.
  return entry->bytes.empty() ? static_cast<const void*>(entry) : entry->bytes.data();
}

DWORD SizeofResource(HMODULE, HRSRC resource) {
  if (!resource) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  auto size = reinterpret_cast<Entry*>(resource)->bytes.size();
  // Zero is also the failure result, so an empty resource sets the last error in addition to
  // returning 0.
  if (size == 0) SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
  return static_cast<DWORD>(size);
}

}  // namespace winhost
