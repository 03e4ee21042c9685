#pragma once
// Resources of the running executable: a table filled at build time (gw_embed_resources) and
// by tests; names and string types compared without regard to case.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "winhost/types.h"

namespace winhost {

constexpr int RT_ICON = 3;
constexpr int RT_RCDATA = 10;

// A resource type or name: a number (MAKEINTRESOURCE) or a text.
using ResourceId = std::variant<int, std::wstring>;

// Adds or replaces a resource of the running executable.
void RegisterResource(const ResourceId& type, const ResourceId& name, std::vector<std::uint8_t> bytes);
void RemoveResource(const ResourceId& type, const ResourceId& name);

// Registers resources at static-initialisation time (used by generated code).
struct EmbeddedResource {
  EmbeddedResource(int type, const char* name, const unsigned char* data, std::size_t size);
  EmbeddedResource(const char* type, const char* name, const unsigned char* data, std::size_t size);
};

HMODULE GetModuleHandleW(const wchar_t* module_name);

// Null with last error 1813 or 1814 when missing. A file "<root>/resource-overrides/<type>/<name>"
// replaces the resource; "<name>.missing" there hides it.
HRSRC FindResourceW(HMODULE module, const ResourceId& name, const ResourceId& type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
const void* LockResource(HGLOBAL loaded);
DWORD SizeofResource(HMODULE module, HRSRC resource);

}  // namespace winhost
