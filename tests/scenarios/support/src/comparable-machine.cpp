/*
 * Reduces a host-root dump to what two runs on different roots can agree on. The root's path text
 * becomes "<root>", sections that describe live state are dropped, files whose content varies by
 * run are filtered out, and the machine id value is removed from its key.
 */
#include "scenarios/comparable-machine.h"

#include <filesystem>
#include <string>

#include "winhost/host-root.h"
#include "winhost/testing/run-program.h"

namespace Scenarios {

nlohmann::json ComparableMachine() { return ComparableMachine(winhost::testing::DumpHostRoot()); }

nlohmann::json ComparableMachine(const nlohmann::json& dump) {
  using nlohmann::json;
  std::string text = dump.dump();
  const std::string root = winhost::HostRoot().string();
  // The search resumes where the placeholder now starts, so every occurrence is replaced, in keys
  // and values alike.
  for (auto at = text.find(root); at != std::string::npos; at = text.find(root, at)) {
    text.replace(at, root.size(), "<root>");
  }
  json machine = json::parse(text);
  for (const char* section : {"root", "processes", "windows", "pending_reboot"}) machine.erase(section);
  const json files = machine.value("files", json::object());
  json kept = json::object();
  for (const auto& [path, file] : files.items()) {
    const bool varies = path.find("Gearwise/logs") != std::string::npos ||
                        path.find("Gearwise/statistics") != std::string::npos || path.rfind("Windows/Temp", 0) == 0 ||
                        path.find("Gearwise/app-info") != std::string::npos ||
                        path.rfind("Windows/System32/Tasks/", 0) == 0 ||
                        std::filesystem::path(path).extension() == ".lnk";
    if (!varies) kept[path] = file;
  }
  machine["files"] = kept;
  // The machine's id, made by the first run, is the key's only value until a product is installed.
  auto& keys = machine["registry"]["64-bit view"];
  if (const auto key = keys.find("HKLM\\SOFTWARE\\Quenmark"); key != keys.end() && key->is_object()) {
    key->erase("UniqueUserId");
    // An emptied key is removed too, so a machine that only gained the id compares equal to one
    // that never had the key.
    if (key->empty()) keys.erase(key);
  }
  return machine;
}

}  // namespace Scenarios
