#include "judgement.h"

#include <algorithm>
#include <cctype>
#include <regex>

#include "running-programs.h"
#include "winhost/host-root.h"

namespace FaultSweep {
namespace {

using nlohmann::json;
using Scenarios::Difference;

constexpr const char* kRecord = "ProgramData/Quenmark/Gearwise/app-info";
constexpr const char* kUninstallEntries = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// Lines with which a run that has nothing to do ends with 1.
constexpr const char* kNothingToDo[] = {"latest version", "app not installed"};

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The words with which the log names this item when its write fails; null for any other item.
// A link is named by its place: the desktop's, the Start menu's, the install folder's.
const char* SkipLine(const Difference& d) {
  if (d.section == "links" || EndsWith(d.item, ".lnk")) {
    const std::string place = Lower(d.item);
    if (place.find("/desktop/") != std::string::npos) return "desktop shortcut";
    if (place.find("start menu") != std::string::npos) return "start menu";
    return "install dir app shortcut";
  }
  if (d.section == "tasks") return d.item == "Quenmark Gearwise" ? "failed to register task" : nullptr;
  if (d.section == "files") {
    if (EndsWith(d.item, "/settings/app-config.json")) return "app config";
    if (EndsWith(d.item, "/settings/current-partner-params")) return "partner params";
    if (EndsWith(d.item, "/migrated-user") || EndsWith(d.item, "/migrated-user-by-version")) return "migrated user";
    return nullptr;
  }
  if (d.section == "registry") {
    if (EndsWith(d.item, "\\quenmark-gearwise") || d.item.find("\\quenmark-gearwise\\") != std::string::npos) {
      return "uri scheme";
    }
    if (EndsWith(d.item, "UniqueUserId")) return "unique user id";
  }
  return nullptr;
}

// "failed to ...", "can't ...", "refused to ...": the message says something failed.
bool SaysFailed(const std::string& message) {
  static const std::regex failed(R"(\b(failed|fails|can't|cannot|couldn't|could not|unable|refused)\b)",
                                 std::regex::icase);
  return std::regex_search(message, failed);
}

// The message names the path itself, not a longer path that begins with it.
bool NamesPath(const std::string& message, const std::string& path) {
  for (auto at = message.find(path); at != std::string::npos; at = message.find(path, at + 1)) {
    const std::size_t end = at + path.size();
    if (end == message.size() || std::string(" .,;\"'\r\n").find(message[end]) != std::string::npos) return true;
  }
  return false;
}

// The machine lacks the item, or (a key) some of its values, and has nothing else in its place.
bool Lacks(const Difference& d) {
  if (d.change == "removed") return true;
  if (d.change != "changed" || !d.before.is_object() || !d.after.is_object()) return false;
  for (const auto& [name, value] : d.after.items()) {
    if (!d.before.contains(name) || d.before[name] != value) return false;
  }
  return true;
}

std::vector<std::string> Texts(const std::vector<Difference>& items) {
  std::vector<std::string> texts;
  for (const auto& item : items) texts.push_back(item.Text());
  return texts;
}

std::string FirstOf(const std::vector<std::string>& items) {
  return items.front() + (items.size() > 1 ? " (+" + std::to_string(items.size() - 1) + " more)" : "");
}

std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  for (const auto& item : items) text += (text.empty() ? "" : "; ") + item;
  return text;
}

std::string ExitText(int exit_code) {
  return exit_code == RunOutcome::kHung ? "hangs and is killed" : "exit " + std::to_string(exit_code);
}

// A run that ends with 1 and says it had nothing to do, as the undisturbed next run did.
bool EndsAsUndisturbed(const Undisturbed& undisturbed, const RunOutcome& next) {
  if (next.exit_code == 0) return true;
  if (next.exit_code != undisturbed.next_exit) return false;
  return std::any_of(std::begin(kNothingToDo), std::end(kNothingToDo), [&](const char* line) {
    return undisturbed.next_log.find(line) != std::string::npos && next.log.find(line) != std::string::npos;
  });
}

// While the record stays and the setup program an entry would name stands, the person can start the
// uninstall again: an uninstall entry names it. (With the program gone too, no entry could name one:
// `--uninstall` of any setup program finds the record.)
bool RecordWithoutEntry(const json& machine) {
  if (!machine.contains("files") || !machine["files"].contains(kRecord)) return false;
  const auto files = machine["files"].items();
  const bool program_stands = std::any_of(files.begin(), files.end(), [](const auto& file) {
    return file.key().ends_with("/installer.exe") && !file.key().starts_with("Windows/");
  });
  if (!program_stands) return false;
  const json registry = machine.value("registry", json::object());
  for (const auto& [view, keys] : registry.items()) {
    for (const auto& [key, values] : keys.items()) {
      if (key.rfind(kUninstallEntries, 0) != 0 || !values.is_object() || !values.contains("UninstallString")) continue;
      if (values["UninstallString"].value("data", "").find("installer.exe") != std::string::npos) return false;
    }
  }
  return true;
}

Verdict Defect(std::string reason, json differences = json::object()) {
  return {Kind::Defect, std::move(reason), std::move(differences)};
}

}  // namespace

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::Sound: return "sound";
    case Kind::AsSpecified: return "as specified";
    case Kind::Defect: return "defect";
    case Kind::NotReached: return "not reached";
  }
  return "?";
}

bool SkippedWrite(const Difference& difference, const std::string& log) {
  const char* words = SkipLine(difference);
  if (!words || !Lacks(difference)) return false;
  const bool has_path = difference.section == "files" || difference.section == "links";
  const std::string path = has_path ? (winhost::HostRoot() / difference.item).string() : "";
  const auto messages = Scenarios::MessagesAboveDebug(log);
  return std::any_of(messages.begin(), messages.end(), [&](const std::string& message) {
    const std::string lower = Lower(message);
    const bool names = lower.find(words) != std::string::npos || (has_path && NamesPath(message, path));
    return names && SaysFailed(message);
  });
}

Verdict Judge(const Undisturbed& undisturbed, const RunOutcome& faulted, const RunOutcome& next, bool fired) {
  if (!fired) return {Kind::NotReached, "the fault never fired", json::object()};
  if (faulted.exit_code == RunOutcome::kHung) return Defect("the faulted run hangs and is killed");
  if (!faulted.missing.empty() || !next.missing.empty()) {
    return Defect("the person's data lost: " + Joined(faulted.missing.empty() ? next.missing : faulted.missing));
  }

  for (const auto& [outcome, after] : {std::pair{&faulted, "the faulted run"}, std::pair{&next, "the next run"}}) {
    if (RecordWithoutEntry(outcome->machine)) {
      return Defect(std::string("after ") + after + " the record stays with no uninstall entry naming the setup program");
    }
  }

  // The programs left running, the person's application above all: as after the undisturbed runs.
  auto programs = ProgramDifferences(undisturbed.once_programs, faulted.programs, faulted.log);
  const char* after = "the faulted run";
  if (programs.empty()) {
    programs = ProgramDifferences(undisturbed.twice_programs, next.programs, faulted.log + next.log);
    after = "the next run";
  }
  if (!programs.empty()) {
    return Defect(std::string("after ") + after + ": " + FirstOf(programs), {{"programs", programs}});
  }

  // The writes the faulted run skipped and said so: they may stay missing after the next run.
  std::vector<std::string> skipped;
  for (const auto& d : Scenarios::Differences(undisturbed.once, faulted.machine)) {
    if (SkippedWrite(d, faulted.log)) skipped.push_back(d.Text());
  }
  const auto excused = [&](const std::string& text) {
    return std::find(skipped.begin(), skipped.end(), text) != skipped.end();
  };
  json differences = {{"skipped writes", skipped}};

  if (faulted.exit_code == 0) {
    std::vector<std::string> unnamed;
    for (const auto& text : Texts(Scenarios::Unnamed(undisturbed.once, faulted.machine, faulted.log, faulted.lasting))) {
      if (!excused(text)) unnamed.push_back(text);
    }
    differences["faulted, unnamed"] = unnamed;
    if (!unnamed.empty()) return Defect("exits 0 leaving what no line says it left: " + FirstOf(unnamed), differences);
  }

  if (!EndsAsUndisturbed(undisturbed, next)) {
    return Defect("the next run " + ExitText(next.exit_code) + " (undisturbed: exit " +
                      std::to_string(undisturbed.next_exit) + ")",
                  differences);
  }
  auto left = Scenarios::MachineDifferences(undisturbed.once, next.machine);
  if (!left.empty()) {
    const auto left_twice = Scenarios::MachineDifferences(undisturbed.twice, next.machine);
    if (left_twice.size() < left.size()) left = left_twice;
  }
  differences["next run"] = left;
  std::vector<std::string> kept;
  std::copy_if(left.begin(), left.end(), std::back_inserter(kept), [&](const auto& text) { return !excused(text); });
  if (!kept.empty()) {
    return Defect("the next run (" + ExitText(next.exit_code) + ") leaves " + FirstOf(kept), differences);
  }
  if (!skipped.empty()) return {Kind::AsSpecified, "a skipped write: " + FirstOf(skipped), differences};
  return {Kind::Sound, "", differences};
}

}  // namespace FaultSweep
