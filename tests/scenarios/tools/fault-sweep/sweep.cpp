#include "sweep.h"

#include <fnmatch.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "judgement.h"
#include "read-calls.h"
#include "results.h"
#include "running-programs.h"
#include "scenarios/faulted-runs.h"
#include "scenarios/run-setup.h"
#include "winhost/faults.h"
#include "winhost/files.h"
#include "winhost/host-root.h"
#include "winhost/testing/run-program.h"
#include "winhost/testing/scoped-host-root.h"
#include "winhost/text.h"

namespace FaultSweep {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kRootMark = "<root>";
constexpr const char* kLeftForGood = "left-for-good.txt";
// Far above any run's time on a busy machine: a run still going then is taken for hung.
constexpr double kRunBound = 240;

volatile std::sig_atomic_t stop_requested = 0;

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); !from.empty() && at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Targets are kept without the root they were recorded on, as every point has a root of its own.
std::string RootFree(const std::string& target) { return Replaced(target, winhost::HostRoot().string(), kRootMark); }
std::string Rooted(const std::string& target) { return Replaced(target, kRootMark, winhost::HostRoot().string()); }

std::string Folded(const std::string& text) { return winhost::ToUtf8(winhost::FoldCase(winhost::FromUtf8(text))); }

// "update-0042": failed once; "update-0042L": failed for the whole run; "update-0042H": held for good.
std::string PointId(const std::string& run, std::size_t index, const char* kind) {
  char number[16];
  std::snprintf(number, sizeof number, "%04zu", index);
  return run + "-" + number + kind;
}

// A target as a pattern that matches the same item in every run, when the run names it its own
// way: the names it makes (its log's start time and process id, a new GUID in a temporary
// folder) become "*", the glob's own characters stand for themselves. None when the target holds
// no such name. A product code is the same in every run, and stays.
std::optional<std::string> TargetPattern(const std::string& target) {
  static const std::regex log_names(R"(\d{4}\.\d{2}\.\d{2}_\d{2}\.\d{2}\.\d{2}|pid=\d+)", std::regex::icase);
  static const std::regex temp_names(
      R"(\d{4}\.\d{2}\.\d{2}_\d{2}\.\d{2}\.\d{2}|pid=\d+|\{?[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\}?)",
      std::regex::icase);
  const bool temporary = Folded(target).find(Folded("/Windows/Temp/")) != std::string::npos;
  const std::regex& own_names = temporary ? temp_names : log_names;
  std::string pattern;
  std::size_t from = 0;
  const auto literal = [&](std::size_t end) {
    for (; from < end; ++from) {
      const char c = target[from];
      pattern += c == '*' || c == '?' || c == '[' ? std::string("[") + c + "]" : std::string(1, c);
    }
  };
  bool own = false;
  for (std::sregex_iterator it(target.begin(), target.end(), own_names), end; it != end; ++it) {
    literal(static_cast<std::size_t>(it->position()));
    pattern += Folded(it->str()).rfind(Folded("pid="), 0) == 0 ? "pid=*" : "*";
    from += it->str().size();
    own = true;
  }
  if (!own) return std::nullopt;
  literal(target.size());
  return pattern;
}

bool PatternMatches(const std::string& pattern, const std::string& text) {
  return ::fnmatch(pattern.c_str(), text.c_str(), FNM_NOESCAPE) == 0;
}

// The files of `folder` and below, by path.
std::set<fs::path> FilesIn(const fs::path& folder) {
  std::set<fs::path> files;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (it->is_regular_file(error)) files.insert(it->path());
  }
  return files;
}

std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// One run of the setup program, its log kept even where the run removes its log folder (an
// uninstall): each new log file gets a second name outside the root as soon as it appears. The
// run is killed when the sweep is stopped or at the bound.
struct PlainRunResult {
  int exit_code = -1;
  std::string log;
  std::string lasting;  // the left-for-good.txt lines written in the run
};

PlainRunResult PlainRun(const SweepRun& run) {
  const fs::path logs = Scenarios::SetupLogFolder();
  const fs::path kept = winhost::HostRoot().string() + "-kept-logs";
  fs::create_directories(kept);
  const std::unique_ptr<const fs::path, void (*)(const fs::path*)> removed(&kept, [](const fs::path* folder) {
    std::error_code ignored;
    fs::remove_all(*folder, ignored);
  });
  const auto root_before = FilesIn(winhost::HostRoot());
  std::set<fs::path> before = FilesIn(logs), linked;
  auto last_look = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  const auto keep_new_logs = [&] {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(logs, error)) {
      if (before.count(entry.path()) || linked.count(entry.path())) continue;
      fs::create_hard_link(entry.path(), kept / entry.path().filename(), error);
      if (!error) linked.insert(entry.path());
    }
  };

  winhost::testing::ProgramRunOptions options;
  options.environment = {{"BREVION_LOG_LEVEL", "debug"}};
  options.dump = false;
  options.timeout_seconds = kRunBound;
  options.log_folder = kept;  // nothing is written there but through the links
  options.kill_when = [&] {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_look >= std::chrono::milliseconds(5)) {
      last_look = now;
      keep_new_logs();
    }
    return stop_requested != 0;
  };
  const auto result = Scenarios::RunSetup(run.arguments, options);
  keep_new_logs();
  if (stop_requested) throw Stopped();

  PlainRunResult outcome;
  outcome.exit_code = result.timed_out ? RunOutcome::kHung : result.exit_code;
  for (const auto& file : FilesIn(kept)) outcome.log += FileText(file);
  // What a run that could not secure its log folder logs instead (in a temporary folder of its
  // own), and what it left for good.
  for (const auto& file : FilesIn(winhost::HostRoot())) {
    if (root_before.count(file) || file.parent_path() == logs) continue;
    if (file.filename() == kLeftForGood) {
      outcome.lasting += FileText(file);
    } else if (file.extension() == ".txt" && file.filename().string().find("pid=") != std::string::npos) {
      outcome.log += FileText(file);
    }
  }
  // No log of its own: the reason went where the default logger writes.
  if (outcome.log.empty()) outcome.log = result.output;
  return outcome;
}

// The read calls of the record, each failed once and for the whole run: its target as a pattern
// where the run names it its own way, with the number of calls its rule lets through before it
// (a rule's skip counts every call that matches it, reads and writes alike).
json Points(const SweepRun& run, const std::vector<winhost::RecordedCall>& calls) {
  json points = json::array();
  std::map<std::pair<std::string, std::string>, int> seen;
  std::map<std::string, std::vector<std::string>> targets_of;  // per operation, folded, in call order
  std::size_t index = 0;
  for (const auto& call : calls) {
    const std::string folded = Folded(RootFree(call.target));
    const auto pattern = TargetPattern(RootFree(call.target));
    const bool patterned = pattern.has_value();
    int before = seen[{call.operation, folded}];
    if (patterned) {
      before = 0;
      for (const auto& earlier : targets_of[call.operation]) before += PatternMatches(Folded(*pattern), earlier);
    }
    ++seen[{call.operation, folded}];
    targets_of[call.operation].push_back(folded);
    // The services stand-in answers from this process: its calls are not the run's.
    if (call.process_id == ::getpid()) continue;
    const auto code = ReadDenial(call);
    if (!code) continue;
    for (const bool lasting : {false, true}) {
      json point = {{"id", PointId(run.name, index, lasting ? "L" : "")},
                    {"operation", call.operation},
                    {"target", patterned ? *pattern : RootFree(call.target)},
                    {"pattern", patterned},
                    {"skip", before},
                    {"lasting", lasting},
                    {"code", *code}};
      if (call.detail.access) point["access"] = *call.detail.access;
      if (call.detail.disposition) point["disposition"] = *call.detail.disposition;
      points.push_back(std::move(point));
    }
    if (MayNeverAnswer(call)) {
      points.push_back({{"id", PointId(run.name, index, "H")},
                        {"operation", call.operation},
                        {"target", patterned ? *pattern : RootFree(call.target)},
                        {"pattern", patterned},
                        {"skip", before},
                        {"hold", true}});
    }
    ++index;
  }
  return points;
}

// Every call of the record, for reading: operation, target, access, disposition, process.
std::string CallList(const std::vector<winhost::RecordedCall>& calls) {
  std::string text;
  const auto flags = [](const std::optional<std::uint32_t>& value) { return value ? std::to_string(*value) : "-"; };
  for (const auto& call : calls) {
    text += call.operation + "\t" + RootFree(call.target) + "\t" + flags(call.detail.access) + "\t" +
            flags(call.detail.disposition) + "\t" + std::to_string(call.process_id) + "\n";
  }
  return text;
}

RunOutcome Outcome(const SweepRun& run, const PlainRunResult& result, const json& seeded) {
  winhost::RunPendingRebootOperations();
  const json dump = winhost::testing::DumpHostRoot();
  return {result.exit_code, result.log,     Scenarios::ConvergingMachine(dump), MissingPersonsData(run, seeded),
          result.lasting,   RunningPrograms(dump)};
}

// The point's rules: failed (or held) once at its call, and for a lasting point at every matching
// call after.
void InjectPoint(const json& point) {
  winhost::FaultRule rule{.operation = point["operation"],
                          .target = Rooted(point["target"]),
                          .code = point.value("code", std::int64_t{0}),
                          .times = 1,
                          .skip = point["skip"].get<int>(),
                          .hold = point.value("hold", false),
                          .pattern = point.value("pattern", false)};
  winhost::InjectFault(rule);
  if (point.value("lasting", false)) {
    rule.times = -1;
    rule.skip = 0;
    winhost::InjectFault(rule);
  }
}

// The point's call was failed: its rule that fires once is spent.
bool Fired() {
  for (const auto& rule : winhost::ListFaults()) {
    if (rule.times == 1) return false;
  }
  return true;
}

void WriteOutcome(const fs::path& folder, const std::string& name, const RunOutcome& outcome) {
  WriteWhole(folder / (name + ".log"), outcome.log);
  if (!outcome.lasting.empty()) WriteWhole(folder / (name + "-left-for-good.txt"), outcome.lasting);
}

}  // namespace

void StopSoon() { stop_requested = 1; }
bool StopRequested() { return stop_requested != 0; }

json FindPoint(const json& record, const std::string& point_id) {
  for (const auto& point : record["points"]) {
    if (point["id"] == point_id) return point;
  }
  return nullptr;
}

void RecordRun(const SweepRun& run, MakerServices::Server& server, const fs::path& results, const std::string& build) {
  winhost::testing::ScopedHostRoot root;
  server.RegisterWithHost();
  run.seed();
  const json seeded = PersonsData(run);
  const json seeded_programs = RunningPrograms(winhost::testing::DumpHostRoot());
  winhost::ClearRecordedCalls();
  winhost::InjectFault({.operation = "*", .record = true});
  const auto first = PlainRun(run);
  winhost::ClearFaults();
  const auto calls = winhost::RecordedCalls();
  const RunOutcome once = Outcome(run, first, seeded);
  const auto second = PlainRun(run);
  const RunOutcome twice = Outcome(run, second, seeded);
  const fs::path folder = RunFolder(results, run.name);
  WriteWhole(folder / "undisturbed.log", first.log);
  WriteWhole(folder / "calls.tsv", CallList(calls));
  WriteWhole(folder / "undisturbed-next.log", second.log);
  // What ran before it runs after it, as the same account: the person's application it closed is
  // started again as him. No line excuses it here.
  auto programs = ProgramDifferences(seeded_programs, once.programs, "");
  if (programs.empty()) programs = ProgramDifferences(seeded_programs, twice.programs, "");
  if (!programs.empty()) {
    throw std::runtime_error(run.name + ": the run without a fault leaves " + programs.front() + ", see " +
                             (folder / "undisturbed.log").string());
  }
  if (once.exit_code != 0 || !once.missing.empty() || !twice.missing.empty()) {
    const auto& missing = once.missing.empty() ? twice.missing : once.missing;
    throw std::runtime_error(run.name + ": the run without a fault " +
                             (once.exit_code == RunOutcome::kHung ? "hangs" : "exits " + std::to_string(once.exit_code)) +
                             (missing.empty() ? "" : " and loses " + missing.front()) + ", see " +
                             (folder / "undisturbed.log").string());
  }
  const json record = {{"run", run.name},       {"build", build},
                       {"calls", calls.size()}, {"points", Points(run, calls)},
                       {"once", once.machine},  {"twice", twice.machine},
                       {"next exit", twice.exit_code}, {"once programs", once.programs},
                       {"twice programs", twice.programs}};
  WriteWhole(RecordFile(results, run.name), record.dump(1));
}

std::string JudgePoint(const std::string& point_id, MakerServices::Server& server, const fs::path& results) {
  const SweepRun* run = FindRun(RunOfPoint(point_id));
  if (!run) throw std::runtime_error("no run for " + point_id);
  const json record = ReadJson(RecordFile(results, run->name));
  const json point = FindPoint(record, point_id);
  if (point.is_null()) throw std::runtime_error("no point " + point_id);
  const fs::path folder = PointFolder(results, point_id);

  winhost::testing::ScopedHostRoot root;
  server.RegisterWithHost();
  run->seed();
  const json seeded = PersonsData(*run);
  InjectPoint(point);
  const auto faulted_run = PlainRun(*run);
  const bool fired = Fired();
  winhost::ClearFaults();
  const RunOutcome faulted = Outcome(*run, faulted_run, seeded);
  const auto next_run = PlainRun(*run);
  const RunOutcome next = Outcome(*run, next_run, seeded);
  const Undisturbed undisturbed{record["once"],
                                record["twice"],
                                record.value("next exit", 0),
                                FileText(RunFolder(results, run->name) / "undisturbed-next.log"),
                                record.value("once programs", json::array()),
                                record.value("twice programs", json::array())};
  const Verdict verdict = Judge(undisturbed, faulted, next, fired);

  WriteOutcome(folder, "faulted", faulted);
  WriteOutcome(folder, "next", next);
  json diff = verdict.differences;
  diff["faulted machine"] = winhost::testing::DiffDumps(record["once"], faulted.machine);
  diff["next machine"] = winhost::testing::DiffDumps(record["once"], next.machine);
  WriteWhole(folder / "diff.json", diff.dump(1));
  const json written = {{"point", point},           {"verdict", KindName(verdict.kind)},
                        {"reason", verdict.reason}, {"fault fired", fired},
                        {"faulted exit", faulted.exit_code}, {"next exit", next.exit_code},
                        {"faulted programs", faulted.programs}, {"next programs", next.programs}};
  WriteWhole(VerdictFile(results, point_id), written.dump(1));
  return std::string(KindName(verdict.kind)) + (verdict.reason.empty() ? "" : " " + verdict.reason);
}

}  // namespace FaultSweep
