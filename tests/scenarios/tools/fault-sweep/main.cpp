// Fails each read call of the product's silent runs once, in turn, on a fresh machine, and judges
// the run and a plain run after it (see the README, "Fault sweep").
//
//   fault-sweep [--results DIR] [--jobs N] [--run NAME] [--point ID]
//
// Each worker is a process of its own, with its host roots and its services stand-in. A point
// already judged in DIR is skipped; --point judges one point again. Ends with the line
// "fault points N, sound S, as specified A, defects D" over the runs chosen.
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "maker-services/maker-options.h"
#include "maker-services/server.h"
#include "results.h"
#include "sweep.h"

namespace {

namespace fs = std::filesystem;
using namespace FaultSweep;

struct Options {
  fs::path results = "fault-sweep-results";
  int jobs = 1;
  std::vector<const SweepRun*> runs;
  std::string point;
};

Options Parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (i + 1 >= argc) throw std::invalid_argument("a value must follow " + word);
    const std::string value = argv[++i];
    if (word == "--results") {
      options.results = value;
    } else if (word == "--jobs") {
      options.jobs = std::max(1, std::stoi(value));
    } else if (word == "--run") {
      const SweepRun* run = FindRun(value);
      if (!run) throw std::invalid_argument("no run named " + value);
      options.runs.push_back(run);
    } else if (word == "--point") {
      options.point = value;
    } else {
      throw std::invalid_argument("unknown option " + word);
    }
  }
  if (!options.point.empty()) {
    const SweepRun* run = FindRun(RunOfPoint(options.point));
    if (!run) throw std::invalid_argument("no run for point " + options.point);
    options.runs = {run};
  }
  if (options.runs.empty()) {
    for (const auto& run : SweepRuns()) options.runs.push_back(&run);
  }
  return options;
}

void Note(const fs::path& results, const std::string& line) {
  std::ofstream(results / "progress.log", std::ios::app) << line << std::endl;
}

// Runs `work(worker)` in `count` processes of their own (each makes its own services stand-in, so
// the parent starts no thread before it forks); true when all ended well.
bool InWorkers(int count, const std::function<void(int)>& work) {
  std::vector<pid_t> workers;
  for (int worker = 0; worker < count; ++worker) {
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("cannot start a worker");
    if (child == 0) {
      int status = 0;
      try {
        work(worker);
      } catch (const std::exception& error) {
        std::cerr << "fault-sweep: " << error.what() << std::endl;
        status = 1;
      }
      std::cout.flush();
      ::_exit(status);
    }
    workers.push_back(child);
  }
  bool all_well = true;
  for (const pid_t child : workers) {
    int status = 0;
    ::waitpid(child, &status, 0);
    all_well = all_well && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  return all_well;
}

std::vector<std::string> PointsOf(const Options& options) {
  std::vector<std::string> ids;
  for (const SweepRun* run : options.runs) {
    const fs::path record = RecordFile(options.results, run->name);
    if (!fs::exists(record)) continue;
    const nlohmann::json recorded = ReadJson(record);
    for (const auto& point : recorded["points"]) {
      const std::string id = point["id"];
      if (options.point.empty() || options.point == id) ids.push_back(id);
    }
  }
  return ids;
}

}  // namespace

int main(int argc, char** argv) try {
  const Options options = Parse(argc, argv);
  fs::create_directories(options.results);

  std::vector<const SweepRun*> unrecorded;
  for (const SweepRun* run : options.runs) {
    if (!fs::exists(RecordFile(options.results, run->name))) unrecorded.push_back(run);
  }
  const int recorders = std::min<int>(options.jobs, static_cast<int>(unrecorded.size()));
  InWorkers(recorders, [&](int worker) {
    MakerServices::Server server{MakerServices::MakerOptions()};
    for (std::size_t i = worker; i < unrecorded.size(); i += recorders) {
      RecordRun(*unrecorded[i], server, options.results);
      Note(options.results, unrecorded[i]->name + ": recorded");
    }
  });

  const std::vector<std::string> points = PointsOf(options);
  if (!options.point.empty()) fs::remove(VerdictFile(options.results, options.point));
  std::vector<std::string> pending;
  for (const auto& id : points) {
    if (!fs::exists(VerdictFile(options.results, id))) pending.push_back(id);
  }
  const int workers = std::min<int>(options.jobs, static_cast<int>(pending.size()));
  InWorkers(workers, [&](int worker) {
    MakerServices::Server server{MakerServices::MakerOptions()};
    for (std::size_t i = worker; i < pending.size(); i += workers) {
      try {
        JudgePoint(pending[i], server, options.results);
        const auto verdict = ReadJson(VerdictFile(options.results, pending[i]));
        Note(options.results,
             pending[i] + ": " + verdict["verdict"].get<std::string>() + " " + verdict["reason"].get<std::string>());
      } catch (const std::exception& error) {
        Note(options.results, pending[i] + ": not judged: " + error.what());
      }
    }
  });

  int sound = 0, as_specified = 0, defects = 0;
  for (const auto& id : points) {
    const fs::path file = VerdictFile(options.results, id);
    if (!fs::exists(file)) continue;
    const std::string verdict = ReadJson(file)["verdict"];
    sound += verdict == "sound";
    as_specified += verdict == "as specified";
    defects += verdict == "defect";
  }
  std::cout << "fault points " << points.size() << ", sound " << sound << ", as specified " << as_specified
            << ", defects " << defects << std::endl;
  return defects == 0 && sound + as_specified == static_cast<int>(points.size()) ? 0 : 1;
} catch (const std::exception& error) {
  std::cerr << "fault-sweep: " << error.what() << std::endl;
  return 2;
}
