/*
 * Judges a machine a faulted run left against a reference. Differences flattens DiffDumps into one
 * item per file, key, service or other entry. LeftLines picks out the log messages above debug
 * level that say something was left. SaysLeft matches an item against those lines by exact name,
 * and Unnamed combines them to return the differences no line accounts for. ConvergingMachine
 * narrows ComparableMachine further, for runs on separate roots.
 */
#include "scenarios/faulted-runs.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string_view>

#include "scenarios/comparable-machine.h"
#include "winhost/host-root.h"
#include "winhost/testing/run-program.h"

namespace Scenarios {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The record's path relative to the host root, as a dump names it.
constexpr const char* kRecord = "ProgramData/Quenmark/Gearwise/app-info";

// The text names `name` itself, not a longer name that begins with it: what follows is the end, a
// quote, a list's comma or bracket, or the ". " before the line's next field.
bool NamesExactly(const std::string& text, const std::string& name) {
  // Every occurrence is tried, so "C:/a/app" in "C:/a/app.exe and C:/a/app." passes at the second
  // one, since the first is followed by ".e".
  for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
    const std::size_t end = at + name.size();
    if (end == text.size() || std::string_view("\n\r\"',]").find(text[end]) != std::string_view::npos) return true;
    if (text[end] == '.' &&
        (end + 1 == text.size() || std::string_view(" \n\r").find(text[end + 1]) != std::string_view::npos)) {
      return true;
    }
  }
  return false;
}

bool AnyNames(const std::vector<std::string>& lines, const std::string& name) {
  return std::any_of(lines.begin(), lines.end(), [&](const auto& line) { return NamesExactly(line, name); });
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// "left" as a word ("left as it is", not "leftovers"), "kept", "not removed", "not deleted"; never
// where it is denied ("not left for the restart", "nothing kept").
bool SaysSomethingLeft(const std::string& message) {
  static const std::regex denied(R"(\b(not|never|nothing)( (is|was|be|been))? (left|kept)\b)", std::regex::icase);
  static const std::regex left(R"(\bleft\b|\bkept\b|not (all )?removed|not deleted)", std::regex::icase);
  // Denials are cut out before the search, so "nothing kept, the old folder left as it is" still
  // counts through "left", while "not left for the restart" alone does not.
  return std::regex_search(std::regex_replace(message, denied, ""), left);
}

// The notes with which a run leaves its unfinished work to the next one.
bool PlanNote(const std::string& path) {
  for (const char* note : {"old-versions", "msi-based-gw-unfinished", "msi-based-gw-copied"}) {
    if (path == "ProgramData/Quenmark/Gearwise/settings/" + std::string(note)) return true;
  }
  return false;
}

bool FileSaysLeft(const std::vector<std::string>& left, const std::string& path) {
  // Tries the item's own full path, then each folder above it up to the first component under the
  // root: for "ProgramData/a/b" it tries <root>/ProgramData/a/b, <root>/ProgramData/a and
  // <root>/ProgramData.
  for (fs::path at = fs::path(path); !at.empty(); at = at.parent_path()) {
    if (AnyNames(left, (winhost::HostRoot() / at).string())) return true;
  }
  return false;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // A CRLF log line loses its carriage return, so a name at its end still ends the line exactly.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

// With no item, as for a difference covering a whole section, the text ends at the change:
// "<section> changed".
std::string Difference::Text() const { return section + " " + change + (item.empty() ? "" : " " + item); }

json ConvergingMachine() { return ConvergingMachine(winhost::testing::DumpHostRoot()); }

json ConvergingMachine(const json& dump) {
  json machine = ComparableMachine(dump);
  for (const char* file : {"settings/drivers-backup.sqlite", "settings/current-partner-params", "settings/desktop",
                           "settings/desktop.new"}) {
    machine["files"].erase("ProgramData/Quenmark/Gearwise/" + std::string(file));
  }
  // Each services stand-in makes a CA of its own.
  machine["files"].erase("network/trusted-ca.pem");
  // The record's text differs from run to run; whether it is there does not.
  std::error_code error;
  // Presence is checked on the current host root, and the file's content is replaced by a fixed
  // marker.
  if (fs::exists(winhost::HostRoot() / kRecord, error)) machine["files"][kRecord] = {{"record", true}};
  return machine;
}

std::vector<Difference> Differences(const json& reference, const json& machine) {
  std::vector<Difference> items;
  const json diff = winhost::testing::DiffDumps(reference, machine);
  // Adds one Difference per entry of each change kind, with the prefix before its name; before and
  // after come from the item's own entry when the section is an object, and are null otherwise.
  const auto add = [&](const std::string& section, const json& changes, const json& before, const json& after,
                       const std::string& prefix) {
    for (const auto& [change, entries] : changes.items()) {
      for (const auto& [item, unused] : entries.items()) {
        items.push_back({section, change, prefix + item, before.is_object() ? before.value(item, json()) : json(),
                         after.is_object() ? after.value(item, json()) : json()});
      }
    }
  };
  for (const auto& [section, changes] : diff.items()) {
    const json before = reference.value(section, json());
    const json after = machine.value(section, json());
    if (section == "registry") {
      for (const auto& [view, view_changes] : changes.items()) {
        // Registry changes are nested by view, so each key's item becomes "<view> <key>", for
        // example "64-bit view HKLM\SOFTWARE\X".
        add(section, view_changes, before.value(view, json()), after.value(view, json()), view + " ");
      }
    } else if (changes.contains("added") || changes.contains("removed") || changes.contains("changed")) {
      add(section, changes, before, after, "");
    } else {
      // A section whose changes carry no change kinds is reported once, as a whole, with an empty
      // item.
      items.push_back({section, "changed", "", before, after});
    }
  }
  return items;
}

std::vector<std::string> MachineDifferences(const json& reference, const json& machine) {
  std::vector<std::string> texts;
  for (const auto& difference : Differences(reference, machine)) texts.push_back(difference.Text());
  return texts;
}

std::vector<std::string> MessagesAboveDebug(const std::string& log) {
  // "[date time ms] [level] [thread] [file:line][function]: message"
  static const std::regex header(R"(^\[[^\]]*\] \[([a-z]+)\] \[[^\]]*\] \[[^\]]*\]\[[^\]]*\]: (.*)$)");
  std::vector<std::string> messages;
  bool current = false;
  for (const auto& line : Lines(log)) {
    std::smatch parts;
    if (std::regex_match(line, parts, header)) {
      // A header line decides whether the unheaded lines after it belong to a kept message; lines
      // before the first header, and those after a trace or debug header, are dropped.
      current = parts[1] != "trace" && parts[1] != "debug";
      if (current) messages.push_back(parts[2]);
    } else if (current) {
      // current is only true once a message has been pushed, so back() exists.
      messages.back() += "\n" + line;
    }
  }
  return messages;
}

std::vector<std::string> LeftLines(const std::string& log) {
  std::vector<std::string> left;
  for (auto& message : MessagesAboveDebug(log)) {
    // Messages are kept whole, continuation lines included, so a name on a following line still
    // counts.
    if (SaysSomethingLeft(message)) left.push_back(std::move(message));
  }
  return left;
}

bool SaysLeft(const std::vector<std::string>& left, const Difference& difference) {
  // A link is a file of its folder.
  if (difference.section == "files" || difference.section == "links") return FileSaysLeft(left, difference.item);
  if (difference.section == "registry") {
    // Keys in any case, as the product names them: "HKLM\Software\WOW6432Node\..." for the 32-bit
    // view, "HKCR\..." for the machine's classes, "HKCU\..." for the person's hive.
    std::vector<std::string> lowered;
    for (const auto& line : left) lowered.push_back(Lower(line));
    // "<view> <key>": the view is "64-bit view", "32-bit view" or "users".
    const std::string view = difference.item.substr(0, difference.item.find(" HK"));
    const std::string key = Lower(difference.item.substr(view.size() + 1));
    std::vector<std::string> names = {key};
    const auto replaced_start = [&](const std::string& from, const std::string& to) {
      if (key.rfind(from, 0) == 0) names.push_back(to + key.substr(from.size()));
    };
    replaced_start("hklm\\software\\classes\\", "hkcr\\");
    // In the 32-bit view, "hklm\software\x" is also sought as "hklm\software\wow6432node\x".
    if (view == "32-bit view") replaced_start("hklm\\software\\", "hklm\\software\\wow6432node\\");
    if (key.rfind("hku\\", 0) == 0) {
      // The SID ends at the first backslash after "hku\", so the users key above is also sought as
      // "hkcu\software\x".
      const auto sid_end = key.find('\\', 4);
      if (sid_end != std::string::npos) names.push_back("hkcu" + key.substr(sid_end));
    }
    return std::any_of(names.begin(), names.end(), [&](const std::string& name) { return AnyNames(lowered, name); });
  }
  // Services, tasks, products and other sections match by item name as written; a whole-section
  // difference has no item and is never named.
  return !difference.item.empty() && AnyNames(left, difference.item);
}

std::vector<Difference> Unnamed(const json& reference, const json& machine, const std::string& log,
                                const std::string& lasting) {
  std::vector<std::string> left = LeftLines(log);
  // Blank lines of lasting are skipped; each other line counts as a left line as it stands, with
  // no level or wording test.
  for (auto& line : Lines(lasting)) {
    if (!line.empty()) left.push_back(std::move(line));
  }
  const auto differences = Differences(reference, machine);
  std::vector<std::string> named_files;
  for (const auto& d : differences) {
    // Named files exclude removals and the plan notes themselves, so a note cannot vouch for
    // itself or for another note.
    if (d.section == "files" && d.change != "removed" && !PlanNote(d.item) && FileSaysLeft(left, d.item)) named_files.push_back(d.item);
  }
  // A folder stays for a file named in it.
  const auto holds_named = [&](const Difference& d) {
    // Only a difference whose after state marks a folder qualifies, and only through a named file
    // below it: "a/b" holds "a/b/c" but not "a/bc".
    return d.section == "files" && d.after.is_object() && d.after.value("folder", false) &&
           std::any_of(named_files.begin(), named_files.end(),
                       [&](const std::string& file) { return file.rfind(d.item + "/", 0) == 0; });
  };
  const bool later_run = std::any_of(left.begin(), left.end(), [](const std::string& line) {
    return line.find("kept for a later run") != std::string::npos;
  });
  std::vector<Difference> unnamed;
  for (const auto& d : differences) {
    // What the run took away is never "left".
    const bool note = d.section == "files" && PlanNote(d.item);
    // A plan note counts as named when any other file at all is named or some line says "kept for
    // a later run"; every other item needs a line of its own or a named file inside it.
    const bool named = d.change != "removed" &&
                       (note ? (!named_files.empty() || later_run) : SaysLeft(left, d) || holds_named(d));
    if (!named) unnamed.push_back(d);
  }
  return unnamed;
}

std::vector<std::string> UnnamedDifferences(const json& reference, const json& machine, const std::string& log,
                                            const std::string& lasting) {
  std::vector<std::string> texts;
  for (const auto& difference : Unnamed(reference, machine, log, lasting)) texts.push_back(difference.Text());
  return texts;
}

}  // namespace Scenarios
