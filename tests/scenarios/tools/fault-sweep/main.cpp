// Fails each read call of the product's silent runs in turn, once and for the whole run, on a
// fresh machine, and judges the run and a plain run after it (see the README, "Fault sweep").
//
//   fault-sweep [--results DIR] [--jobs N] [--run NAME]... [--point ID] [--help]
//
// Each worker is a process of its own, with its host roots and its services stand-in. A point
// already judged in DIR by this build is skipped; --point judges one point again. Ends with the
// line "fault points N, sound S, as specified A, defects D, not reached R" over the runs chosen.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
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
#include "scenarios/run-setup.h"
#include "sweep.h"

namespace {

namespace fs = std::filesystem;
using namespace FaultSweep;

// Exit codes of main: 1 when at least one point is a defect; 2 when something could not be judged
// (a bad option, a run not recorded, a point that is unknown or has no verdict); 130 when a stop
// signal arrived.
constexpr int kExitDefects = 1;
constexpr int kExitNotJudged = 2;
constexpr int kExitStopped = 130;

struct Options {
  fs::path results = "fault-sweep-results";
  int jobs = 1;
  // These point into SweepRuns(). --run fills the list, --point replaces it with the point's run,
  // and an empty list afterwards means every run.
  std::vector<const SweepRun*> runs;
  std::string point;
  bool help = false;
};

std::string RunNames() {
  std::string names;
  for (const auto& run : SweepRuns()) names += (names.empty() ? "" : ", ") + run.name;
  return names;
}

std::string Usage() {
  return "usage: fault-sweep [--results DIR] [--jobs N] [--run NAME]... [--point ID] [--help]\n"
         "  --results DIR  where records and verdicts are kept (default fault-sweep-results); a point\n"
         "                 judged there by this build is not judged again\n"
         "  --jobs N       workers, each a process with host roots and a services stand-in of its own\n"
         "  --run NAME     sweep this run only (may be given again); the runs: " +
         RunNames() +
         "\n"
         "  --point ID     judge this point again (\"update-0042\" once, \"update-0042L\" for the whole run,\n"
         "                 \"update-app-open-0421H\" held for good)\n"
         "Ends with \"fault points N, sound S, as specified A, defects D, not reached R\"; exit 0 without\n"
         "a defect, 1 with one, 2 when something could not be judged (a run not recorded, a point\n"
         "unknown or not judged), 130 when stopped.\n";
}

// Every option except --help takes the next word as its value; --help returns at once, so words
// after it are not read. A --jobs value below 1 becomes 1, and a value that is not a number makes
// std::stoi throw invalid_argument, which main reports with the usage.
Options Parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--help" || word == "-h") {
      options.help = true;
      return options;
    }
    if (i + 1 >= argc) throw std::invalid_argument("a value must follow " + word);
    const std::string value = argv[++i];
    if (word == "--results") {
      options.results = value;
    } else if (word == "--jobs") {
      options.jobs = std::max(1, std::stoi(value));
    } else if (word == "--run") {
      const SweepRun* run = FindRun(value);
      if (!run) throw std::invalid_argument("no run named " + value + "; the runs: " + RunNames());
      options.runs.push_back(run);
    } else if (word == "--point") {
      options.point = value;
    } else {
      throw std::invalid_argument("unknown option " + word);
    }
  }
  // With --point, only that point's run is swept, whatever --run said: "update-app-open-0421H"
  // gives the run "update-app-open" through RunOfPoint.
  if (!options.point.empty()) {
    const SweepRun* run = FindRun(RunOfPoint(options.point));
    if (!run) throw std::invalid_argument("no run for point " + options.point + "; the runs: " + RunNames());
    options.runs = {run};
  }
  if (options.runs.empty()) {
    for (const auto& run : SweepRuns()) options.runs.push_back(&run);
  }
  return options;
}

// The build the verdicts come from: the setup program's and the sweep's own files.
std::string BuildStamp() {
  std::string stamp;
  // The stamp takes the name, size and modification time to the nanosecond of each of the two
  // files. Rebuilding either file changes the stamp, and main then drops that run's record and
  // verdicts. A failed stat throws.
  for (const fs::path& file : {Scenarios::SetupExecutable(), fs::read_symlink("/proc/self/exe")}) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) throw std::runtime_error("cannot read " + file.string());
    stamp += file.filename().string() + ":" + std::to_string(status.st_size) + ":" +
             std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec) + " ";
  }
  return stamp;
}

void Note(const fs::path& results, const std::string& line) {
  // The file is opened again for each line in append mode, so lines from several worker processes
  // go into one progress.log.
  std::ofstream(results / "progress.log", std::ios::app) << line << std::endl;
  std::cout << line << std::endl;
}

// This flag is set only by OnStop and read by main and by the wait loop in InWorkers.
volatile std::sig_atomic_t stopping = 0;

void OnStop(int) {
  // Workers inherit this handler through fork, so the SIGTERM that the parent forwards also
  // reaches StopSoon inside each worker.
  stopping = 1;
  StopSoon();
}

void HandleStops() {
  struct sigaction action {};
  action.sa_handler = OnStop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: the parent's wait returns to forward the stop
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

// Runs `work(worker)` in `count` processes of their own (each makes its own services stand-in, so
// the parent starts no thread before it forks). A stop (Ctrl-C, SIGTERM) reaches each worker,
// which kills its run and removes its roots. True when all ended well.
bool InWorkers(int count, const std::function<void(int)>& work) {
  std::vector<pid_t> workers;
  for (int worker = 0; worker < count; ++worker) {
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("cannot start a worker");
    // In the child, Stopped becomes exit 130 and any other exception becomes 1 with its message.
    // _exit leaves without running exit handlers or the destructors of statics copied from the
    // parent, so cout is flushed by hand first.
    if (child == 0) {
      int status = 0;
      try {
        work(worker);
      } catch (const Stopped&) {
        status = kExitStopped;
      } catch (const std::exception& error) {
        std::cerr << "fault-sweep: " << error.what() << std::endl;
        status = 1;
      }
      std::cout.flush();
      ::_exit(status);
    }
    workers.push_back(child);
  }
  bool all_well = true, forwarded = false;
  // Workers are waited for in order. A signal interrupts waitpid with EINTR; if that signal was a
  // stop, SIGTERM is sent once to every worker and the wait goes on.
  for (const pid_t child : workers) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
      if (errno != EINTR) break;
      if (stopping && !forwarded) {
        for (const pid_t other : workers) ::kill(other, SIGTERM);
        forwarded = true;
      }
    }
    // A worker counts as well only if it exited normally with status 0; a worker killed by a
    // signal or ending with 1 or 130 makes the result false.
    all_well = all_well && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  return all_well;
}

}  // namespace

int main(int argc, char** argv) try {
  const Options options = Parse(argc, argv);
  if (options.help) {
    std::cout << Usage();
    return 0;
  }
  HandleStops();
  fs::create_directories(options.results);
  const std::string build = BuildStamp();

  std::vector<const SweepRun*> unrecorded;
  for (const SweepRun* run : options.runs) {
    const fs::path record = RecordFile(options.results, run->name);
    // A record left by a different build stamp is removed together with its whole run folder,
    // points and verdicts included, so the run is recorded again below.
    if (fs::exists(record) && ReadJson(record).value("build", "") != build) {
      Note(options.results, run->name + ": recorded by another build, judged again");
      fs::remove_all(RunFolder(options.results, run->name));
    }
    if (!fs::exists(record)) unrecorded.push_back(run);
  }
  // There are never more workers than unrecorded runs, and there are none when every run is
  // recorded. Worker w takes runs w, w+recorders and so on: with 3 runs and 2 jobs, worker 0
  // records runs 0 and 2, and worker 1 records run 1.
  const int recorders = std::min<int>(options.jobs, static_cast<int>(unrecorded.size()));
  InWorkers(recorders, [&](int worker) {
    MakerServices::Server server{MakerServices::MakerOptions()};
    for (std::size_t i = worker; i < unrecorded.size(); i += recorders) {
      std::cout << unrecorded[i]->name << ": recording" << std::endl;
      RecordRun(*unrecorded[i], server, options.results, build);
      Note(options.results, unrecorded[i]->name + ": recorded");
    }
  });
  // After a stop, no point is judged and no counts are printed.
  if (stopping) return kExitStopped;
  std::vector<std::string> points;
  for (const SweepRun* run : options.runs) {
    const fs::path record = RecordFile(options.results, run->name);
    // A record that is still missing here means its recording worker failed; the message names the
    // run folder so its files can be looked at.
    if (!fs::exists(record)) {
      std::cerr << "fault-sweep: " << run->name << " could not be recorded; see "
                << RunFolder(options.results, run->name).string() << std::endl;
      return kExitNotJudged;
    }
    const nlohmann::json recorded = ReadJson(record);
    // An unknown --point ends the sweep and reports how many points the run has and its first and
    // last ids.
    if (!options.point.empty() && FindPoint(recorded, options.point).is_null()) {
      std::cerr << "fault-sweep: no point " << options.point << "; " << run->name << " has "
                << recorded["points"].size() << " points, " << recorded["points"].front()["id"].get<std::string>()
                << " to " << recorded["points"].back()["id"].get<std::string>() << std::endl;
      return kExitNotJudged;
    }
    for (const auto& point : recorded["points"]) {
      const std::string id = point["id"];
      if (options.point.empty() || options.point == id) points.push_back(id);
    }
  }

  // Removing the old verdict makes the chosen point pending again even if it had already been
  // judged.
  if (!options.point.empty()) fs::remove(VerdictFile(options.results, options.point));
  std::vector<std::string> pending;
  for (const auto& id : points) {
    if (!fs::exists(VerdictFile(options.results, id))) pending.push_back(id);
  }
  // Pending points are shared out by the same stride as the recordings.
  const int workers = std::min<int>(options.jobs, static_cast<int>(pending.size()));
  std::cout << "fault-sweep: " << pending.size() << " of " << points.size() << " points to judge, " << workers
            << " workers, results in " << options.results.string() << std::endl;
  InWorkers(workers, [&](int worker) {
    MakerServices::Server server{MakerServices::MakerOptions()};
    for (std::size_t i = worker; i < pending.size(); i += workers) {
      // A point that fails with anything but Stopped is noted and keeps no verdict, so it is
      // counted as not judged below. Stopped is thrown on so the worker ends with 130.
      try {
        Note(options.results, pending[i] + ": " + JudgePoint(pending[i], server, options.results));
      } catch (const Stopped&) {
        throw;
      } catch (const std::exception& error) {
        Note(options.results, pending[i] + ": not judged: " + error.what());
      }
    }
  });

  // The counts come from the verdict files on disk, so points judged by earlier sweeps of this
  // build count too. A verdict string outside the four names adds to the total only.
  int sound = 0, as_specified = 0, defects = 0, not_reached = 0, not_judged = 0;
  for (const auto& id : points) {
    const fs::path file = VerdictFile(options.results, id);
    if (!fs::exists(file)) {
      ++not_judged;
      continue;
    }
    const std::string verdict = ReadJson(file)["verdict"];
    sound += verdict == "sound";
    as_specified += verdict == "as specified";
    defects += verdict == "defect";
    not_reached += verdict == "not reached";
  }
  if (not_judged > 0) std::cout << "not judged " << not_judged << " (see progress.log)" << std::endl;
  std::cout << "fault points " << points.size() << ", sound " << sound << ", as specified " << as_specified
            << ", defects " << defects << ", not reached " << not_reached << std::endl;
  // A stop comes first, then points not judged, then defects.
  if (stopping) return kExitStopped;
  if (not_judged > 0) return kExitNotJudged;
  return defects == 0 ? 0 : kExitDefects;
} catch (const std::invalid_argument& error) {
  std::cerr << "fault-sweep: " << error.what() << "\n" << Usage();
  return kExitNotJudged;
} catch (const std::exception& error) {
  std::cerr << "fault-sweep: " << error.what() << std::endl;
  return kExitNotJudged;
}
