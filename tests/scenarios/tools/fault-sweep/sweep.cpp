#include "sweep.h"

#include <unistd.h>

#include <cstdio>
#include <map>
#include <stdexcept>
#include <utility>

#include "judgement.h"
#include "read-calls.h"
#include "results.h"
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

winhost::testing::ProgramRunResult PlainRun(const SweepRun& run) {
  winhost::testing::ProgramRunOptions options;
  options.environment = {{"BREVION_LOG_LEVEL", "debug"}};
  options.dump = false;
  options.timeout_seconds = 300;
  return Scenarios::RunSetup(run.arguments, options);
}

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

std::string PointId(const std::string& run, std::size_t index) {
  char number[16];
  std::snprintf(number, sizeof number, "%04zu", index);
  return run + "-" + number;
}

// The read calls of the record, each with the number of calls of its operation on its target
// before it (a rule's skip counts every matching call, reads and writes alike).
json Points(const SweepRun& run, const std::vector<winhost::RecordedCall>& calls) {
  json points = json::array();
  std::map<std::pair<std::string, std::string>, int> seen;
  for (const auto& call : calls) {
    const int before = seen[{call.operation, Folded(call.target)}]++;
    // The services stand-in answers from this process: its calls are not the run's.
    if (call.process_id == ::getpid()) continue;
    const auto code = ReadDenial(call);
    if (!code) continue;
    json point = {{"id", PointId(run.name, points.size())},
                  {"operation", call.operation},
                  {"target", RootFree(call.target)},
                  {"skip", before},
                  {"code", *code}};
    if (call.detail.access) point["access"] = *call.detail.access;
    if (call.detail.disposition) point["disposition"] = *call.detail.disposition;
    points.push_back(std::move(point));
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

RunOutcome Outcome(const SweepRun& run, const winhost::testing::ProgramRunResult& result) {
  winhost::RunPendingRebootOperations();
  return {result.timed_out ? -2 : result.exit_code, result.log, Scenarios::ConvergingMachine(),
          MissingPersonsData(run)};
}

json FindPoint(const json& record, const std::string& point_id) {
  for (const auto& point : record["points"]) {
    if (point["id"] == point_id) return point;
  }
  throw std::runtime_error("no point " + point_id);
}

}  // namespace

void RecordRun(const SweepRun& run, MakerServices::Server& server, const fs::path& results) {
  winhost::testing::ScopedHostRoot root;
  server.RegisterWithHost();
  run.seed();
  winhost::ClearRecordedCalls();
  winhost::InjectFault({.operation = "*", .record = true});
  const auto first = PlainRun(run);
  winhost::ClearFaults();
  const auto calls = winhost::RecordedCalls();
  const RunOutcome once = Outcome(run, first);
  const RunOutcome twice = Outcome(run, PlainRun(run));
  const fs::path folder = RunFolder(results, run.name);
  WriteWhole(folder / "undisturbed.log", first.log);
  WriteWhole(folder / "calls.tsv", CallList(calls));
  WriteWhole(folder / "undisturbed-next.log", twice.log);
  if (once.exit_code != 0 || !once.missing.empty()) {
    throw std::runtime_error(run.name + ": the run without a fault exits " + std::to_string(once.exit_code) +
                             (once.missing.empty() ? "" : " and loses " + once.missing.front()) + ", see " +
                             (folder / "undisturbed.log").string());
  }
  const json record = {{"run", run.name},
                       {"calls", calls.size()},
                       {"points", Points(run, calls)},
                       {"once", once.machine},
                       {"twice", twice.machine}};
  WriteWhole(RecordFile(results, run.name), record.dump(1));
}

void JudgePoint(const std::string& point_id, MakerServices::Server& server, const fs::path& results) {
  const SweepRun* run = FindRun(RunOfPoint(point_id));
  if (!run) throw std::runtime_error("no run for " + point_id);
  const json record = ReadJson(RecordFile(results, run->name));
  const json point = FindPoint(record, point_id);

  winhost::testing::ScopedHostRoot root;
  server.RegisterWithHost();
  run->seed();
  winhost::InjectFault({.operation = point["operation"],
                        .target = Rooted(point["target"]),
                        .code = point["code"].get<std::int64_t>(),
                        .times = 1,
                        .skip = point["skip"].get<int>()});
  const auto faulted_run = PlainRun(*run);
  const bool met = winhost::ListFaults().empty();
  winhost::ClearFaults();
  const RunOutcome faulted = Outcome(*run, faulted_run);
  const RunOutcome next = Outcome(*run, PlainRun(*run));
  const Verdict verdict = Judge({record["once"], record["twice"]}, faulted, next);

  const fs::path folder = PointFolder(results, point_id);
  WriteWhole(folder / "faulted.log", faulted.log);
  WriteWhole(folder / "next.log", next.log);
  json diff = verdict.differences;
  diff["faulted machine"] = winhost::testing::DiffDumps(record["once"], faulted.machine);
  diff["next machine"] = winhost::testing::DiffDumps(record["once"], next.machine);
  WriteWhole(folder / "diff.json", diff.dump(1));
  const json written = {{"point", point},   {"verdict", KindName(verdict.kind)}, {"reason", verdict.reason},
                        {"fault met", met}, {"faulted exit", faulted.exit_code}, {"next exit", next.exit_code}};
  WriteWhole(VerdictFile(results, point_id), written.dump(1));
}

}  // namespace FaultSweep
