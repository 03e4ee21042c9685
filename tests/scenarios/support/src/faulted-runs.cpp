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

// The log names `path` itself, not a longer name that begins with it: what follows is the end of a
// line, a quote, or the ". " before the line's next field.
bool NamesPath(const std::string& log, const std::string& path) {
  for (auto at = log.find(path); at != std::string::npos; at = log.find(path, at + 1)) {
    const std::size_t end = at + path.size();
    if (end == log.size() || std::string_view("\n\r\"'").find(log[end]) != std::string_view::npos) return true;
    if (log[end] == '.' &&
        (end + 1 == log.size() || std::string_view(" \n\r").find(log[end + 1]) != std::string_view::npos)) {
      return true;
    }
  }
  return false;
}

// By its full path, of itself, of a folder above it or of something in it.
bool FileNamed(const std::string& log, const std::string& path) {
  const std::string full = (winhost::HostRoot() / path).string();
  if (log.find(full + "/") != std::string::npos) return true;
  for (fs::path at = fs::path(path); !at.empty(); at = at.parent_path()) {
    if (NamesPath(log, (winhost::HostRoot() / at).string())) return true;
  }
  return false;
}

// The notes with which a run leaves its unfinished work to the next one.
bool PlanNote(const std::string& path) {
  for (const char* note : {"old-versions", "msi-based-gw-unfinished", "msi-based-gw-copied"}) {
    if (path == "ProgramData/Quenmark/Gearwise/settings/" + std::string(note)) return true;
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

std::vector<std::string> MachineDifferences(const json& reference, const json& machine) {
  std::vector<std::string> items;
  const json diff = winhost::testing::DiffDumps(reference, machine);
  for (const auto& [section, changes] : diff.items()) {
    if (section == "registry") {
      for (const auto& [view, view_changes] : changes.items()) {
        for (const auto& [change, keys] : view_changes.items()) {
          for (const auto& [key, unused] : keys.items())
            items.push_back(section + " " + change + " " + view + " " + key);
        }
      }
    } else if (changes.contains("added") || changes.contains("removed") || changes.contains("changed")) {
      for (const auto& [change, entries] : changes.items()) {
        for (const auto& [item, unused] : entries.items()) items.push_back(section + " " + change + " " + item);
      }
    } else {
      items.push_back(section + " changed");
    }
  }
  return items;
}

std::vector<std::string> UnnamedDifferences(const json& reference, const json& machine, const std::string& log) {
  const json files = winhost::testing::DiffDumps(reference, machine).value("files", json::object());
  std::vector<std::string> unnamed, notes;
  bool any_named = false;
  for (const auto& [change, entries] : files.items()) {
    for (const auto& [path, unused] : entries.items()) {
      const std::string item = "files " + change + " " + path;
      if (PlanNote(path)) {
        notes.push_back(item);
      } else if (FileNamed(log, path)) {
        any_named = true;
      } else {
        unnamed.push_back(item);
      }
    }
  }
  // A note is named by what it keeps: the files the log names, or a removal left "for a later run".
  if (!any_named && log.find("kept for a later run") == std::string::npos) {
    unnamed.insert(unnamed.end(), notes.begin(), notes.end());
  }
  return unnamed;
}

}  // namespace Scenarios
