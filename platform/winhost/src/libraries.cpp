/*
 * Loads libraries with dlopen in place of LoadLibraryW and counts the references handed out per
 * handle in a map under one mutex. FreeLibrary drops one count and calls dlclose.
 * FindLibraryExport searches only handles that map knows.
 */
#include "winhost/libraries.h"

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "last-error.h"
#include "libraries.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/text.h"

namespace winhost {
namespace {

std::mutex modules_mutex;
std::map<void*, int>& LoadedModules() {
  static std::map<void*, int> modules;  // dlopen handle -> references given out
  return modules;
}

std::filesystem::path ExistingPath(const std::wstring& text) {
  std::error_code error;
  // Tries the path as given, then with backslashes turned to slashes, e.g. "lib\a.so" becomes
  // "lib/a.so"; an empty result means neither form exists.
  if (std::filesystem::exists(ToPath(text), error)) return ToPath(text);
  std::wstring forward = text;
  std::replace(forward.begin(), forward.end(), L'\\', L'/');
  if (std::filesystem::exists(ToPath(forward), error)) return ToPath(forward);
  return {};
}

}  // namespace

HMODULE LoadLibraryW(const wchar_t* path) {
  if (!path || !*path) return Fail<HMODULE>(ERROR_MOD_NOT_FOUND, nullptr);
  if (auto code = TakeFault("LoadLibraryW", ToUtf8(path))) return Fail<HMODULE>(static_cast<DWORD>(*code), nullptr);
  const auto file = ExistingPath(path);
  if (file.empty() || std::filesystem::is_directory(file)) return Fail<HMODULE>(ERROR_MOD_NOT_FOUND, nullptr);
  std::lock_guard lock(modules_mutex);
  ::dlerror();
  // The dlerror call just before clears older text, so a message read after a failed dlopen is
  // this call's; RTLD_NODELETE keeps the library mapped after its last dlclose.
  void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_NODELETE);
  if (!handle) {
    // A library it needs is missing: Windows names that "module not found" too.
    const char* text = ::dlerror();
    bool missing_dependency = text && std::string(text).find("cannot open shared object file") != std::string::npos;
    return Fail<HMODULE>(missing_dependency ? ERROR_MOD_NOT_FOUND : ERROR_BAD_EXE_FORMAT, nullptr);
  }
  // dlopen returns the same handle for a library already loaded, so loading it twice raises one
  // count to 2.
  ++LoadedModules()[handle];
  return reinterpret_cast<HMODULE>(handle);
}

BOOL FreeLibrary(HMODULE module) {
  std::lock_guard lock(modules_mutex);
  auto& modules = LoadedModules();
  auto it = modules.find(reinterpret_cast<void*>(module));
  if (it == modules.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (--it->second == 0) modules.erase(it);
  ::dlclose(reinterpret_cast<void*>(module));
  return TRUE;
}

std::optional<FARPROC> FindLibraryExport(HMODULE module, const char* name) {
  std::lock_guard lock(modules_mutex);
  // An unknown handle gives no value at all, so the caller can tell it apart from a known module
  // lacking the symbol, which gives a null function with ERROR_PROC_NOT_FOUND.
  if (LoadedModules().count(reinterpret_cast<void*>(module)) == 0) return std::nullopt;
  ::dlerror();
  void* symbol = ::dlsym(reinterpret_cast<void*>(module), name);
  if (!symbol) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return FARPROC{nullptr};
  }
  return reinterpret_cast<FARPROC>(symbol);
}

}  // namespace winhost
