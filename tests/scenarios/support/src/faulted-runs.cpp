#include "scenarios/faulted-runs.h"

#include <filesystem>
#include <string_view>

#include "scenarios/comparable-machine.h"
#include "winhost/host-root.h"
#include "winhost/testing/run-program.h"

namespace Scenarios {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

bool Names(const std::string& log, const std::string& text) { return !text.empty() && log.find(text) != std::string::npos; }

// The log names `path` itself, not a longer name that begins with it: what follows is the end of a
// line, a quote, or the ". " before the line's next field.
bool NamesPath(const std::string& log, const std::string& path) {
  for (auto at = log.find(path); at != std::string::npos; at = log.find(path, at + 1)) {
    const std::size_t end = at + path.size();
    if (end == log.size() || std::string_view("\n\r\"'").find(log[end]) != std::string_view::npos) return true;
    if (log[end] == '.' && (end + 1 == log.size() || std::string_view(" \n\r").find(log[end + 1]) != std::string_view::npos)) {
      return true;
    }
  }
  return false;
}

// By "path=<full path>" or the full path, of the file or of a folder above it.
bool FileNamed(const std::string& log, const std::string& path) {
  for (fs::path at = fs::path(path); !at.empty(); at = at.parent_path()) {
    if (NamesPath(log, (winhost::HostRoot() / at).string())) return true;
  }
  return false;
}

json ValuesOf(const json& key) {
  if (!key.is_object()) return json::object();
  return key.contains("values") && key["values"].is_object() ? key["values"] : key;
}

// A key is named by its path; a key both machines have, also by the name of a value that differs.
bool KeyNamed(const std::string& log, const std::string& key, const json& before, const json& after) {
  if (Names(log, key)) return true;
  if (before.is_null() || after.is_null()) return false;
  const json old_values = ValuesOf(before), new_values = ValuesOf(after);
  json names = old_values;
  names.update(new_values);
  for (const auto& [name, unused] : names.items()) {
    if (old_values.value(name, json()) != new_values.value(name, json()) && Names(log, "name=" + name)) return true;
  }
  return false;
}

}  // namespace

json ConvergingMachine() {
  json machine = ComparableMachine();
  for (const char* file : {"settings/drivers-backup.sqlite", "settings/current-partner-params"}) {
    machine["files"].erase("ProgramData/Quenmark/Gearwise/" + std::string(file));
  }
  // Each services stand-in makes a CA of its own.
  machine["files"].erase("network/trusted-ca.pem");
  return machine;
}

std::vector<std::string> UnnamedDifferences(const json& reference, const json& machine, const std::string& log) {
  std::vector<std::string> unnamed;
  const json diff = winhost::testing::DiffDumps(reference, machine);
  for (const auto& [section, changes] : diff.items()) {
    if (section == "registry") {
      for (const auto& [view, view_changes] : changes.items()) {
        const json before = reference.value("registry", json::object()).value(view, json::object());
        const json after = machine.value("registry", json::object()).value(view, json::object());
        for (const auto& [change, keys] : view_changes.items()) {
          for (const auto& [key, unused] : keys.items()) {
            if (!KeyNamed(log, key, before.value(key, json()), after.value(key, json()))) {
              unnamed.push_back(section + " " + change + " " + view + " " + key);
            }
          }
        }
      }
      continue;
    }
    if (!changes.contains("added") && !changes.contains("removed") && !changes.contains("changed")) {
      unnamed.push_back(section);
      continue;
    }
    for (const auto& [change, entries] : changes.items()) {
      for (const auto& [item, entry] : entries.items()) {
        const bool named = section == "files" ? FileNamed(log, item) : Names(log, item);
        if (!named) unnamed.push_back(section + " " + change + " " + item);
      }
    }
  }
  return unnamed;
}

}  // namespace Scenarios
