/*
 * Builds the paths of the results folder: <results>/<run>/record.json for each run, and
 * <results>/<run>/points/<id>/verdict.json for each point, with the run taken from the point id.
 * Files are written through a temporary file that is then renamed, and read back as JSON.
 */
#include "results.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace FaultSweep {

namespace fs = std::filesystem;

fs::path RunFolder(const fs::path& results, const std::string& run) { return results / run; }
fs::path RecordFile(const fs::path& results, const std::string& run) { return RunFolder(results, run) / "record.json"; }
fs::path PointFolder(const fs::path& results, const std::string& point_id) {
  return RunFolder(results, RunOfPoint(point_id)) / "points" / point_id;
}
fs::path VerdictFile(const fs::path& results, const std::string& point_id) {
  return PointFolder(results, point_id) / "verdict.json";
}

// The run is everything before the last hyphen: "update-app-open-0421H" gives "update-app-open".
// An id with no hyphen gives the whole id, because substr(0, npos) takes everything.
std::string RunOfPoint(const std::string& point_id) { return point_id.substr(0, point_id.rfind('-')); }

void WriteWhole(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  // The process id in the temporary name keeps two workers from writing one temporary file, and
  // the rename replaces any old file at path.
  const fs::path partial = path.string() + "." + std::to_string(::getpid()) + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) throw std::runtime_error("cannot write " + partial.string());
  }
  fs::rename(partial, path);
}

nlohmann::json ReadJson(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return nlohmann::json::parse(in);
}

}  // namespace FaultSweep
