/*
 * Finds a resource of the running program by name and by text or numeric type, then returns a copy
 * of its bytes. Each failed step throws its own error.
 */
#include "resource_helper/resource.h"

#include <stdexcept>

#include "winhost/errors.h"
#include "winhost/resources.h"

namespace ResourceHelper {
namespace {

winhost::ResourceId ToResourceId(const ResourceType& type) {
  // A numeric type goes on as an int id, e.g. 10 for raw data; a text type is passed unchanged.
  if (const auto* id = std::get_if<std::uint16_t>(&type)) return static_cast<int>(*id);
  return std::get<std::wstring>(type);
}

}  // namespace

std::vector<std::uint8_t> ReadResource(const std::wstring& name, const ResourceType& type) {
  winhost::HMODULE module = winhost::GetModuleHandleW(nullptr);
  if (!module) throw std::runtime_error("failed to get module handle");
  winhost::HRSRC found = winhost::FindResourceW(module, name, ToResourceId(type));
  if (!found) throw std::runtime_error("failed to find resource");
  winhost::HGLOBAL loaded = winhost::LoadResource(module, found);
  if (!loaded) throw std::runtime_error("failed to load resource");
  const void* data = winhost::LockResource(loaded);
  if (!data) throw std::runtime_error("failed to lock resource");
  winhost::DWORD size = winhost::SizeofResource(module, found);
  // A size of zero counts as a failure, so a resource that exists but is empty throws with the
  // last system error code attached.
  if (size == 0)
    throw std::runtime_error("failed to get size of resource. error=" + std::to_string(winhost::GetLastError()));
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // The bytes are copied into a vector that the caller owns.
  return std::vector<std::uint8_t>(bytes, bytes + size);
}

}  // namespace ResourceHelper
